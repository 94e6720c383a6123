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

// The fail-fast: the one way the shell ends its process on a failure of its
// own, there and then. Writes the line when one is given (Printf's format and
// arguments), has every destination write what it holds back, and ends the
// process with exit status 1 (std::exit: nothing after the call runs, nor any
// destructor of the frames it is called from). Each call is an end the
// shell's behaviour requires, and says which test pins it. An end that
// follows the user's answer is no failure: it leaves through the window's
// loop instead (internal/w32/runend.h).
[[noreturn]] void LogAndEndProcess();
[[noreturn]] void LogAndEndProcess(const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// ---- texts that came from a page ----

// The most bytes of a page's text (an address, a method name, an error that
// quotes the page's input) that go into a log line: a page can make them as
// long as it likes, and every line is kept on the user's disk.
inline constexpr std::size_t kMaxPageTextBytes = 300;
inline constexpr char kPageTextCutFormat[] = "... (%llu bytes left out)";

// `text` fit for a log line: at most kMaxPageTextBytes of it (cut before a
// UTF-8 sequence, never inside one), then kPageTextCutFormat with the number
// of bytes left out; control characters (C0 and DEL) become '?', so that a
// page cannot end the line and write one that looks like the shell's own.
std::string PageText(std::string_view text);

// ---- runs of one message ----

inline constexpr char kRepeatedFormat[] = "last message repeated %llu times";

// Collapses a run of identical messages (compared without their time
// prefix) into the first one and one count line, so that a page repeating a
// refused request writes two lines to the log file, not thousands. The count
// line carries the time of the last repeat, so the run's first and last time
// both show. A stage of the log file's destination (standard error and the
// debugger get every line): it is handed each line, and Flush at the end.
class Repeats {
public:
    // The bytes of Prefix: "2006/01/02 15:04:05 ".
    static constexpr std::size_t kPrefixBytes = 20;

    // Take for a whole line as the logger hands it to a destination: its
    // prefix, then the message and a line feed.
    std::vector<std::string> TakeLine(std::string_view line);
    // The whole lines (line feed included) to write for `message` (without
    // one) logged at `prefix`: none while it repeats the message before;
    // otherwise the pending count line, if any, and then the message's line.
    std::vector<std::string> Take(std::string_view prefix, std::string_view message);
    // The pending count line, or nothing; the run is over either way.
    std::vector<std::string> Flush();

private:
    std::string last_;
    std::string lastRepeatPrefix_;
    unsigned long long repeats_ = 0;
    bool any_ = false;
};

// A destination for whole lines (line feed included), called under the
// logger's lock, one line at a time, in the order they were logged.
using Sink = std::function<void(std::string_view line)>;
// What a destination that holds lines back (the log file's count of a run of
// repeats) does at the end of the process: write them. Called under the
// logger's lock.
using Flusher = std::function<void()>;

// The destinations besides standard error. Until StopHolding, every line is
// also held, so that a destination that can only be opened later (the log
// file, once its folder exists) still receives the lines logged before it.
class Fanout {
public:
    // Most bytes held for a late destination; lines past it are not held, so
    // a process that never attaches one does not grow without bound.
    static constexpr std::size_t kMaxHeldBytes = 64 * 1024;

    void Write(std::string_view line);
    // Adds a destination; it first receives the lines held so far. `flush`,
    // when given, is called by Flush.
    void Add(Sink sink, Flusher flush = {});
    // Asks every destination to write what it holds back.
    void Flush();
    // Drops the held lines and holds no more.
    void StopHolding();

    std::string_view Held() const { return held_; }

private:
    std::vector<Sink> sinks_;
    std::vector<Flusher> flushers_;
    std::string held_;
    bool holding_ = true;
};

// The process-wide logger's fan-out, under its lock.
void AddSink(Sink sink, Flusher flush = {});
void StopHolding();
// Has every destination write what it holds back: for the end of the
// process, which would otherwise lose the count of a run still pending.
// LogAndEndProcess does it itself; every other end of the shell calls it.
void Flush();

}  // namespace logger
