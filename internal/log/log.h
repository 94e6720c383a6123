// The process-wide logger: one line per message on standard error, prefixed
// with the local date and time ("2006/01/02 15:04:05 "), and the same line
// handed to every further destination (on Windows: the log file, the debugger).
#pragma once

#include <cstddef>
#include <cstdint>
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
// The characters a viewer may show as a line break or use to reorder or
// hide text become "\u{XXXX}" (their code point, upper-case hex): the C1
// controls U+0080 to U+009F (NEL, CSI among them), the line and paragraph
// separators U+2028 and U+2029, the bidirectional controls U+061C, U+200E,
// U+200F, U+202A to U+202E and U+2066 to U+2069, and the zero-width
// characters U+200B to U+200D and U+FEFF.
std::string PageText(std::string_view text);

// ---- what one page can write ----

// Lines a page's doings can cause (refusals, rejected messages) are limited
// per kind, the kind being the line's format: a page that repeats one refused
// request with a new address each time would otherwise push the start of the
// run out of both log files. Of each kind at most kPageLinesPerPeriod lines
// are written in kPagePeriodMs; of the rest only their number, in one
// kPageLinesLeftOutFormat line, before the next line of that kind once the
// period is over, or at Flush.
inline constexpr std::size_t kPageLinesPerPeriod = 10;
inline constexpr std::uint64_t kPagePeriodMs = 60 * 1000;
inline constexpr char kPageLinesLeftOutFormat[] = "%llu more lines like \"%s\" left out";

// The limit's bookkeeping, apart from the clock and the log: the caller
// passes a monotonic clock's milliseconds.
class KindLimiter {
public:
    // At most this many kinds are told apart; the kinds past it share one
    // count (a shell has a few dozen formats, so this is a guard only).
    static constexpr std::size_t kMaxKinds = 64;

    struct Step {
        unsigned long long leftOutBefore = 0;  // to report before this line (its kind's last period)
        bool write = false;                    // whether this line is written
    };
    Step Take(std::string_view kind, std::uint64_t nowMs);

    // Every kind's count of lines left out and not reported yet, taken away.
    struct LeftOut {
        std::string kind;
        unsigned long long lines;
    };
    std::vector<LeftOut> TakeLeftOut();

private:
    struct Kind {
        std::string name;
        std::uint64_t periodStart = 0;
        std::size_t written = 0;
        unsigned long long leftOut = 0;
    };
    std::vector<Kind> kinds_;
};

// The clock that the limits on a page's lines count their minutes by, in
// milliseconds from any start. Windows code gives the system's tick count
// (GetTickCount64), so that the executable keeps the C++ library's clocks out
// (they bring the POSIX threads layer with them); without one the limits
// count whole seconds of std::time.
using Clock = std::uint64_t (*)();
void SetClock(Clock clock);

// Printf for a line a page's doings caused: limited per format (above).
void PagePrintf(const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// ---- the lines every log file begins with ----

// Printf for a line that names the run (the start line, the runtime's
// version): logged as Printf does, and kept, so that every log file the run
// begins after moving the old one aside begins with it again. One line is
// kept per format, the latest.
void HeaderPrintf(const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// The kept lines, as logged (prefix and line feed included), in the order
// they were first logged. For a destination, which is called under the
// logger's lock: it takes no lock of its own.
std::string HeaderLines();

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
