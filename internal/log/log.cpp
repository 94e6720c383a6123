#include "internal/log/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "internal/lock/lock.h"
#include "internal/log/format.h"

namespace logger {

namespace {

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
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

void Write(const char* format, std::va_list args) {
    std::string line = Prefix(LocalNow());
    AppendFormatV(line, format, args);
    if (line.empty() || line.back() != '\n') {
        line += '\n';
    }
    locks::Hold hold(WriteLock());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    Destinations().Write(line);
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

}  // namespace

void Fanout::Write(std::string_view line) {
    for (const Sink& sink : sinks_) {
        sink(line);
    }
    if (holding_ && held_.size() + line.size() <= kMaxHeldBytes) {
        held_ += line;
    }
}

void Fanout::Add(Sink sink, Flusher flush) {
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
    held_.shrink_to_fit();
}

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
    last_.assign(message);
    any_ = true;
    return lines;
}

std::vector<std::string> Repeats::TakeLine(std::string_view line) {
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
    std::string out(text.substr(0, keep));
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            c = '?';
        }
    }
    if (keep < text.size()) {
        char cut[64];
        FormatTo(cut, sizeof cut, kPageTextCutFormat, static_cast<unsigned long long>(text.size() - keep));
        out += cut;
    }
    return out;
}

void AddSink(Sink sink, Flusher flush) {
    locks::Hold hold(WriteLock());
    Destinations().Add(std::move(sink), std::move(flush));
}

void Flush() {
    locks::Hold hold(WriteLock());
    Destinations().Flush();
}

void StopHolding() {
    locks::Hold hold(WriteLock());
    Destinations().StopHolding();
}

std::string Prefix(const std::tm& t) {
    char buf[32];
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
    Write(format, args);
    va_end(args);
    LogAndEndProcess();
}

}  // namespace logger
