/*
 * Fetches the request object from a web resource event's arguments, with null arguments refused
 * before their table is read.
 */
#include "pkg/edge/ICoreWebView2WebResourceRequestedEventArgs.h"

namespace edge {

errors::Result<ICoreWebView2WebResourceRequest*> GetRequest(ICoreWebView2WebResourceRequestedEventArgs* args) {
    if (args == nullptr) {
        return errors::Fail<ICoreWebView2WebResourceRequest*>(NullPointerError());
    }
    // Starts null, so CheckObject can notice a call that stored nothing.
    ICoreWebView2WebResourceRequest* request = nullptr;
    const CallResult result = args->vtbl->get_Request.Call(args, &request);
    return CheckObject(result, request);
}

}  // namespace edge
