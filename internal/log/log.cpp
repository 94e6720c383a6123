#include "internal/log/log.h"

#include "internal/log/format.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace logger {

namespace {

std::mutex& WriteLock() {
    static std::mutex m;
    return m;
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
    std::lock_guard<std::mutex> hold(WriteLock());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    Destinations().Write(line);
}

}  // namespace

void Fanout::Write(std::string_view line) {
    for (const Sink& sink : sinks_) {
        sink(line);
    }
    if (holding_ && held_.size() + line.size() <= kMaxHeldBytes) {
        held_ += line;
    }
}

void Fanout::Add(Sink sink) {
    std::string_view rest = held_;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::size_t length = end == std::string_view::npos ? rest.size() : end + 1;
        sink(rest.substr(0, length));
        rest.remove_prefix(length);
    }
    sinks_.push_back(std::move(sink));
}

void Fanout::StopHolding() {
    holding_ = false;
    held_.clear();
    held_.shrink_to_fit();
}

void AddSink(Sink sink) {
    std::lock_guard<std::mutex> hold(WriteLock());
    Destinations().Add(std::move(sink));
}

void StopHolding() {
    std::lock_guard<std::mutex> hold(WriteLock());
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

void FailFast() { std::exit(1); }

void FailFast(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    Write(format, args);
    va_end(args);
    FailFast();
}

}  // namespace logger
