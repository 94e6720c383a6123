// The single-instance lock, taken by the launch sequence and released by the
// restart path; also brings a running instance's window forward.
#include "main/instance.h"

#include <string>

#include "internal/errors/ignore.h"
#include "internal/log/log.h"
#include "internal/product/product.h"
#include "internal/w32/errortext.h"
#include "internal/w32/owned.h"
#include "internal/w32/wide.h"
#include "webview/webview.h"

namespace shell {

namespace {

// Held for the life of the process (or until a restart releases it): the
// system removes the mutex when its last handle closes.
w32::OwnedHandle instanceMutex;

// The full path of the executable `process` runs, or empty when it cannot be
// read (a process this user may not query).
std::wstring ImagePath(HANDLE process) {
    std::wstring path(1024, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!::QueryFullProcessImageNameW(process, 0, path.data(), &size)) {
        return {};
    }
    path.resize(size);
    return path;
}

// Whether `hwnd` belongs to a process that runs the executable this process
// runs: a same-user program that holds a window of the shell's class and
// title is not Loomstead, and must not be brought forward as if it were.
bool IsWindowOfThisProgram(HWND hwnd) {
    DWORD pid = 0;
    w32::GetWindowThreadProcessId(hwnd, &pid);
    if (pid == 0) {
        return false;
    }
    static const std::wstring own = ImagePath(::GetCurrentProcess());
    if (own.empty()) {
        return false;
    }
    if (pid == ::GetCurrentProcessId()) {
        return true;
    }
    w32::OwnedHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) {
        return false;
    }
    const std::wstring other = ImagePath(process.get());
    if (other.empty()) {
        return false;
    }
    // File names on Windows compare without case.
    return ::CompareStringOrdinal(own.c_str(), static_cast<int>(own.size()), other.c_str(),
                                  static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
}

// The first window of the class and title that this program's executable
// runs, or null.
HWND FindWindowOfThisProgram(const wchar_t* windowClass, const wchar_t* title) {
    for (HWND hwnd = w32::FindWindowExW(nullptr, nullptr, windowClass, title); hwnd != nullptr;
         hwnd = w32::FindWindowExW(nullptr, hwnd, windowClass, title)) {
        if (IsWindowOfThisProgram(hwnd)) {
            return hwnd;
        }
    }
    return nullptr;
}

}  // namespace

void TellAlreadyRunningWithoutWindow() {
    const auto caption = w32::WideArg(ProductName, "box caption");
    const auto text = w32::WideArg(kAlreadyRunningBoxText, "box text");
    errors::IgnoreResult(w32::MessageBoxW(nullptr, text ? text->c_str() : nullptr, caption ? caption->c_str() : nullptr,
                                          MB_OK | MB_ICONINFORMATION),
                         "the box has one answer; the start ends either way");
}

bool BringToFront(const wchar_t* windowClass, const wchar_t* title) {
    HWND hwnd = FindWindowOfThisProgram(windowClass, title);
    if (hwnd == nullptr) {
        return false;
    }
    if (w32::IsIconic(hwnd)) {
        w32::ShowWindow(hwnd, SW_RESTORE);
    }
    // May be refused when this process does not own the foreground; the
    // restored window is then at least in view and flashes on the task bar.
    w32::SetForegroundWindow(hwnd);
    return true;
}

bool AcquireInstanceLock(void (*noWindow)()) {
    if (instanceMutex) {
        return true;
    }
    const std::string product(ProductName);
    w32::OwnedHandle mutex(::CreateMutexW(nullptr, FALSE, kInstanceMutexName));
    const DWORD error = ::GetLastError();
    // Access denied means the mutex exists but belongs to an instance this
    // process may not open (one started elevated): another instance all the same.
    if (!mutex && error != ERROR_ACCESS_DENIED) {
        logger::Printf(kInstanceLockFailedFormat, w32::Utf16PtrToString(kInstanceMutexName).c_str(),
                       w32::ErrorText(error).c_str());
        return true;
    }
    if (mutex && error != ERROR_ALREADY_EXISTS) {
        instanceMutex = std::move(mutex);
        return true;
    }
    mutex.Reset();  // another instance's: this one does not keep it open

    const std::wstring title = w32::WideArg(ProductName, "window title").value_or(std::wstring());
    for (unsigned waited = 0;; waited += kFindWindowStepMilliseconds) {
        if (BringToFront(webview::kWindowClass, title.c_str())) {
            logger::Printf(kAlreadyRunningFormat, product.c_str());
            return false;
        }
        if (waited >= kFindWindowMilliseconds) {
            break;
        }
        ::Sleep(kFindWindowStepMilliseconds);
    }
    logger::Printf(kAlreadyRunningNoWindow, product.c_str());
    if (noWindow != nullptr) {
        noWindow();
    }
    return false;
}

void ReleaseInstanceLock() { instanceMutex.Reset(); }

void HandLinkOver(std::string_view link) {
    const std::wstring title = w32::WideArg(ProductName, "window title").value_or(std::wstring());
    // Only a window of this program gets the link: another program's window
    // of that class and title would learn where the user was going.
    const HWND hwnd = FindWindowOfThisProgram(webview::kWindowClass, title.c_str());
    if (hwnd == nullptr) {
        logger::Printf("%s", kLinkNoWindowText);
        return;
    }
    // This process was started by the user's click and may give the
    // foreground on: the running one then comes to the front itself.
    DWORD pid = 0;
    w32::GetWindowThreadProcessId(hwnd, &pid);
    if (pid != 0) {
        w32::AllowSetForegroundWindow(pid);
    }
    COPYDATASTRUCT data{};
    data.dwData = webview::kLinkCopyDataTag;
    data.cbData = static_cast<DWORD>(link.size());
    data.lpData = const_cast<char*>(link.data());  // only read, by the receiver's copy
    DWORD_PTR taken = FALSE;
    if (w32::SendMessageTimeoutW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                                 kHandOverMilliseconds, &taken) == 0) {
        logger::Printf(kLinkHandOverFailedFormat, w32::ErrorText(::GetLastError()).c_str());
        return;
    }
    logger::Printf("%s", taken == TRUE ? kLinkHandedOverText : kLinkNotTakenText);
}

void RegisterForUpdateRestart() {
    const auto registerRestart = w32::RegisterApplicationRestart.Get();
    if (registerRestart == nullptr) {
        logger::Printf("%s", kRestartNotOfferedText);
        return;
    }
    const HRESULT hr = registerRestart(nullptr, kRestartOnlyAfterUpdates);
    if (FAILED(hr)) {
        logger::Printf(kRestartRegistrationFailedFormat, static_cast<unsigned>(hr));
    }
}

}  // namespace shell
