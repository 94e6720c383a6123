/*
 * Runs a program as a child process, watches and drives its windows from outside, and gives the
 * tests the file, environment and pixel helpers they need for that. Child::Launch copies the
 * program into a folder, starts it with its own environment block and a pipe for standard error,
 * and a reader thread collects that output until the Child is destroyed. Windows are found by
 * enumeration with a query struct, and waiting is done by looking again and again until a Deadline
 * passes. Failures come back as errors::Result or errors::Status, where an empty Status means
 * success. UrlRecorder reads which addresses were opened from a record file shared between runs.
 */
#include "tests/e2e/harness.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cwchar>

#include "tests/e2e/boxhook.h"

namespace e2e {

namespace {

// The pause between two looks. Its count goes straight to Sleep, so Duration has to stay in
// milliseconds.
constexpr Duration kPoll{50};

errors::Error LastError(std::string what) {
    // Fetched first, because the string building below may itself change the thread's last error.
    const DWORD code = ::GetLastError();
    return errors::Error(std::move(what) + " (error " + std::to_string(code) + ")", code);
}

// Ignores case, as Windows does for variable names. Lengths are passed explicitly, so the views
// need no terminator.
bool SameName(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool NameBefore(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_LESS_THAN;
}

// Uses the steady clock, so setting the system time neither shortens nor stretches a wait. The
// waiting loops look once before they ask Passed, so even a timeout of zero gets one look.
template <class Clock = std::chrono::steady_clock>
class Deadline {
public:
    explicit Deadline(Duration d) : end_(Clock::now() + d) {}
    bool Passed() const { return Clock::now() >= end_; }

private:
    typename Clock::time_point end_;
};

// Goes depth first, because RemoveDirectoryW only removes an empty folder. Failures are not
// reported; the caller finds out by checking whether the folder is still there.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW fd;
    HANDLE find = ::FindFirstFileW(JoinPath(folder, L"*").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = JoinPath(folder, name);
            // A folder that is a reparse point, such as a junction, is not entered: that would
            // delete the contents of its target, which may lie outside this tree.
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                RemoveTree(path);
            } else {
                ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(path.c_str());
            }
        } while (::FindNextFileW(find, &fd));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(folder.c_str());
}

std::wstring FileName(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Input and result of one EnumWindows pass. The views are borrowed and must outlive the pass; a
// title of nullopt accepts any title, and found stays null when nothing matched.
struct WindowQuery {
    DWORD pid;
    std::wstring_view windowClass;
    std::optional<std::wstring_view> title;
    HWND found = nullptr;
};

BOOL CALLBACK MatchTopLevel(HWND hwnd, LPARAM lp) {
    auto* q = reinterpret_cast<WindowQuery*>(lp);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    // Returning TRUE goes on to the next window, FALSE ends the enumeration. The title is compared
    // last because WindowText sends messages to the window and may wait seconds for a hung one.
    if (pid != q->pid || !::IsWindowVisible(hwnd) || ClassName(hwnd) != q->windowClass) {
        return TRUE;
    }
    if (q->title && WindowText(hwnd) != *q->title) {
        return TRUE;
    }
    q->found = hwnd;
    return FALSE;
}

struct ChildQuery {
    HWND parent;
    std::wstring_view windowClass;
    std::vector<HWND> found;
};

BOOL CALLBACK MatchChild(HWND hwnd, LPARAM lp) {
    auto* q = reinterpret_cast<ChildQuery*>(lp);
    // EnumChildWindows visits descendants at every depth; the GetParent test keeps the direct
    // children.
    if (::GetParent(hwnd) == q->parent && ::IsWindowVisible(hwnd) && ClassName(hwnd) == q->windowClass) {
        q->found.push_back(hwnd);
    }
    return TRUE;
}

// A 32-bit top-down DIB section selected into a memory DC.
class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height) {
        // The screen's DC serves twice: as the model for the memory DC and as the source
        // CaptureScreen copies from.
        screen_ = ::GetDC(nullptr);
        dc_ = ::CreateCompatibleDC(screen_);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = width;
        bi.bmiHeader.biHeight = -height;  // top-down rows
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        // bits_ points into memory that belongs to the bitmap, so it is valid just as long as
        // bitmap_. If the bitmap cannot be made it is null and Pixels returns zeros.
        bitmap_ = ::CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits_, nullptr, 0);
        old_ = ::SelectObject(dc_, bitmap_);
    }
    // Undoes the constructor in reverse. The old object is selected back first, since a bitmap
    // still selected into a DC cannot be deleted.
    ~Canvas() {
        ::SelectObject(dc_, old_);
        ::DeleteObject(bitmap_);
        ::DeleteDC(dc_);
        ::ReleaseDC(nullptr, screen_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC Dc() const { return dc_; }
    HDC Screen() const { return screen_; }
    // Returns the rows from top to bottom without gaps, as 32-bit rows need no padding: pixel (x,
    // y) is at y * width + x. GDI may batch its drawing, hence the flush before the memory is
    // read.
    std::vector<std::uint32_t> Pixels() const {
        std::vector<std::uint32_t> out(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
        if (bits_ != nullptr) {
            ::GdiFlush();
            const auto* p = static_cast<const std::uint32_t*>(bits_);
            // GDI gives the top byte no dependable value, so it is cleared to let pictures be
            // compared with ==: 0xFF336699 and 0x00336699 both become 0x00336699.
            std::transform(p, p + out.size(), out.begin(), [](std::uint32_t v) { return v & 0x00FFFFFFu; });
        }
        return out;
    }

private:
    int width_;
    int height_;
    HDC screen_ = nullptr;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    void* bits_ = nullptr;
};

}  // namespace

// ---- text and paths -------------------------------------------------------

std::wstring Widen(std::string_view utf8) {
    // The conversion call fails on a length of zero, so empty text is answered here. Otherwise the
    // first call measures and the second fills; with an explicit length no terminator is counted,
    // so "abc" gives 3.
    if (utf8.empty()) {
        return {};
    }
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// The reverse of Widen, with the same two calls. The byte count can exceed the number of UTF-16
// units, as "é" is one unit but two bytes.
std::string Narrow(std::wstring_view utf16) {
    if (utf16.empty()) {
        return {};
    }
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Turns a Unix path from the build into one that Wine opens through Z:, its usual drive for the
// Unix root: "/work/a.exe" becomes "Z:\work\a.exe". A path that does not start with '/' is
// returned unchanged.
std::wstring FromBuildPath(std::string_view path) {
    std::wstring p = Widen(path);
    if (!p.empty() && p.front() == L'/') {
        std::replace(p.begin(), p.end(), L'/', L'\\');
        return L"Z:" + p;
    }
    return p;
}

// Adds a backslash only where one is missing: "C:\a" and "C:\a\" both give "C:\a\b" for "b". An
// empty folder gives the name alone.
std::wstring JoinPath(std::wstring_view folder, std::wstring_view name) {
    std::wstring out(folder);
    if (!out.empty() && out.back() != L'\\' && out.back() != L'/') {
        out += L'\\';
    }
    out += name;
    return out;
}

bool IsFolder(const std::wstring& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass for a folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::wstring& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::vector<std::wstring> FolderEntries(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE find = ::FindFirstFileW(JoinPath(folder, L"*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring name = fd.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(name);
        }
    } while (::FindNextFileW(find, &fd));
    ::FindClose(find);
    // The file system decides the order in which entries are found; sorting lets tests compare
    // against a fixed list. A folder that cannot be listed gives the same empty result as an empty
    // one.
    std::sort(names.begin(), names.end());
    return names;
}

errors::Status MakeFolders(const std::wstring& path) {
    // Cuts the path at each backslash and at its end, making the parents first. "Z:\a\b" gives
    // "Z:", which is skipped, then "Z:\a" and "Z:\a\b". Starting at 1 avoids an empty part for a
    // path with a leading backslash.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != L'\\') {
            continue;
        }
        const std::wstring part = path.substr(0, i);
        if (part.size() == 2 && part[1] == L':') {
            continue;  // a drive, not a folder to make
        }
        if (!::CreateDirectoryW(part.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
            return LastError("cannot create folder " + Narrow(part));
        }
    }
    // CreateDirectoryW also reports ERROR_ALREADY_EXISTS when a plain file has that name, so the
    // result is checked once more.
    if (!IsFolder(path)) {
        return errors::Error("not a folder: " + Narrow(path));
    }
    return std::nullopt;
}

errors::Status WriteBytes(const std::wstring& path, std::string_view bytes) {
    // CREATE_ALWAYS empties an existing file, so the content afterwards is exactly the bytes
    // given.
    HANDLE f = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        return LastError("cannot create " + Narrow(path));
    }
    DWORD written = 0;
    const BOOL ok = ::WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(f);
    if (!ok || written != bytes.size()) {
        return LastError("cannot write " + Narrow(path));
    }
    return std::nullopt;
}

errors::Result<std::string> ReadBytes(const std::wstring& path) {
    // Shares reading, writing and deleting, so a file that another process still has open for
    // writing can be read, provided that process shares reading.
    HANDLE f = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        return errors::Fail<std::string>(LastError("cannot open " + Narrow(path)));
    }
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) {
        out.append(buf, got);
    }
    ::CloseHandle(f);
    return errors::Ok(std::move(out));
}

