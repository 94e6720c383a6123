// A small harness for end-to-end tests that run a built Windows program as a
// user would: a copy of it in a fresh folder, started with an environment and
// a current folder of the test's choosing, its standard error captured, its
// windows found and read from outside, its message boxes answered, and the
// addresses it hands to the desktop's URL opener recorded.
//
// Everything here looks at the program from outside its process, the way a
// user or the operating system sees it. Failures come back as errors::Error
// values so a test can report them with the child's standard error beside.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "internal/errors/errors.h"

namespace e2e {

using Duration = std::chrono::milliseconds;

// Generous bounds: a cold Wine start of a GUI program takes a few seconds.
inline constexpr Duration kWindowTimeout{30000};
inline constexpr Duration kExitTimeout{30000};
inline constexpr Duration kUrlTimeout{30000};

// ---- text and paths -------------------------------------------------------

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// A path as the build wrote it, usable by a Windows program: an absolute Unix
// path ("/work/x") becomes the same place on Wine's Z: drive ("Z:\work\x");
// anything else is taken as a Windows path already.
std::wstring FromBuildPath(std::string_view path);

std::wstring JoinPath(std::wstring_view folder, std::wstring_view name);
bool IsFolder(const std::wstring& path);
bool IsFile(const std::wstring& path);
// The names inside a folder, sorted, without "." and "..".
std::vector<std::wstring> FolderEntries(const std::wstring& folder);
errors::Status MakeFolders(const std::wstring& path);
errors::Status WriteBytes(const std::wstring& path, std::string_view bytes);
errors::Result<std::string> ReadBytes(const std::wstring& path);
errors::Status CopyInto(const std::wstring& file, const std::wstring& folder);

// A fresh, empty folder, removed with everything in it when the object goes,
// unless LOOMSTEAD_E2E_KEEP is set (to look at what a failed test left).
class TempFolder {
public:
    // Creates a uniquely named folder inside `root` (made if missing).
    static errors::Result<std::unique_ptr<TempFolder>> Create(const std::wstring& root, std::wstring_view stem);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& Path() const { return path_; }
    std::wstring operator/(std::wstring_view name) const { return JoinPath(path_, name); }

private:
    explicit TempFolder(std::wstring path) : path_(std::move(path)) {}
    std::wstring path_;
};

// ---- the child's environment ----------------------------------------------

// An environment block: the test process's own, with changes. Starting from
// the inherited block keeps the variables Wine itself needs in a child.
class Environment {
public:
    static Environment Inherited();
    static Environment Empty() { return Environment(); }

    Environment& Set(std::wstring_view name, std::wstring_view value);
    Environment& Unset(std::wstring_view name);
    std::optional<std::wstring> Get(std::wstring_view name) const;

    // "name=value\0...\0\0", for CreateProcessW with CREATE_UNICODE_ENVIRONMENT.
    std::wstring Block() const;

private:
    std::vector<std::pair<std::wstring, std::wstring>> vars_;  // names compared without case, as Windows does
};

// ---- the child process ----------------------------------------------------

struct LaunchSpec {
    std::wstring program;                   // the executable; a copy of it is what runs
    std::wstring folder;                    // where the copy goes (made if missing)
    std::vector<std::wstring> besideFiles;  // copied next to it, e.g. a test DLL
    Environment environment = Environment::Inherited();
    std::wstring currentFolder;  // empty: `folder`
    std::wstring arguments;      // appended to the command line after a blank
    // Start `program` where it lies, copying nothing (`folder` and
    // `besideFiles` unused): a program an installer put in place.
    bool inPlace = false;
};

// A window's place: the outer rectangle on the screen and the client size.
struct Geometry {
    RECT window{};
    SIZE client{};
};

class Child {
public:
    // Copies the program and its companions into launch.folder and starts the
    // copy with its standard error on a pipe that this object reads.
    static errors::Result<std::unique_ptr<Child>> Launch(const LaunchSpec& launch);

    // Ends the process if it still runs: a failed test never leaves it behind.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    DWORD ProcessId() const { return pid_; }
    const std::wstring& ProgramPath() const { return programPath_; }

    // A visible top-level window of this process with the class and, when
    // given, the title. Fails at the timeout or as soon as the process ends.
    errors::Result<HWND> WaitForWindow(std::wstring_view windowClass, std::optional<std::wstring_view> title,
                                       Duration timeout = kWindowTimeout);

