/*
 * Builds log lines with a local-time prefix and a closing newline, and writes them to stderr and
 * the added sinks under one write lock. Lines are formatted before the lock is taken; the
 * functions named Locked expect it to be held already. Page lines first pass a KindLimiter, which
 * counts those over the limit so that a later line or Flush can report them. Header lines are also
 * kept by format, and Fanout holds early lines for sinks added later, until StopHolding.
 */
#include "internal/log/log.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "internal/lock/lock.h"
#include "internal/log/format.h"

namespace logger {

namespace {

// The one lock over stderr, the destinations, the page limit and header updates, which keeps lines
// whole and in the same order everywhere. Sinks and flushers run while it is held, so one that
// logs through these functions would wait for itself.
locks::Lock& WriteLock() {
    static locks::Lock lock;
    return lock;
}

Fanout& Destinations() {
    static Fanout fanout;
    return fanout;
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    // Takes its arguments in the opposite order to localtime_r. Both fill the caller's struct, not
    // a shared one, which matters because lines are built outside the lock.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

// The page lines' limit and the kept header lines: under the write lock.
KindLimiter& PageLimit() {
    static KindLimiter limiter;
    return limiter;
}

// The format is the key; the line is the latest text logged with it.
struct HeaderLine {
    std::string format;
    std::string line;
};

std::vector<HeaderLine>& Headers() {
    static std::vector<HeaderLine> headers;
    return headers;
}

// Null means the system time. Atomic because SetClock stores it without the write lock.
std::atomic<Clock> gClock{nullptr};

std::uint64_t NowMs() {
    if (const Clock clock = gClock.load()) {
        return clock();
    }
    return static_cast<std::uint64_t>(std::time(nullptr)) * 1000;
}

std::string Line(const char* format, std::va_list args) {
    std::string line = Prefix(LocalNow());
    AppendFormatV(line, format, args);
    if (line.empty() || line.back() != '\n') {
        line += '\n';
    }
    return line;
}

// Under the write lock.
void WriteLocked(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    // Flushed at each line, so that a line does not wait in a buffer if the process ends abruptly.
    std::fflush(stderr);
    Destinations().Write(line);
}

void AppendFormatted(std::string& out, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    AppendFormatV(out, format, args);
    va_end(args);
}

// Under the write lock. The notice goes straight to WriteLocked, so it does not count against the
// page limit itself. The kind is copied because %s needs a terminating zero, which a string_view
// need not have.
void WriteLeftOutLocked(std::string_view kind, unsigned long long lines) {
    std::string line = Prefix(LocalNow());
    AppendFormatted(line, kPageLinesLeftOutFormat, lines, std::string(kind).c_str());
    line += '\n';
    WriteLocked(line);
}

void Write(const char* format, std::va_list args) {
    // Built before the lock is taken, so other threads wait only for the writing. Two threads'
    // lines can therefore appear slightly out of time order.
    const std::string line = Line(format, args);
    locks::Hold hold(WriteLock());
    WriteLocked(line);
}

// Continuation bytes have the top bits 10: 0xa9 & 0xc0 is 0x80, while 'A' (0x41) gives 0x40.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// The bytes of the UTF-8 sequence that starts at text[i]: its lead byte's
// length when that many continuation bytes follow, else 1 (a stray byte
// stands for itself).
std::size_t SequenceLength(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    if (i + length > text.size()) {
        return 1;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (!IsContinuation(text[i + k])) {
            return 1;
        }
    }
    return length;
}

// The code point of one whole sequence of two to four bytes.
char32_t Decode(std::string_view sequence) {
    const auto lead = static_cast<unsigned char>(sequence[0]);
    // The mask keeps the lead byte's payload: 0x1f for two bytes, 0x0f for three, 0x07 for four.
    // E2 80 AE gives 2, then 0x80, then 0x202e.
    char32_t value = lead & (0x7f >> sequence.size());
    for (std::size_t k = 1; k < sequence.size(); ++k) {
        value = (value << 6) | (static_cast<unsigned char>(sequence[k]) & 0x3f);
    }
    return value;
}

// "\u{XXXX}": the code point in upper-case hexadecimal, without leading zeros.
void AppendEscape(std::string& out, char32_t c) {
    constexpr char kHex[] = "0123456789ABCDEF";
    // Digits are collected lowest first and written back in reverse; eight are enough for 32 bits.
    char digits[8];
    std::size_t n = 0;
    do {
        digits[n++] = kHex[c & 0xf];
        c >>= 4;
    } while (c != 0);
    out += "\\u{";
    while (n > 0) {
        out += digits[--n];
    }
    out += '}';
}

// What a log viewer may show as a line break, or use to reorder or hide the
// text around it.
bool IsHiddenOrBreaking(char32_t c) {
    return (c >= 0x80 && c <= 0x9f) ||      // C1 controls: NEL, CSI, ...
           c == 0x061c ||                   // Arabic letter mark
           (c >= 0x200b && c <= 0x200f) ||  // zero-width space, joiners; LRM, RLM
           (c >= 0x2028 && c <= 0x202e) ||  // line and paragraph separators; embeddings and overrides
           (c >= 0x2066 && c <= 0x2069) ||  // isolates
           c == 0xfeff;                     // zero-width no-break space
}

}  // namespace

void Fanout::Write(std::string_view line) {
    for (const Sink& sink : sinks_) {
        sink(line);
    }
    // A line that does not fit is left out of the held text whole, though the sinks have had it; a
    // shorter one after it may still fit.
    if (holding_ && held_.size() + line.size() <= kMaxHeldBytes) {
        held_ += line;
    }
}

void Fanout::Add(Sink sink, Flusher flush) {
    // Replays the held text line by line, so the new sink gets the calls it would have had from
    // the start. After StopHolding there is nothing to replay.
    std::string_view rest = held_;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::size_t length = end == std::string_view::npos ? rest.size() : end + 1;
        sink(rest.substr(0, length));
        rest.remove_prefix(length);
    }
    sinks_.push_back(std::move(sink));
    if (flush) {
        flushers_.push_back(std::move(flush));
    }
}

void Fanout::Flush() {
    for (const Flusher& flush : flushers_) {
        flush();
    }
}

void Fanout::StopHolding() {
    holding_ = false;
    held_.clear();
    // clear() alone would keep the capacity, and nothing is held from here on.
    held_.shrink_to_fit();
}

// Returns the lines to write now. For the messages a, a, a, b: the first gives its line, the next
// two give nothing and make repeats_ 2, and b gives the count line, with the third one's prefix,
// followed by its own.
std::vector<std::string> Repeats::Take(std::string_view prefix, std::string_view message) {
    std::vector<std::string> lines;
    if (any_ && message == last_) {
        ++repeats_;
        lastRepeatPrefix_.assign(prefix);
        return lines;
    }
    lines = Flush();
    std::string line;
    line.reserve(prefix.size() + message.size() + 1);
    line.append(prefix).append(message) += '\n';
    lines.push_back(std::move(line));
    // Must follow Flush, which clears last_ and any_.
    last_.assign(message);
    any_ = true;
    return lines;
}

std::vector<std::string> Repeats::TakeLine(std::string_view line) {
    // A line shorter than a prefix is all prefix, with an empty message.
    const std::size_t prefix = std::min(kPrefixBytes, line.size());
    std::string_view message = line.substr(prefix);
    if (!message.empty() && message.back() == '\n') {
        message.remove_suffix(1);
    }
    return Take(line.substr(0, prefix), message);
}

std::vector<std::string> Repeats::Flush() {
    std::vector<std::string> lines;
    if (repeats_ > 0) {
        char count[64];
        FormatTo(count, sizeof count, kRepeatedFormat, repeats_);
        lines.push_back(lastRepeatPrefix_ + count + '\n');
    }
    repeats_ = 0;
    // The next message is then written in full even if it equals the last one.
    any_ = false;
    last_.clear();
    return lines;
}

std::string PageText(std::string_view text) {
    std::size_t keep = text.size();
    if (keep > kMaxPageTextBytes) {
        keep = kMaxPageTextBytes;
        while (keep > 0 && IsContinuation(text[keep])) {
            --keep;  // the sequence that text[keep] continues is left out whole
        }
    }
    const std::string_view kept = text.substr(0, keep);
    std::string out;
    out.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size();) {
        const auto u = static_cast<unsigned char>(kept[i]);
        // Line breaks are among these, so a page's text cannot start a log line of its own.
        if (u < 0x20 || u == 0x7f) {
            out += '?';
            ++i;
            continue;
        }
        const std::size_t length = SequenceLength(kept, i);
        // A length of 1, be it ASCII or a stray byte, gives 0, which is not hidden, so the byte is
        // copied as it is.
        if (const char32_t escaped = length > 1 ? Decode(kept.substr(i, length)) : 0; IsHiddenOrBreaking(escaped)) {
            AppendEscape(out, escaped);
        } else {
            out.append(kept.substr(i, length));
        }
        i += length;
    }
    if (keep < text.size()) {
        char cut[64];
        // Counts bytes of the input, not of `out`, which escapes can make longer: the three bytes
        // of U+202E become eight characters.
        FormatTo(cut, sizeof cut, kPageTextCutFormat, static_cast<unsigned long long>(text.size() - keep));
        out += cut;
    }
    return out;
}