errors::Status CopyInto(const std::wstring& file, const std::wstring& folder) {
    const std::wstring target = JoinPath(folder, FileName(file));
    // FALSE lets the copy replace an existing file, so the same LaunchSpec can be launched twice
    // into one folder.
    if (!::CopyFileW(file.c_str(), target.c_str(), FALSE)) {
        return LastError("cannot copy " + Narrow(file) + " to " + Narrow(target));
    }
    return std::nullopt;
}

errors::Result<std::unique_ptr<TempFolder>> TempFolder::Create(const std::wstring& root, std::wstring_view stem) {
    if (auto err = MakeFolders(root)) {
        return errors::Fail<std::unique_ptr<TempFolder>>(*err);
    }
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Process id, counter and tick count keep parallel test processes, and several folders
        // within one process, from meeting on a name.
        const std::wstring name = std::wstring(stem) + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(serial.fetch_add(1)) + L"-" + std::to_wstring(::GetTickCount64());
        const std::wstring path = JoinPath(root, name);
        // Creating the folder is also what claims the name, with no gap between a check and the
        // creation. Only a name already taken is worth another try; any other error would come
        // back each time.
        if (::CreateDirectoryW(path.c_str(), nullptr)) {
            return errors::Ok(std::unique_ptr<TempFolder>(new TempFolder(path)));
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            return errors::Fail<std::unique_ptr<TempFolder>>(LastError("cannot create " + Narrow(path)));
        }
    }
    return errors::Fail<std::unique_ptr<TempFolder>>(errors::Error("no free folder name in " + Narrow(root)));
}

