// The system's message text for a Windows or COM error code.
#pragma once

#include <cstdint>
#include <string>

namespace w32 {

// FormatMessageW from the system table, US English first, then the default
// language; trailing CR/LF removed; "winapi error #<code>" when the system has
// no text for the code.
std::string ErrorText(std::uint32_t code);

}  // namespace w32
