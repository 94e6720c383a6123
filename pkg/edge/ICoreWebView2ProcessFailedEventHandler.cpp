/*
 * Builds one constant method table for process-failure handlers, with ProcessFailed as its event
 * method; the constructor stores its address beside the host pointer.
 */
#include "pkg/edge/ICoreWebView2ProcessFailedEventHandler.h"

namespace edge {

namespace {

const HandlerVtbl kVtbl =
    MakeHandlerVtbl<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                    &ICoreWebView2ProcessFailedEventHandlerImpl::ProcessFailed>();

}  // namespace

ICoreWebView2ProcessFailedEventHandler::ICoreWebView2ProcessFailedEventHandler(
    ICoreWebView2ProcessFailedEventHandlerImpl* host)
    : vtbl(&kVtbl), impl(host) {}

}  // namespace edge