TempFolder::~TempFolder() {
    // Asked for with no buffer, the call returns the size needed, which is not zero as soon as the
    // variable is set. Any value thus keeps the folder for a look after the test.
    if (::GetEnvironmentVariableW(L"LOOMSTEAD_E2E_KEEP", nullptr, 0) != 0) {
        return;
    }
    // A process the program started (the URL handler, say) may still have its
    // current folder in here for a moment; a folder in use cannot be removed.
    for (int attempt = 0; attempt < 50; ++attempt) {
        RemoveTree(path_);
        // RemoveTree reports nothing, so the folder's absence is the test of success. With 50
        // tries and 100 ms between them the destructor gives up after about five seconds and
        // leaves the folder.
        if (::GetFileAttributesW(path_.c_str()) == INVALID_FILE_ATTRIBUTES) {
            return;
        }
        ::Sleep(100);
    }
}

// ---- the child's environment ----------------------------------------------

Environment Environment::Inherited() {
    Environment env;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block == nullptr) {
        return env;
    }
    // The block is a row of terminated strings, ended by an empty one; each step skips the text
    // and its terminator.
    for (const wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) {
        const std::wstring_view entry(p);
        // Names such as "=C:" (a drive's current folder) start with '='.
        const auto eq = entry.find(L'=', 1);
        if (eq == std::wstring_view::npos) {
            continue;
        }
        // The search for '=' began at index 1, so "=C:=C:\x" is split at index 3 into the name
        // "=C:" and the value "C:\x".
        env.vars_.emplace_back(std::wstring(entry.substr(0, eq)), std::wstring(entry.substr(eq + 1)));
    }
    ::FreeEnvironmentStringsW(block);
    return env;
}

