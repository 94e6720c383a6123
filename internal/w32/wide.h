// Text between the shell's UTF-8 and the UTF-16 of Windows and the browser
// control (source: wide.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/errors/errors.h"

namespace w32 {

// Zero-terminated UTF-16 from Windows or the browser control, as UTF-8.
std::string Utf16PtrToString(const wchar_t* p);

// UTF-8 as zero-terminated UTF-16 for Windows; text holding a NUL is an error.
errors::Result<std::wstring> ToWide(std::string_view text);

// Logged when a text cannot be handed to Windows: what it was for, and why.
inline constexpr char kTextRefusedFormat[] = "Refused the %s: %s";

// The shell's one rule for text bound for Windows or the browser control: a
// text holding a NUL would be cut short at it, so it is refused here, with one
// log line naming `what` it was for, and the caller gets nothing to pass on.
// The logger's own sinks use ToWide instead: they cannot log about themselves.
std::optional<std::wstring> WideArg(std::string_view text, const char* what);

}  // namespace w32