    // The exit code once the process has ended.
    errors::Result<DWORD> WaitForExit(Duration timeout = kExitTimeout);
    bool Running() const;
    void Kill();

    // What the process has written to standard error so far, as raw bytes.
    std::string StandardError() const;

private:
    Child() = default;
    void readErrors();

    PROCESS_INFORMATION pi_{};
    DWORD pid_ = 0;
    std::wstring programPath_;
    HANDLE errRead_ = nullptr;
    std::thread reader_;
    std::atomic<bool> stopReading_{false};
    std::atomic<bool> holdingBytes_{false};  // read from the pipe, not yet in err_
    mutable std::mutex errMutex_;
    std::string err_;
};

// ---- reading and driving windows from outside -----------------------------

std::wstring ClassName(HWND hwnd);
// The window's text through WM_GETTEXT, which Windows carries across
// processes (GetWindowTextW does not read other processes' controls).
std::wstring WindowText(HWND hwnd);
Geometry GetGeometry(HWND hwnd);
// Child windows of `parent` with the class given, visible ones only.
std::vector<HWND> VisibleChildren(HWND parent, std::wstring_view windowClass);
// A visible top-level window of process `pid` with the class given, polled
// until the timeout (looked for at least once); nullptr if none by then. For a
// process the test did not start itself, such as one the program started.
HWND WaitForWindowOf(DWORD pid, std::wstring_view windowClass, Duration timeout = kWindowTimeout);
// A message box's static text (its control id is 0xFFFF, as on Windows).
std::wstring MessageBoxText(HWND box);
// The pixels of a screen rectangle, 0x00RRGGBB, row by row from the top.
std::vector<std::uint32_t> CaptureScreen(const RECT& r);
// `icon` drawn at its own size onto a `width` by `height` field of `background`.
std::vector<std::uint32_t> RenderIcon(HICON icon, int width, int height, std::uint32_t background);
// Which stock icon a message box's icon control shows ("warning", "error",
// "information", "question"), by its pixels against each drawn the same
// size; "none" when no single one matches within a few seconds.
std::string StockIconShown(HWND control);

// Presses a dialog's button: WM_COMMAND with the id, as a click sends it.
errors::Status PressButton(HWND dialog, int id);
// Asks a window to close as its title bar's close button would.
errors::Status AskToClose(HWND hwnd);

// Ends a dialog of another process with any result, from the dialog's own
// thread: a hook DLL (built beside the tests) is loaded into that thread and
// calls EndDialog there. This is how a test obtains results that no button of
// the dialog gives, such as 0 from a message box. Waits until the dialog has gone.
errors::Status EndDialogWith(HWND dialog, INT_PTR result, const std::wstring& hookDll,
                             Duration timeout = kWindowTimeout);

// ---- the desktop's URL opener ---------------------------------------------

// Under Wine, url.dll's FileProtocolHandler goes to winebrowser, which runs
// `xdg-open <address>` from the Unix PATH. The tests put a recording xdg-open
// first on PATH; it appends its arguments as one line to the file named by
// this variable. Unix programs started by Wine processes get the Unix
// environment the Wine process tree began with, not a child's Windows
// environment block, so the variable is set for the whole test program (by
// CTest) and every run reads the lines added after it began.
inline constexpr wchar_t kUrlLogVariable[] = L"LOOMSTEAD_URL_LOG";

class UrlRecorder {
public:
    // The record file named by kUrlLogVariable in this process's environment;
    // lines already in it are not this recorder's.
    static errors::Result<UrlRecorder> Open();

    // One start of the opener: how many arguments it got, and them joined by
    // blanks (a single argument as it is).
    struct Invocation {
        int arguments = 0;
        std::string text;
        bool operator==(const Invocation&) const = default;
    };

    // The first address recorded since Open, once there is one.
    errors::Result<std::string> WaitForFirst(Duration timeout = kUrlTimeout) const;
    // Every address recorded since Open (each start's arguments joined by blanks).
    std::vector<std::string> Lines() const;
    // Every start of the opener since Open.
    std::vector<Invocation> Invocations() const;

    UrlRecorder() = default;

private:
    std::wstring file_;
    std::size_t start_ = 0;
};

// For test failures: the count and the arguments.
inline void PrintTo(const UrlRecorder::Invocation& i, std::ostream* os) {
    *os << i.arguments << " argument(s): \"" << i.text << "\"";
}

}  // namespace e2e
