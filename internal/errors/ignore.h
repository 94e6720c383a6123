// The one way to drop a result on purpose: the call says why, so that a
// reader (and a grep) finds every result the shell does not act on.
#pragma once

namespace errors {

// Drops `result`. `reason` is for the reader: why nothing depends on the
// result at this call.
template <class T>
constexpr void IgnoreResult(const T& result, const char* reason) noexcept {
    static_cast<void>(result);
    static_cast<void>(reason);
}

}  // namespace errors