// Replaces the value if the name exists in any case, and keeps the spelling it had; otherwise
// appends. Returns the object so that calls can be chained.
Environment& Environment::Set(std::wstring_view name, std::wstring_view value) {
    for (auto& [n, v] : vars_) {
        if (SameName(n, name)) {
            v = value;
            return *this;
        }
    }
    vars_.emplace_back(std::wstring(name), std::wstring(value));
    return *this;
}

Environment& Environment::Unset(std::wstring_view name) {
    vars_.erase(std::remove_if(vars_.begin(), vars_.end(), [&](const auto& nv) { return SameName(nv.first, name); }),
                vars_.end());
    return *this;
}

std::optional<std::wstring> Environment::Get(std::wstring_view name) const {
    for (const auto& [n, v] : vars_) {
        if (SameName(n, name)) {
            return v;
        }
    }
    return std::nullopt;
}

std::wstring Environment::Block() const {
    auto sorted = vars_;  // Windows keeps the block sorted by name, case ignored
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return NameBefore(a.first, b.first); });
    // The result is one string with embedded terminators: A=1 and B=2 become "A=1\0B=2\0\0".
    std::wstring block;
    for (const auto& [n, v] : sorted) {
        block += n;
        block += L'=';
        block += v;
        block += L'\0';
    }
    // A block without variables still needs two terminators, so one is added here and the other
    // below.
    if (block.empty()) {
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// ---- the child process ----------------------------------------------------

errors::Result<std::unique_ptr<Child>> Child::Launch(const LaunchSpec& launch) {
    using R = errors::Result<std::unique_ptr<Child>>;
    // In place, the program runs from where it lies and nothing is copied, so besideFiles have no
    // effect. Otherwise the program and each of those files go flat into the folder.
    const std::wstring folder =
        launch.inPlace ? launch.program.substr(0, launch.program.find_last_of(L"\\/")) : launch.folder;
    if (!launch.inPlace) {
        if (auto err = MakeFolders(folder)) {
            return R{nullptr, err};
        }
        if (auto err = CopyInto(launch.program, folder)) {
            return R{nullptr, err};
        }
        for (const auto& f : launch.besideFiles) {
            if (auto err = CopyInto(f, folder)) {
                return R{nullptr, err};
            }
        }
    }

    // Made before the pipe, so that on the early returns below its destructor closes whatever
    // handles were opened by then.
    std::unique_ptr<Child> child(new Child());
    child->programPath_ = launch.inPlace ? launch.program : JoinPath(folder, FileName(launch.program));

    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;
    HANDLE errWrite = nullptr;
    if (!::CreatePipe(&child->errRead_, &errWrite, &sa, 0)) {
        return R{nullptr, LastError("cannot create the standard error pipe")};
    }
    ::SetHandleInformation(child->errRead_, HANDLE_FLAG_INHERIT, 0);  // only the write end goes to the child

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdError = errWrite;

    // Quoted, so that a blank in the path does not split the program name. The arguments are
    // appended as they are; quoting them is up to the caller.
    std::wstring commandLine = L"\"" + child->programPath_ + L"\"";
    if (!launch.arguments.empty()) {
        commandLine += L" " + launch.arguments;
    }
    std::wstring block = launch.environment.Block();
    // The current folder is the program's folder unless the spec names one, and a named one must
    // already exist.
    const std::wstring& cwd = launch.currentFolder.empty() ? folder : launch.currentFolder;
    // Wine now and then refuses a start with ERROR_INTERNAL_ERROR when many
    // processes start at once; a few more tries get past it. Any other
    // refusal is the test's answer.
    BOOL started = FALSE;
    DWORD startError = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::wstring line = commandLine;  // CreateProcessW may write into it
        started = ::CreateProcessW(child->programPath_.c_str(), line.data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT, block.data(), cwd.c_str(), &si, &child->pi_);
        // Saved at once, because Sleep and CloseHandle may change the last error; it is put back
        // before the failure is reported.
        startError = ::GetLastError();
        if (started || startError != ERROR_INTERNAL_ERROR) {
            break;
        }
        ::Sleep(200);
    }
    ::CloseHandle(errWrite);  // the child has its copy; EOF comes when every copy is closed
    if (!started) {
        ::SetLastError(startError);
        return R{nullptr, LastError("cannot start " + Narrow(child->programPath_))};
    }
    child->pid_ = child->pi_.dwProcessId;
    // Started only once the process runs. The thread keeps a plain pointer, which stays valid when
    // the unique_ptr is moved to the caller, and the destructor joins the thread before the object
    // goes away.
    child->reader_ = std::thread([c = child.get()] { c->readErrors(); });
    return R{std::move(child), std::nullopt};
}

