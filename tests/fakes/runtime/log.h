// The double's call log: one line per event, written straight to the file (no
// buffering), so the lines survive a shell that ends its process abruptly.
// Line grammar and value forms are described in README.md.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace runtime_double {

// Opens (appending, creating it if needed) the log file; a call with another
// path switches to that file. An empty path turns logging off.
void OpenLog(const std::wstring& path);

// Opens (appending, creating it if needed) the times file: every log line
// again, after the wall-clock time it was written at (microseconds since
// 1970-01-01 UTC, the system's precise time), for the start-up benchmark. A
// call with another path switches to that file; an empty path turns it off.
void OpenTimes(const std::wstring& path);

// The system's precise wall-clock time, in microseconds since 1970-01-01 UTC.
long long MicrosecondsNow();
// A FILETIME (100 ns since 1601) as microseconds since 1970-01-01 UTC.
long long UnixMicroseconds(const FILETIME& time);

// Writes `<time> <text>` to the times file only (at `time`, in microseconds
// since 1970): the moments that are no log line.
void WriteTimesLine(long long time, const std::string& text);

// Writes one line (a newline is added), to the log and the times file.
void WriteLogLine(const std::string& line);

// Value forms used in log fields.
std::string Quote(const wchar_t* text, std::size_t length);  // "..." with escapes
std::string QuoteUtf8(const std::string& text);              // "..." with escapes
std::string TextValue(const wchar_t* text);                  // "...", null or badptr:0x...
std::string PointerValue(const void* p);                     // 0x1a2b, 0x0
std::string HresultValue(HRESULT hr);                        // 0x80004005
std::string RectValue(const RECT* r);                        // {l,t,r,b}, null or badptr:0x...
std::string IidValue(const IID* iid);                        // name, {guid}, null or badptr:0x...
std::string Decimal(long long v);
std::string UnsignedDecimal(unsigned long long v);
std::string RealValue(double v);

// Builds one log line: `kind name field=value ... [-> field=value ...]`.
class LogLine {
public:
    LogLine(const char* kind, const std::string& name);
    LogLine& Field(const char* key, const std::string& value);
    LogLine& Arrow();
    void Write();

private:
    std::string text_;
};

}  // namespace runtime_double
