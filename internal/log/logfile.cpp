#include "internal/log/logfile.h"

#include <optional>
#include <string>
#include <vector>

#include "internal/errors/ignore.h"
#include "internal/log/log.h"
#include "internal/w32/errortext.h"
#include "internal/w32/owned.h"
#include "internal/w32/wide.h"

namespace logger {

namespace {

void WriteToDebugger(std::string_view line) {
    const auto wide = w32::ToWide(line);
    if (wide.ok()) {
        ::OutputDebugStringW(wide.value.c_str());
    }
}

// With CR LF line ends, as the C runtime's text-mode standard error writes
// them, so that the file holds exactly the text of standard error.
std::string WithCrLf(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 2);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\n' && (i == 0 || line[i - 1] != '\r')) {
            text += '\r';
        }
        text += line[i];
    }
    return text;
}

// For appending; others may read the log and append to it while the shell
// runs. Not shared for deletion, so nobody moves it away under a writer.
w32::OwnedHandle OpenForAppending(const std::wstring& path) {
    return w32::OwnedHandle(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::optional<std::uint64_t> SizeOf(const w32::OwnedHandle& file) {
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

// The log file as the size rule sees it: appended to, and moved aside to the
// old log's name while the shell runs.
class WindowsLogFile final : public LogFileOps {
public:
    WindowsLogFile(std::wstring path, std::wstring oldPath, w32::OwnedHandle file)
        : path_(std::move(path)), oldPath_(std::move(oldPath)), file_(std::move(file)) {}

    void Append(std::string_view bytes) override {
        if (!file_) {
            return;  // lost at a failed reopen; the next move aside tries again
        }
        DWORD written = 0;
        errors::IgnoreResult(
            ::WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr),
            "a full disk or a removed drive costs the file its line, nothing more");
    }

    std::optional<std::uint64_t> MoveAside() override {
        // A file open anywhere cannot be moved (it is not shared for
        // deletion), this process's handle included.
        file_.Reset();
        const bool moved = ::MoveFileExW(path_.c_str(), oldPath_.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
        // Moved or not, the log is opened again: another instance that holds
        // it open only means the old file grows on for now.
        file_ = OpenForAppending(path_);
        if (!moved) {
            return std::nullopt;
        }
        return SizeOf(file_);
    }

private:
    std::wstring path_;
    std::wstring oldPath_;
    w32::OwnedHandle file_;
};

// The file's destination: runs of one message collapsed, then the size rule,
// then the file. Reached only under the logger's lock.
struct FileDestination {
    WindowsLogFile file;
    RotatingLog log;
    Repeats runs;

    FileDestination(std::wstring path, std::wstring oldPath, w32::OwnedHandle handle, std::uint64_t sizeAtOpen)
        : file(std::move(path), std::move(oldPath), std::move(handle)),
          log(file, sizeAtOpen, kMaxLogBytes, [] { return WithCrLf(HeaderLines()); }) {}

    void Write(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            log.Write(WithCrLf(line));
        }
    }
};

// Kept for the rest of the process, and never destroyed: a line logged while
// the process ends still finds it. The system closes the file.
FileDestination* gFile = nullptr;

}  // namespace

void AttachDebugOutput() { AddSink(WriteToDebugger); }

void AttachLogFile(const std::string& folder) {
    const std::string path = folder + '\\' + std::string(kLogFileName);
    const auto wpath = w32::ToWide(path);
    const auto wold = w32::ToWide(folder + '\\' + std::string(kOldLogFileName));
    if (wpath.ok() && wold.ok() && gFile == nullptr) {
        // A log already past the limit is moved aside by the size rule, before
        // the first line this run writes to it (which is the start line, held
        // until now): no check of its own at start-up.
        w32::OwnedHandle handle = OpenForAppending(wpath.value);
        if (!handle) {
            const DWORD code = ::GetLastError();
            StopHolding();
            Printf(kLogFileUnusableFormat, path.c_str(), w32::ErrorText(code).c_str());
            return;
        }
        // Unknown, it counts as empty: the rule then moves the file aside
        // only once this run has written a whole limit's worth.
        const std::uint64_t size = SizeOf(handle).value_or(0);
        gFile = new FileDestination(wpath.value, wold.value, std::move(handle), size);  // kept for the run
        AddSink([](std::string_view line) { gFile->Write(gFile->runs.TakeLine(line)); },
                [] { gFile->Write(gFile->runs.Flush()); });
    }
    StopHolding();
}

}  // namespace logger