void Child::readErrors() {
    // Polled rather than blocking: processes the child starts may hold the
    // write end long after the child itself has gone.
    for (;;) {
        DWORD avail = 0;
        if (!::PeekNamedPipe(errRead_, nullptr, 0, nullptr, &avail, nullptr)) {
            return;  // every write end is closed
        }
        if (avail == 0) {
            // Looked at only when the pipe is empty, so bytes already waiting are still collected
            // after the destructor asks for the end.
            if (stopReading_.load()) {
                return;
            }
            ::Sleep(20);
            continue;
        }
        // Marked before the read empties the pipe and cleared once the bytes
        // are in err_, so WaitForExit never sees an empty pipe while bytes are
        // still on their way.
        holdingBytes_.store(true);
        // Asks for no more than the peek has seen, so the read below does not block.
        std::string chunk(avail, '\0');
        DWORD got = 0;
        if (!::ReadFile(errRead_, chunk.data(), avail, &got, nullptr)) {
            holdingBytes_.store(false);
            return;
        }
        {
            // Held just for the append; StandardError takes the same mutex from the test's thread.
            std::lock_guard<std::mutex> hold(errMutex_);
            err_.append(chunk.data(), got);
        }
        holdingBytes_.store(false);
    }
}

// The order matters: the process is stopped, the reader told to end and joined, and only then is
// the pipe closed, since the thread uses that handle until it returns.
Child::~Child() {
    Kill();
    stopReading_.store(true);
    if (reader_.joinable()) {
        reader_.join();
    }
    if (errRead_ != nullptr) {
        ::CloseHandle(errRead_);
    }
    if (pi_.hThread != nullptr) {
        ::CloseHandle(pi_.hThread);
    }
    if (pi_.hProcess != nullptr) {
        ::CloseHandle(pi_.hProcess);
    }
}

// A wait of zero only asks for the state: a timeout means that the process has not ended. A Child
// that was never started counts as not running.
bool Child::Running() const {
    return pi_.hProcess != nullptr && ::WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT;
}

void Child::Kill() {
    // TerminateProcess returns before the process is gone, so the end is waited for, at most five
    // seconds. Code that removes the program's folder next depends on that.
    if (Running()) {
        ::TerminateProcess(pi_.hProcess, 0xDEAD);
        ::WaitForSingleObject(pi_.hProcess, 5000);
    }
}

// Returns a copy under the lock, so it can be called while the program runs; it then holds what
// has been read so far.
std::string Child::StandardError() const {
    std::lock_guard<std::mutex> hold(errMutex_);
    return err_;
}

