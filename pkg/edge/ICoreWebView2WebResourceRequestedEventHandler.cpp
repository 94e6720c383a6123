/*
 * Builds one constant method table for web resource handlers, with WebResourceRequested as its
 * event method, and the constructor ties a handler to that table and its host.
 */
#include "pkg/edge/ICoreWebView2WebResourceRequestedEventHandler.h"

namespace edge {

namespace {

const HandlerVtbl kVtbl =
    MakeHandlerVtbl<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler,
                    &ICoreWebView2WebResourceRequestedEventHandlerImpl::WebResourceRequested>();

}  // namespace

ICoreWebView2WebResourceRequestedEventHandler::ICoreWebView2WebResourceRequestedEventHandler(
    ICoreWebView2WebResourceRequestedEventHandlerImpl* host)
    : vtbl(&kVtbl), impl(host) {}

}  // namespace edge
