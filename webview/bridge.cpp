// The page call bridge on the window's side: decode what the page posted,
// look the called name up, and queue the reply script for the UI thread.
#include <cstdint>
#include <string>

#include "internal/log/log.h"
#include "webview/bridgetext.h"
#include "webview/rpcmessage.h"
#include "webview/webview.h"

namespace webview {

bindingResult webview::callbinding(std::int64_t id, std::string_view method, const paramList& params) {
    return ::webview::callbinding(m, bindings, id, method, params);
}

void webview::msgcb(std::string_view message) {
    rpcMessage call;
    if (auto err = DecodeRpcMessage(message, call)) {
        // The decoder's text may quote the page's message: capped like any page text.
        logger::PagePrintf(kInvalidRpcMessageFormat, logger::PageText(err->Text()).c_str());
        return;
    }
    std::string idText = CallNumberText(call.ID);
    const bindingResult result = callbinding(call.ID, call.Method, call.Params);
    std::string value(ReplyValueJson(result));
    // The reply runs on a later turn of the loop, after the control has been
    // handed the echo of this message, and goes to the document that made
    // the call: held while a navigation is pending, dropped once a new
    // document has started loading (where the same call number may be
    // another call), sent when the navigation ends without one.
    const std::uint64_t document = browser->Document();
    Dispatch([this, document, idText = std::move(idText), value = std::move(value)] {
        browser->Reply(document, idText, ReplyScript(idText, value));
    });
}

}  // namespace webview