errors::Result<HWND> Child::WaitForWindow(std::wstring_view windowClass, std::optional<std::wstring_view> title,
                                          Duration timeout) {
    const std::string what = "a visible window of class \"" + Narrow(windowClass) + "\"" +
                             (title ? " titled \"" + Narrow(*title) + "\"" : std::string());
    const Deadline deadline(timeout);
    for (;;) {
        WindowQuery q{pid_, windowClass, title};
        ::EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&q));
        if (q.found != nullptr) {
            return errors::Ok(q.found);
        }
        // Asked after the enumeration, so a window that is there wins. If the program has ended,
        // waiting out the timeout is pointless, and its exit code says more than "no window"
        // would.
        if (!Running()) {
            DWORD code = 0;
            ::GetExitCodeProcess(pi_.hProcess, &code);
            return errors::Fail<HWND>(errors::Error("the program ended with exit code " + std::to_string(code) +
                                                    " before " + what + " appeared"));
        }
        if (deadline.Passed()) {
            return errors::Fail<HWND>(
                errors::Error("no " + what + " within " + std::to_string(timeout.count()) + " ms"));
        }
        ::Sleep(static_cast<DWORD>(kPoll.count()));
    }
}

errors::Result<DWORD> Child::WaitForExit(Duration timeout) {
    // A timeout leaves the process running; the destructor ends it if nobody else does.
    if (::WaitForSingleObject(pi_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        return errors::Fail<DWORD>(
            errors::Error("the program still runs after " + std::to_string(timeout.count()) + " ms"));
    }
    DWORD code = 0;
    ::GetExitCodeProcess(pi_.hProcess, &code);
    // Whatever the child wrote is in the pipe by now; give the reader a moment
    // to take it even if its children keep the pipe open.
    for (int i = 0; i < 20; ++i) {
        DWORD avail = 0;
        const bool piped = ::PeekNamedPipe(errRead_, nullptr, 0, nullptr, &avail, nullptr);
        // The pipe is peeked before the flag is read. The reader sets the flag before it empties
        // the pipe and clears it after appending, so an empty pipe with a clear flag means that
        // the bytes are in err_. At most 20 rounds of 20 ms are spent here, about 0.4 seconds.
        if ((!piped || avail == 0) && !holdingBytes_.load()) {
            break;
        }
        ::Sleep(20);
    }
    return errors::Ok(code);
}

// ---- reading and driving windows from outside -----------------------------

std::wstring ClassName(HWND hwnd) {
    wchar_t buf[256];
    const int n = ::GetClassNameW(hwnd, buf, 256);
    return std::wstring(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::wstring WindowText(HWND hwnd) {
    DWORD_PTR length = 0;
    // GetWindowTextW cannot fetch the text of a control in another process, so the messages are
    // sent directly. The timeout keeps a hung program from hanging the test: each of the two
    // messages waits five seconds at most.
    if (!::SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                               5000, &copied)) {
        return {};
    }
    // The text may have changed between the two messages, so the copied count decides, capped to
    // leave out the terminator's place: a length of 5 gives a buffer of 6 and, with 5 copied, a
    // text of 5.
    text.resize(std::min<std::size_t>(static_cast<std::size_t>(copied), text.size() - 1));
    return text;
}

// For a process known just by its id. Unlike Child::WaitForWindow it does not notice that the
// process has ended, and it returns null when the time is up.
HWND WaitForWindowOf(DWORD pid, std::wstring_view windowClass, Duration timeout) {
    const Deadline deadline(timeout);
    for (;;) {
        WindowQuery q{pid, windowClass, std::nullopt};
        ::EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&q));
        if (q.found != nullptr || deadline.Passed()) {
            return q.found;
        }
        ::Sleep(static_cast<DWORD>(kPoll.count()));
    }
}

std::wstring MessageBoxText(HWND box) { return WindowText(::GetDlgItem(box, 0xFFFF)); }

Geometry GetGeometry(HWND hwnd) {
    Geometry g;
    ::GetWindowRect(hwnd, &g.window);
    RECT client{};
    ::GetClientRect(hwnd, &client);
    // The client area is kept as a size, while the window rectangle is in screen coordinates.
    g.client = SIZE{client.right - client.left, client.bottom - client.top};
    return g;
}

std::vector<HWND> VisibleChildren(HWND parent, std::wstring_view windowClass) {
    ChildQuery q{parent, windowClass, {}};
    ::EnumChildWindows(parent, MatchChild, reinterpret_cast<LPARAM>(&q));
    return q.found;
}

