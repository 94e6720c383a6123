// printf-style formatting for the shell's own texts (log lines, messages, the
// saved placement), used instead of the C library's snprintf and vsnprintf.
// MinGW's GCC routes those to MinGW's own C99 printf, about 23 KB with its
// floating-point conversions, while the shell formats only whole numbers and
// strings. The logger, the loader's messages and the host's texts call this.
//
// Conversions: %d %i %u %x %X %c %s %%, with the flags '-' and '0', a width,
// and the lengths h, l, ll, z; %ls takes a wide string (characters past 7-bit
// ASCII come out as '?': the shell passes only its own ASCII names). Anything
// else is copied to the output as written. For those, the result is the same
// bytes snprintf gives (a native test compares them on every format the shell
// uses).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace logger {

// Appends the filled-in format to out.
void AppendFormatV(std::string& out, const char* format, std::va_list args);

// Like snprintf: writes at most size - 1 bytes and a terminating zero (when
// size > 0) and returns the length of the whole text.
int FormatTo(char* buffer, std::size_t size, const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

}  // namespace logger
