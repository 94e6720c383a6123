// The window's table of host functions that a page call can name. The shell
// registers none, so every lookup misses and every call is answered with null;
// the table and its locking still follow the window's rules so that the reply
// path is the one a registered function would take.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "internal/errors/errors.h"
#include "internal/lock/lock.h"
#include "webview/bridgetext.h"
#include "webview/rpcmessage.h"

namespace webview {

// A host function's answer: its value as JSON text, when it has one.
struct bindingResult {
    std::optional<std::string> valueJson;
    errors::Status err;
};

// The parameters view the page's message text, which lives only until the
// call returns: a function that keeps them copies them (paramList::Strings).
using hostFunction = std::function<bindingResult(std::int64_t id, const paramList& params)>;

// Guarded by the window's lock, which also guards its dispatch queue.
using bindingTable = std::map<std::string, hostFunction, std::less<>>;

// Looks `method` up while holding `m` and releases `m` before anything else
// happens, so a host function never runs under the window's lock. A name
// without an entry gives no value and no error.
inline bindingResult callbinding(locks::Lock& m, const bindingTable& bindings, std::int64_t id, std::string_view method,
                                 const paramList& params) {
    hostFunction found;
    {
        locks::Hold hold(m);
        const auto it = bindings.find(method);
        if (it == bindings.end()) return {};
        found = it->second;
    }
    return found(id, params);
}

// The value the reply script carries: the function's JSON text, or null when
// there is no value.
inline std::string_view ReplyValueJson(const bindingResult& result) {
    return result.valueJson ? std::string_view(*result.valueJson) : kNoValueJson;
}

}  // namespace webview