// Copies what the screen shows, so anything lying over the rectangle is in the picture too.
// CAPTUREBLT includes layered windows. An empty or inverted rectangle gives an empty list.
std::vector<std::uint32_t> CaptureScreen(const RECT& r) {
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    if (w <= 0 || h <= 0) {
        return {};
    }
    Canvas canvas(w, h);
    ::BitBlt(canvas.Dc(), 0, 0, w, h, canvas.Screen(), r.left, r.top, SRCCOPY | CAPTUREBLT);
    return canvas.Pixels();
}

std::vector<std::uint32_t> RenderIcon(HICON icon, int width, int height, std::uint32_t background) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    Canvas canvas(width, height);
    // The background comes as 0xRRGGBB, the form Pixels returns, while a COLORREF keeps red in its
    // lowest byte. So the channels are taken apart: 0x336699 becomes RGB(0x33, 0x66, 0x99).
    HBRUSH brush = ::CreateSolidBrush(RGB((background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF));
    RECT all{0, 0, width, height};
    ::FillRect(canvas.Dc(), &all, brush);
    ::DeleteObject(brush);
    ::DrawIconEx(canvas.Dc(), 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    return canvas.Pixels();
}

errors::Status PressButton(HWND dialog, int id) {
    HWND button = ::GetDlgItem(dialog, id);
    if (button == nullptr) {
        return errors::Error("the dialog has no control with id " + std::to_string(id));
    }
    // Posted, not sent, so the test is not held up while the dialog acts on it. Success means that
    // the message is in the queue; the caller has to wait for the effect itself.
    if (!::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button))) {
        return LastError("cannot post WM_COMMAND to the dialog");
    }
    return std::nullopt;
}

errors::Status AskToClose(HWND hwnd) {
    // The same command as Close in the system menu, so the program can still ask the user or
    // refuse, unlike with Kill.
    if (!::PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0)) {
        return LastError("cannot post SC_CLOSE");
    }
    return std::nullopt;
}

errors::Status EndDialogWith(HWND dialog, INT_PTR result, const std::wstring& hookDll, Duration timeout) {
    HMODULE module = ::LoadLibraryW(hookDll.c_str());  // kept: the hook procedure lives in it
    if (module == nullptr) {
        return LastError("cannot load " + Narrow(hookDll));
    }
    const auto proc =
        reinterpret_cast<HOOKPROC>(reinterpret_cast<void (*)()>(::GetProcAddress(module, kEndDialogHookExport)));
    if (proc == nullptr) {
        return LastError(Narrow(hookDll) + " does not export " + kEndDialogHookExport);
    }
    // Registering the same string gives the same number in each process of the session, so the
    // hook running inside the dialog's process can recognise the message.
    const UINT endMessage = ::RegisterWindowMessageW(kEndDialogMessage);
    const DWORD thread = ::GetWindowThreadProcessId(dialog, nullptr);
    if (endMessage == 0 || thread == 0) {
        return LastError("no dialog thread to hook");
    }
    // The hook must be in place before the message is posted, and it has to be in a DLL because
    // the thread belongs to another process, into which the system loads it.
    HHOOK hook = ::SetWindowsHookExW(WH_GETMESSAGE, proc, module, thread);
    if (hook == nullptr) {
        return LastError("cannot hook the dialog's thread");
    }
    errors::Status status;
    if (!::PostMessageW(dialog, endMessage, static_cast<WPARAM>(result), 0)) {
        status = LastError("cannot post the end request to the dialog");
    } else {
        // The hook stays until the dialog is gone or the time is up; removed right after the post,
        // it could miss the message. Both outcomes reach the unhooking below.
        const Deadline deadline(timeout);
        while (::IsWindow(dialog) && !deadline.Passed()) {
            ::Sleep(static_cast<DWORD>(kPoll.count()));
        }
        if (::IsWindow(dialog)) {
            status = errors::Error("the dialog did not end within " + std::to_string(timeout.count()) + " ms");
        }
    }
    ::UnhookWindowsHookEx(hook);
    return status;
}

// ---- the desktop's URL opener ---------------------------------------------

