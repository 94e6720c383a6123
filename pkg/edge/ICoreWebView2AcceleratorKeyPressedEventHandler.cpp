/*
 * Builds one constant function table for the accelerator-key handler and points each handler
 * object at it, next to the host that implements AcceleratorKeyPressed.
 */
#include "pkg/edge/ICoreWebView2AcceleratorKeyPressedEventHandler.h"

namespace edge {

namespace {

const HandlerVtbl kVtbl =
    MakeHandlerVtbl<ICoreWebView2AcceleratorKeyPressedEventHandler, IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
                    &ICoreWebView2AcceleratorKeyPressedEventHandlerImpl::AcceleratorKeyPressed>();

}  // namespace

ICoreWebView2AcceleratorKeyPressedEventHandler::ICoreWebView2AcceleratorKeyPressedEventHandler(
    ICoreWebView2AcceleratorKeyPressedEventHandlerImpl* host)
    : vtbl(&kVtbl), impl(host) {}

}  // namespace edge
