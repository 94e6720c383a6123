#include "internal/log/logfile.h"

#include "internal/log/log.h"
#include "internal/w32/errortext.h"
#include "internal/w32/structs.h"

namespace logger {

namespace {

// The log file stays open for the rest of the process; the system closes it.
HANDLE logFile = INVALID_HANDLE_VALUE;

void WriteToDebugger(std::string_view line) {
    const auto wide = w32::ToWide(line);
    if (wide.ok()) {
        ::OutputDebugStringW(wide.value.c_str());
    }
}

// With CR LF line ends, as the C runtime's text-mode standard error writes
// them, so that the file holds exactly the text of standard error.
void WriteToFile(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 2);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\n' && (i == 0 || line[i - 1] != '\r')) {
            text += '\r';
        }
        text += line[i];
    }
    DWORD written = 0;
    // A full disk or a removed drive costs the file its line, nothing more.
    ::WriteFile(logFile, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Rotation is decided once, at start-up: a second instance that finds the
// log held open by the first cannot move it (it is not shared for deletion)
// and appends to it instead.
void RotateIfLarge(const std::wstring& path, const std::wstring& oldPath) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return;
    }
    const std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && size > kMaxLogBytes) {
        // On failure the old log simply grows on; it is not worth stopping for.
        ::MoveFileExW(path.c_str(), oldPath.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}

}  // namespace

void AttachDebugOutput() { AddSink(WriteToDebugger); }

void AttachLogFile(const std::string& folder) {
    const std::string path = folder + '\\' + std::string(kLogFileName);
    const auto wpath = w32::ToWide(path);
    const auto wold = w32::ToWide(folder + '\\' + std::string(kOldLogFileName));
    if (wpath.ok() && wold.ok() && logFile == INVALID_HANDLE_VALUE) {
        RotateIfLarge(wpath.value, wold.value);
        logFile = ::CreateFileW(wpath.value.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (logFile == INVALID_HANDLE_VALUE) {
            const DWORD code = ::GetLastError();
            StopHolding();
            Printf(kLogFileUnusableFormat, path.c_str(), w32::ErrorText(code).c_str());
            return;
        }
        AddSink(WriteToFile);
    }
    StopHolding();
}

}  // namespace logger
