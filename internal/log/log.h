// The process-wide logger: one line per message on standard error, prefixed
// with the local date and time ("2006/01/02 15:04:05 ").
#pragma once

#include <ctime>
#include <string>

namespace logger {

// The prefix for a local time, blank included.
std::string Prefix(const std::tm& local);

// Formats like printf and writes prefix, message and a line feed as one write.
void Printf(const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Printf, then ends the process with exit status 1.
[[noreturn]] void Fatalf(const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace logger
