#include "internal/w32/errortext.h"

#include <initializer_list>
#include <string_view>

#include "internal/w32/utf16.h"
#include "internal/w32/w32.h"

namespace w32 {

namespace {

constexpr DWORD kFormatFlags =
    FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_IGNORE_INSERTS;
constexpr DWORD kBufferUnits = 300;
constexpr DWORD kUsEnglish = 0x409;    // MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)
constexpr DWORD kDefaultLanguage = 0;  // the system's own search order
constexpr char kNoTextPrefix[] = "winapi error #";

// The system's text for `code` in `language`, line ends at the end removed;
// empty when there is none. Text that is nothing but line ends counts as none.
std::string SystemText(std::uint32_t code, DWORD language) {
    wchar_t buffer[kBufferUnits] = {};
    DWORD units = w32::FormatMessageW(kFormatFlags, nullptr, code, language, buffer, kBufferUnits, nullptr);
    if (units >= kBufferUnits) {
        units = kBufferUnits - 1;  // a count past the buffer is not believed
    }
    while (units > 0 && (buffer[units - 1] == L'\r' || buffer[units - 1] == L'\n')) {
        --units;
    }
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), units));
}

}  // namespace

std::string ErrorText(std::uint32_t code) {
    for (const DWORD language : {kUsEnglish, kDefaultLanguage}) {
        std::string text = SystemText(code, language);
        if (!text.empty()) {
            return text;
        }
    }
    return kNoTextPrefix + std::to_string(code);
}

}  // namespace w32
