// The process-wide logger: one line per message on standard error, prefixed
// with the local date and time ("2006/01/02 15:04:05 "), and the same line
// handed to every further destination (on Windows: the log file, the debugger).
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace logger {

// The prefix for a local time, blank included.
std::string Prefix(const std::tm& local);

// Formats like printf and writes prefix, message and a line feed as one write.
void Printf(const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The one way the shell ends a run on a failure: exit status 1, after the
// line when one is given (Printf's format and arguments). Each call is an end
// the shell's behaviour requires, and says which test pins it.
[[noreturn]] void FailFast();
[[noreturn]] void FailFast(const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// A destination for whole lines (line feed included), called under the
// logger's lock, one line at a time, in the order they were logged.
using Sink = std::function<void(std::string_view line)>;

// The destinations besides standard error. Until StopHolding, every line is
// also held, so that a destination that can only be opened later (the log
// file, once its folder exists) still receives the lines logged before it.
class Fanout {
public:
    // Most bytes held for a late destination; lines past it are not held, so
    // a process that never attaches one does not grow without bound.
    static constexpr std::size_t kMaxHeldBytes = 64 * 1024;

    void Write(std::string_view line);
    // Adds a destination; it first receives the lines held so far.
    void Add(Sink sink);
    // Drops the held lines and holds no more.
    void StopHolding();

    std::string_view Held() const { return held_; }

private:
    std::vector<Sink> sinks_;
    std::string held_;
    bool holding_ = true;
};

// The process-wide logger's fan-out, under its lock.
void AddSink(Sink sink);
void StopHolding();

}  // namespace logger