errors::Result<UrlRecorder> UrlRecorder::Open() {
    wchar_t buf[4096];
    const DWORD n = ::GetEnvironmentVariableW(kUrlLogVariable, buf, 4096);
    // Zero means not set or empty; a value that does not fit makes the call return the size
    // needed, which is at least 4096.
    if (n == 0 || n >= 4096) {
        return errors::Fail<UrlRecorder>(
            errors::Error(Narrow(kUrlLogVariable) +
                          " is not set: run this test through CTest, which names the record file and "
                          "puts the recording xdg-open first on PATH"));
    }
    UrlRecorder r;
    r.file_ = FromBuildPath(Narrow(std::wstring_view(buf, n)));
    auto existing = ReadBytes(r.file_);
    if (existing.ok()) {
        // Earlier runs may have written to the same file, so its present size is the mark: with
        // 120 bytes there now, Invocations starts reading at offset 120.
        r.start_ = existing.value.size();
    } else if (auto err = WriteBytes(r.file_, "")) {
        return errors::Fail<UrlRecorder>(*err);
    }
    return errors::Ok(std::move(r));
}

std::vector<UrlRecorder::Invocation> UrlRecorder::Invocations() const {
    std::vector<Invocation> found;
    const auto content = ReadBytes(file_);
    if (!content.ok()) {
        return found;
    }
    std::size_t start = std::min(start_, content.value.size());
    // Takes only lines closed by a newline, so a record still being written is left for the next
    // call.
    for (std::size_t nl; (nl = content.value.find('\n', start)) != std::string::npos; start = nl + 1) {
        // "<count> <arguments>" (tests/e2e/xdg-open).
        const std::string line = content.value.substr(start, nl - start);
        const std::size_t blank = line.find(' ');
        Invocation i;
        // "2 a b" gives a count of 2 and the text "a b". A line without a blank is read as a count
        // alone, with empty text.
        i.arguments = std::atoi(line.substr(0, blank).c_str());
        i.text = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        found.push_back(std::move(i));
    }
    return found;
}

std::vector<std::string> UrlRecorder::Lines() const {
    std::vector<std::string> lines;
    for (Invocation& i : Invocations()) {
        lines.push_back(std::move(i.text));
    }
    return lines;
}

errors::Result<std::string> UrlRecorder::WaitForFirst(Duration timeout) const {
    const Deadline deadline(timeout);
    for (;;) {
        // The whole record is read anew each round, since another process appends to it.
        const auto lines = Lines();
        if (!lines.empty()) {
            return errors::Ok(lines.front());
        }
        if (deadline.Passed()) {
            return errors::Fail<std::string>(
                errors::Error("no address reached xdg-open within " + std::to_string(timeout.count()) + " ms"));
        }
        ::Sleep(static_cast<DWORD>(kPoll.count()));
    }
}

// Names the stock icon a control shows by drawing each candidate at the control's size and
// comparing it pixel by pixel with the screen. The control must therefore be uncovered and
// unscaled, or the answer is "none".
std::string StockIconShown(HWND control) {
    struct Stock {
        const char* name;
        LPCWSTR id;
    };
    const Stock stocks[] = {
        {"warning", IDI_WARNING}, {"error", IDI_ERROR}, {"information", IDI_INFORMATION}, {"question", IDI_QUESTION}};
    RECT r{};
    ::GetWindowRect(control, &r);
    // The box may not have painted yet when it becomes visible.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto shown = CaptureScreen(r);
        std::vector<std::string> matches;
        for (const Stock& s : stocks) {
            // The top left pixel serves as the background colour, which relies on the icon being
            // transparent in that corner.
            if (!shown.empty() &&
                RenderIcon(::LoadIconW(nullptr, s.id), r.right - r.left, r.bottom - r.top, shown.front()) == shown) {
                matches.push_back(s.name);
            }
        }
        // No match or several at once decide nothing, so the screen is captured again. After 100
        // rounds with 50 ms pauses, at least five seconds, it gives up.
        if (matches.size() == 1) {
            return matches.front();
        }
        ::Sleep(50);
    }
    return "none";
}

}  // namespace e2e
