// The log file's size rule while the shell runs, apart from the file itself:
// logfile.cpp hands it the Windows file, native tests a file of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace logger {

// A log larger than this is moved aside to the old log's name, at start-up
// and while the shell runs; the log and its one old copy stay near twice it.
inline constexpr std::uint64_t kMaxLogBytes = 1024 * 1024;
// After a move aside that failed (another instance holds the file open), how
// many more bytes are written before it is tried again: not at every line.
inline constexpr std::uint64_t kRotationRetryBytes = 64 * 1024;

// What the rule needs of the file.
class LogFileOps {
public:
    virtual ~LogFileOps() = default;
    // Appends the bytes at the file's end; a failure costs the bytes, nothing more.
    virtual void Append(std::string_view bytes) = 0;
    // Closes the file, moves it to the old log's name (replacing the old
    // copy) and opens the log again, now empty. The size of the file then
    // open (0 unless another instance wrote to it in between), or nothing when
    // the file could not be moved and is open as it was.
    virtual std::optional<std::uint64_t> MoveAside() = 0;
};

// Keeps the count of the file's bytes in memory, so that the check on each
// line costs one comparison. Before a line that would take the file past
// `limit`, the file is moved aside; a single line longer than `limit` still
// goes whole into a file of its own. A new file begins with `header`'s text
// (the lines that name the run: logger::HeaderLines), so that each file says
// which run, version and runtime it is about.
class RotatingLog {
public:
    using Header = std::string (*)();

    RotatingLog(LogFileOps& file, std::uint64_t sizeAtOpen, std::uint64_t limit = kMaxLogBytes,
                Header header = nullptr);

    void Write(std::string_view bytes);
    // The bytes in the open file, as far as this process knows.
    std::uint64_t Size() const { return size_; }

private:
    LogFileOps& file_;
    std::uint64_t size_;
    std::uint64_t limit_;
    std::uint64_t nextTry_;  // the size past which the next move aside is tried
    Header header_;
    bool wrote_ = false;  // a line of this run is in the file
};

}  // namespace logger
