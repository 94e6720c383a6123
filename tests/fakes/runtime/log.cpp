/*
 * Turns events into lines of text and appends them to up to two files, a log and a copy with
 * times. A line is put together in a LogLine from values already formatted as text, and its Write
 * passes the result to WriteLogLine, which writes to whichever files are open. Both files share
 * one lock and one state object, and each stays off until its open function gets a path that is
 * not empty. The value formatters touch none of that state, and those that read through a caller's
 * pointer check it first, so a bad argument becomes a logged value.
 */
#include "log.h"

#include <cstdio>

#include "interfaces.h"
#include "probe.h"

namespace runtime_double {
namespace {

// Long enough for any script the shell runs; a longer text is treated as a bad pointer.
constexpr std::size_t kTextLimit = 1u << 22;

// The lock covers both handles and both paths. INVALID_HANDLE_VALUE means that file is off, and
// the writers then skip it.
struct LogFile {
    CRITICAL_SECTION lock;
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring path;
    HANDLE times = INVALID_HANDLE_VALUE;
    std::wstring timesPath;
    LogFile() { InitializeCriticalSection(&lock); }
};

// Asking for FILE_APPEND_DATA without general write access makes each write land at the current
// end of the file. The share flags let other processes read, append to, rename or delete the file
// while it is open here.
HANDLE openAppending(const std::wstring& path) {
    return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void writeAll(HANDLE file, const std::string& text) {
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

LogFile& logFile() {
    static LogFile* file = new LogFile();  // never destroyed: lines may come during process exit
    return *file;
}

// Expects a code point up to 0x10FFFF. For example, 0x20AC takes the three-byte branch and becomes
// E2 82 AC.
void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void appendEscapedAscii(std::string& out, unsigned c) {
    switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    if (c < 0x20 || c == 0x7F) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
    } else {
        out += static_cast<char>(c);
    }
}

std::string badPointer(const void* p) { return "badptr:" + PointerValue(p); }

}  // namespace

void OpenLog(const std::wstring& path) {
    LogFile& log = logFile();
    EnterCriticalSection(&log.lock);
    // The same path again keeps the open handle. The path is remembered even when opening fails,
    // so only a different path leads to another attempt.
    if (path != log.path) {
        if (log.file != INVALID_HANDLE_VALUE) CloseHandle(log.file);
        log.file = INVALID_HANDLE_VALUE;
        log.path = path;
        if (!path.empty()) log.file = openAppending(path);
    }
    LeaveCriticalSection(&log.lock);
}

void OpenTimes(const std::wstring& path) {
    LogFile& log = logFile();
    EnterCriticalSection(&log.lock);
    if (path != log.timesPath) {
        if (log.times != INVALID_HANDLE_VALUE) CloseHandle(log.times);
        log.times = INVALID_HANDLE_VALUE;
        log.timesPath = path;
        if (!path.empty()) log.times = openAppending(path);
    }
    LeaveCriticalSection(&log.lock);
}

long long UnixMicroseconds(const FILETIME& time) {
    const unsigned long long ticks = (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    constexpr unsigned long long kUnixEpochTicks = 116444736000000000ULL;  // 1970-01-01 in 100 ns since 1601
    // The subtraction wraps for times before 1970, and the signed cast turns that into a negative
    // number: 20 ticks before the epoch gives -2.
    return static_cast<long long>(ticks - kUnixEpochTicks) / 10;
}

long long MicrosecondsNow() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return UnixMicroseconds(now);
}

void WriteTimesLine(long long time, const std::string& text) {
    LogFile& log = logFile();
    // Read before the lock and the file calls, since either may change the last-error code.
    const DWORD saved = GetLastError();
    EnterCriticalSection(&log.lock);
    if (log.times != INVALID_HANDLE_VALUE) writeAll(log.times, Decimal(time) + " " + text + "\n");
    LeaveCriticalSection(&log.lock);
    SetLastError(saved);
}

void WriteLogLine(const std::string& line) {
    LogFile& log = logFile();
    const DWORD saved = GetLastError();  // the shell judges calls by the last-error code
    // The newline is joined on first, so line and ending go out in one write.
    std::string text = line + "\n";
    EnterCriticalSection(&log.lock);
    if (log.file != INVALID_HANDLE_VALUE) writeAll(log.file, text);
    // The time is taken inside the lock, so it is read in the same order as the lines are written.
    if (log.times != INVALID_HANDLE_VALUE) writeAll(log.times, Decimal(MicrosecondsNow()) + " " + text);
    LeaveCriticalSection(&log.lock);
    SetLastError(saved);
}

std::string Quote(const wchar_t* text, std::size_t length) {
    std::string out = "\"";
    for (std::size_t i = 0; i < length; ++i) {
        unsigned u = static_cast<unsigned short>(text[i]);
        // The bound check keeps a high surrogate in last place from reading past the text; it
        // falls through to the unpaired case.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length) {
            unsigned low = static_cast<unsigned short>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            // An unpaired surrogate keeps its exact unit, so a test can tell it from U+FFFD.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else if (u < 0x80) {
            appendEscapedAscii(out, u);
        } else {
            appendUtf8(out, u);
        }
    }
    out += "\"";
    return out;
}

std::string QuoteUtf8(const std::string& text) {
    std::string out = "\"";
    // Must be unsigned: as signed char, bytes from 0x80 up would be negative and pass the ASCII
    // test. Those bytes are copied unchanged.
    for (unsigned char c : text) {
        if (c < 0x80)
            appendEscapedAscii(out, c);
        else
            out += static_cast<char>(c);
    }
    out += "\"";
    return out;
}

// A null pointer gives null without quotes, so it differs from the text "null", which is quoted.
std::string TextValue(const wchar_t* text) {
    if (text == nullptr) return "null";
    long long n = SafeTextLength(text, kTextLimit);
    if (n < 0) return badPointer(text);
    return Quote(text, static_cast<std::size_t>(n));
}

std::string PointerValue(const void* p) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    return buf;
}

