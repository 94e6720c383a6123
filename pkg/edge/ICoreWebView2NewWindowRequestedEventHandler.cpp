/*
 * Builds one constant method table for new-window handlers, with NewWindowRequested as its event
 * method, and the constructor ties a handler to that table and its host.
 */
#include "pkg/edge/ICoreWebView2NewWindowRequestedEventHandler.h"

namespace edge {

namespace {

const HandlerVtbl kVtbl =
    MakeHandlerVtbl<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler,
                    &ICoreWebView2NewWindowRequestedEventHandlerImpl::NewWindowRequested>();

}  // namespace

ICoreWebView2NewWindowRequestedEventHandler::ICoreWebView2NewWindowRequestedEventHandler(
    ICoreWebView2NewWindowRequestedEventHandlerImpl* host)
    : vtbl(&kVtbl), impl(host) {}

}  // namespace edge
