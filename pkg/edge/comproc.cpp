/*
 * Turns HRESULTs into error values, all of them built by ComError.
 */
#include "pkg/edge/comproc.h"

#include "internal/w32/errortext.h"

namespace edge {

errors::Error ComError(std::uint32_t hresult) { return errors::Error(w32::ErrorText(hresult), hresult); }

errors::Status CheckCall(const CallResult& result) {
    if (result.Failed()) {
        // The cast only drops the sign: -2147467259 goes on as 0x80004005.
        return ComError(static_cast<std::uint32_t>(result.Hresult()));
    }
    return std::nullopt;
}

errors::Error NullPointerError() { return ComError(static_cast<std::uint32_t>(E_POINTER)); }

}  // namespace edge
