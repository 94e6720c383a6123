/*
 * Builds one constant method table for permission handlers, with PermissionRequested as its event
 * method, and the constructor ties a handler to that table and its host.
 */
#include "pkg/edge/ICoreWebView2PermissionRequestedEventHandler.h"

namespace edge {

namespace {

const HandlerVtbl kVtbl =
    MakeHandlerVtbl<ICoreWebView2PermissionRequestedEventHandler, IID_ICoreWebView2PermissionRequestedEventHandler,
                    &ICoreWebView2PermissionRequestedEventHandlerImpl::PermissionRequested>();

}  // namespace

ICoreWebView2PermissionRequestedEventHandler::ICoreWebView2PermissionRequestedEventHandler(
    ICoreWebView2PermissionRequestedEventHandlerImpl* host)
    : vtbl(&kVtbl), impl(host) {}

}  // namespace edge
