// UTF-8 <-> UTF-16 conversion. Portable: the Windows side hands its wchar_t
// buffers in as char16_t, which has the same size and encoding there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/errors/errors.h"

namespace w32 {

// Longest text, in UTF-16 code units, that Utf16PtrToString reads.
inline constexpr std::size_t kMaxUtf16Units = (std::size_t{1} << 30) - 1;

// Appends the UTF-8 form of the code point `c` (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t c);

// Decodes UTF-16 (an unpaired surrogate becomes U+FFFD) and encodes UTF-8.
std::string Utf16ToUtf8(std::u16string_view text);

// Zero-terminated UTF-16 to UTF-8, up to the first zero unit and at most
// kMaxUtf16Units units; null gives empty text.
std::string Utf16PtrToString(const char16_t* p);

// UTF-8 to UTF-16. Malformed UTF-8 sequences become U+FFFD. Text holding a NUL
// cannot be handed to Windows as a zero-terminated string, so it is an error.
errors::Result<std::u16string> Utf8ToUtf16(std::string_view text);

}  // namespace w32