void AddSink(Sink sink, Flusher flush) {
    // Held across the replay and the adding, so no line from another thread is missed or doubled
    // between them.
    locks::Hold hold(WriteLock());
    Destinations().Add(std::move(sink), std::move(flush));
}

void SetClock(Clock clock) { gClock.store(clock); }

void Flush() {
    locks::Hold hold(WriteLock());
    // Before the destinations are flushed, so that the notices are flushed with the rest.
    for (const KindLimiter::LeftOut& left : PageLimit().TakeLeftOut()) {
        WriteLeftOutLocked(left.kind, left.lines);
    }
    Destinations().Flush();
}

KindLimiter::Step KindLimiter::Take(std::string_view kind, std::uint64_t nowMs) {
    auto it = std::find_if(kinds_.begin(), kinds_.end(), [kind](const Kind& k) { return k.name == kind; });
    if (it == kinds_.end()) {
        if (kinds_.size() == kMaxKinds) {
            // Kinds past the guard share this entry's count and its name in the notice.
            it = kinds_.end() - 1;  // the last one counts for every kind past the guard
        } else {
            kinds_.push_back(Kind{std::string(kind), nowMs, 0, 0});
            it = kinds_.end() - 1;
        }
    }
    Step step;
    // A clock that went backwards counts as standing still.
    if (nowMs >= it->periodStart + kPagePeriodMs) {
        // Takes the count and zeroes it, so it is reported once. The new period starts at this
        // line's time, not on a fixed grid.
        step.leftOutBefore = std::exchange(it->leftOut, 0);
        it->periodStart = nowMs;
        it->written = 0;
    }
    // With a limit of 3, say, five lines in one period give three written and leftOut 2, which the
    // first line after the period brings back as leftOutBefore.
    if (it->written < kPageLinesPerPeriod) {
        ++it->written;
        step.write = true;
    } else {
        ++it->leftOut;
    }
    return step;
}

