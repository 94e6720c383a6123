// The fixed texts of the page call bridge. The host injects, runs and logs
// exactly these; the tests compare against the same constants.
#pragma once

#include <string_view>

#include "rules/replygate.h"

namespace webview {

// Injected into every document: gives the page window.external.invoke, which
// posts its argument unchanged as a web message and returns nothing.
inline constexpr std::string_view kBridgeScript = "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

// The reply script is these pieces joined with the call number and the value:
// kReplyOpen, number, kReplyResolve, value, kReplyClear, number, kReplyClose.
inline constexpr std::string_view kReplyOpen = "window._rpc[";
inline constexpr std::string_view kReplyResolve = "].resolve(";
inline constexpr std::string_view kReplyClear = "); window._rpc[";
inline constexpr std::string_view kReplyClose = "] = undefined";

// The JSON encoding of a call that produced no value.
inline constexpr std::string_view kNoValueJson = "null";

// Logged, with the decoder's error text, when a posted text is not a call.
inline constexpr char kInvalidRpcMessageFormat[] = "invalid RPC message: %s";
// A reply not sent because the page that made the call has navigated since
// (logged by the host's document tracker); the call's number as the page wrote it.
using edge::kReplyDroppedFormat;

}  // namespace webview
