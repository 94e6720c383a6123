/*
 * Builds one constant method table for the window-close handler and has each handler object point
 * to it, next to the host that its calls are meant for.
 */
#include "pkg/edge/ICoreWebView2WindowCloseRequestedEventHandler.h"

namespace edge {

namespace {

const HandlerVtbl kVtbl =
    MakeHandlerVtbl<ICoreWebView2WindowCloseRequestedEventHandler, IID_ICoreWebView2WindowCloseRequestedEventHandler,
                    &ICoreWebView2WindowCloseRequestedEventHandlerImpl::WindowCloseRequested>();

}  // namespace

ICoreWebView2WindowCloseRequestedEventHandler::ICoreWebView2WindowCloseRequestedEventHandler(
    ICoreWebView2WindowCloseRequestedEventHandlerImpl* host)
    : vtbl(&kVtbl), impl(host) {}

}  // namespace edge
