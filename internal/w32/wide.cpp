/*
 * Bridges wchar_t strings to the char16_t converters: ToWide passes a failed conversion on as an
 * error, which WideArg turns into a log line and nullopt.
 */
#include "internal/w32/wide.h"

#include <string>

#include "internal/log/log.h"
#include "internal/w32/utf16.h"

namespace w32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wchar_t is UTF-16");

// The cast selects the char16_t overload; without it this function would call itself forever.
std::string Utf16PtrToString(const wchar_t* p) { return Utf16PtrToString(reinterpret_cast<const char16_t*>(p)); }

errors::Result<std::wstring> ToWide(std::string_view text) {
    auto converted = Utf8ToUtf16(text);
    if (!converted.ok()) {
        return errors::Fail<std::wstring>(std::move(*converted.err));
    }
    // Copied unit by unit, so surrogate pairs stay intact.
    return errors::Ok(std::wstring(converted.value.begin(), converted.value.end()));
}

std::optional<std::wstring> WideArg(std::string_view text, const char* what) {
    auto wide = ToWide(text);
    if (!wide.ok()) {
        logger::Printf(kTextRefusedFormat, what, wide.err->Text().c_str());
        return std::nullopt;
    }
    return std::move(wide.value);
}

}  // namespace w32
