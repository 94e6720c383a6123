/*
 * Builds one constant method table for web message handlers, with MessageReceived as its event
 * method, and the constructor ties a handler to that table and its host.
 */
#include "pkg/edge/ICoreWebView2WebMessageReceivedEventHandler.h"

namespace edge {

namespace {

const HandlerVtbl kVtbl =
    MakeHandlerVtbl<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler,
                    &ICoreWebView2WebMessageReceivedEventHandlerImpl::MessageReceived>();

}  // namespace

ICoreWebView2WebMessageReceivedEventHandler::ICoreWebView2WebMessageReceivedEventHandler(
    ICoreWebView2WebMessageReceivedEventHandlerImpl* host)
    : vtbl(&kVtbl), impl(host) {}

}  // namespace edge