std::string HresultValue(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(hr));
    return buf;
}

std::string RectValue(const RECT* r) {
    if (r == nullptr) return "null";
    if (!Readable(r, sizeof *r)) return badPointer(r);
    char buf[64];
    std::snprintf(buf, sizeof buf, "{%ld,%ld,%ld,%ld}", static_cast<long>(r->left), static_cast<long>(r->top),
                  static_cast<long>(r->right), static_cast<long>(r->bottom));
    return buf;
}

std::string IidValue(const IID* iid) {
    if (iid == nullptr) return "null";
    if (!Readable(iid, sizeof *iid)) return badPointer(iid);
    // A known interface is logged by name; the braced id is only the fallback.
    if (const char* name = IidName(*iid)) return name;
    char buf[40];
    FormatIid(*iid, buf);
    return buf;
}

std::string Decimal(long long v) { return std::to_string(v); }
std::string UnsignedDecimal(unsigned long long v) { return std::to_string(v); }

std::string RealValue(double v) {
    char buf[40];
    // Fifteen digits keep 0.1 as 0.1, where seventeen would show its binary rounding.
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

LogLine::LogLine(const char* kind, const std::string& name) : text_(kind) {
    text_ += ' ';
    text_ += name;
}

// The value goes in as it is, so free text has to pass through a quoting function first.
LogLine& LogLine::Field(const char* key, const std::string& value) {
    text_ += ' ';
    text_ += key;
    text_ += '=';
    text_ += value;
    return *this;
}

LogLine& LogLine::Arrow() {
    text_ += " ->";
    return *this;
}

// The text is kept, so a second call writes the same line again.
void LogLine::Write() { WriteLogLine(text_); }

}  // namespace runtime_double