std::vector<KindLimiter::LeftOut> KindLimiter::TakeLeftOut() {
    std::vector<LeftOut> left;
    for (Kind& k : kinds_) {
        // Only the counts are reset: the period and `written` stay, so a flush in mid-period lets
        // no extra lines through.
        if (k.leftOut > 0) {
            left.push_back(LeftOut{k.name, std::exchange(k.leftOut, 0)});
        }
    }
    return left;
}

void PagePrintf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string line = Line(format, args);
    va_end(args);
    locks::Hold hold(WriteLock());
    // The format text is the kind, so lines that differ only in their arguments share one limit.
    const KindLimiter::Step step = PageLimit().Take(format, NowMs());
    // Written ahead of the new line, since the lines it counts came earlier.
    if (step.leftOutBefore > 0) {
        WriteLeftOutLocked(format, step.leftOutBefore);
    }
    if (step.write) {
        WriteLocked(line);
    }
}

void HeaderPrintf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string line = Line(format, args);
    va_end(args);
    locks::Hold hold(WriteLock());
    std::vector<HeaderLine>& headers = Headers();
    auto it =
        std::find_if(headers.begin(), headers.end(), [format](const HeaderLine& h) { return h.format == format; });
    if (it == headers.end()) {
        headers.push_back(HeaderLine{format, line});
    } else {
        // Replaced in place, so the header lines keep the order in which their formats were first
        // used.
        it->line = line;
    }
    WriteLocked(line);
}

std::string HeaderLines() {
    std::string text;
    for (const HeaderLine& h : Headers()) {
        text += h.line;
    }
    return text;
}

void StopHolding() {
    locks::Hold hold(WriteLock());
    Destinations().StopHolding();
}

std::string Prefix(const std::tm& t) {
    char buf[32];
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 give "2024/01".
    FormatTo(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

void Printf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    Write(format, args);
    va_end(args);
}

void LogAndEndProcess() {
    Flush();  // the last lines may repeat the one before them: their count must not be lost
    std::exit(1);
}

void LogAndEndProcess(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    // Written before the plain form runs, so that its flush covers this line too.
    Write(format, args);
    va_end(args);
    LogAndEndProcess();
}

}  // namespace logger
