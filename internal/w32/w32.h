// The Windows function table: every user32 and ole32 function that the window
// and the browser host call goes through here, and every kernel32 one but
// those named below. Each entry binds itself by name on its first call, from a
// library loaded out of the Windows system folder only, so a same-named DLL in
// the current folder or on PATH is never picked up. Tests replace single
// entries to stand in for what Wine cannot give them (a screen of a given
// size, a message box answer).
//
// The window and the browser host call these directly, through the
// executable's import table (kernel32 and advapi32 are known DLLs, which
// Windows maps from the system folder only):
// - SetLastError and GetLastError, just before and after each WebView2 call
//   (pkg/edge/comproc.h): an entry binding itself on its first call may set
//   the very code they clear and read;
// - LoadLibraryExW and GetProcAddress, with which this table binds its entries
//   and webview/titlebar.cpp binds dwmapi's DwmSetWindowAttribute;
// - GetTickCount64, the clock of the rules of new windows, process failures and
//   an unresponsive page (features/) and of the log's limits on a page's lines
//   (given to the logger in main/startlog.cpp), and GetModuleFileNameW (the
//   restart's program path);
// - advapi32's registry functions: the saved placement (webview/placement.cpp)
//   and the title bar's theme (webview/titlebar.cpp);
// - the slim reader/writer lock's functions (internal/lock/lock_win.cpp), and
//   with them the condition variable's (main/staticguard.cpp, the guards of
//   local statics) and fiber-local storage with its one-time initialisation
//   and the process heap (main/ehglobals.cpp, each thread's exception
//   records): this table's own binding logs when it fails, and the log takes
//   a lock and uses local statics, so none of them can wait for a binding.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <atomic>
#include <type_traits>
#include <utility>

// commctrl.h's task dialog record (the shell's own name for it is below).
struct _TASKDIALOGCONFIG;

namespace w32 {

// A system library, loaded on first use from the system folder and kept.
class Library {
public:
    explicit constexpr Library(const wchar_t* name) : name_(name) {}
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    HMODULE Handle();
    // The library, or null when the system has none of that name (a library
    // of newer Windows); asked again on every call until it loads.
    HMODULE TryHandle();
    const wchar_t* Name() const { return name_; }

private:
    const wchar_t* name_;
    std::atomic<HMODULE> handle_{nullptr};
};

FARPROC BindProc(Library& library, const char* name);

// One table entry: a function of type F, found by name in its library when
// first called. A missing function is a broken system; the process ends with
// a log line rather than calling through null.
template <class F>
class Proc {
    static_assert(std::is_function_v<F>);

public:
    using Pointer = F*;

    constexpr Proc(Library& library, const char* name) : library_(library), name_(name) {}
    Proc(const Proc&) = delete;
    Proc& operator=(const Proc&) = delete;

    template <class... Args>
    decltype(auto) operator()(Args&&... args) {
        return Get()(std::forward<Args>(args)...);
    }

    Pointer Get() {
        Pointer p = fn_.load(std::memory_order_acquire);
        if (p == nullptr) {
            p = reinterpret_cast<Pointer>(reinterpret_cast<void (*)()>(BindProc(library_, name_)));
            fn_.store(p, std::memory_order_release);
        }
        return p;
    }

    // Test seam: replaces the bound function; Reset() binds afresh on next call.
    void Set(Pointer p) { fn_.store(p, std::memory_order_release); }
    void Reset() { fn_.store(nullptr, std::memory_order_release); }

    const char* Name() const { return name_; }

private:
    Library& library_;
    const char* name_;
    std::atomic<Pointer> fn_{nullptr};
};

// An entry for a function of newer Windows that the shell can do without: it
// binds by name on first use like Proc, but a library or function the system
// lacks yields null instead of ending the process, and the caller takes its
// fallback. The answer, found or missing, is kept after the first look.
template <class F>
class OptionalProc {
    static_assert(std::is_function_v<F>);

public:
    using Pointer = F*;

    constexpr OptionalProc(Library& library, const char* name) : library_(library), name_(name) {}
    OptionalProc(const OptionalProc&) = delete;
    OptionalProc& operator=(const OptionalProc&) = delete;

    // The function, or null when this system does not have it.
    Pointer Get() {
        if (state_.load(std::memory_order_acquire) == kUnbound) {
            Pointer p = nullptr;
            if (HMODULE h = library_.TryHandle()) {
                p = reinterpret_cast<Pointer>(reinterpret_cast<void (*)()>(::GetProcAddress(h, name_)));
            }
            fn_.store(p, std::memory_order_relaxed);
            state_.store(kBound, std::memory_order_release);
        }
        return fn_.load(std::memory_order_relaxed);
    }

    // Test seam: Set(nullptr) makes the function missing; Reset() looks afresh.
    void Set(Pointer p) {
        fn_.store(p, std::memory_order_relaxed);
        state_.store(kBound, std::memory_order_release);
    }
    void Reset() { state_.store(kUnbound, std::memory_order_release); }

    const char* Name() const { return name_; }

private:
    static constexpr int kUnbound = 0;
    static constexpr int kBound = 1;
    Library& library_;
    const char* name_;
    std::atomic<int> state_{kUnbound};
    std::atomic<Pointer> fn_{nullptr};
};

extern Library user32;
extern Library kernel32;
extern Library ole32;

// user32: window creation
extern Proc<decltype(::LoadImageW)> LoadImageW;
extern Proc<decltype(::GetSystemMetrics)> GetSystemMetrics;
extern Proc<decltype(::RegisterClassExW)> RegisterClassExW;
extern Proc<decltype(::CreateWindowExW)> CreateWindowExW;
extern Proc<decltype(::ShowWindow)> ShowWindow;
extern Proc<decltype(::UpdateWindow)> UpdateWindow;
extern Proc<decltype(::SetFocus)> SetFocus;
// user32: window procedure
extern Proc<decltype(::DefWindowProcW)> DefWindowProcW;
extern Proc<decltype(::DestroyWindow)> DestroyWindow;
extern Proc<decltype(::PostQuitMessage)> PostQuitMessage;
// user32: message loops
extern Proc<decltype(::GetMessageW)> GetMessageW;
extern Proc<decltype(::TranslateMessage)> TranslateMessage;
extern Proc<decltype(::DispatchMessageW)> DispatchMessageW;
extern Proc<decltype(::GetAncestor)> GetAncestor;
// Bound by the export name "IsDialogMessage", which user32 keeps beside the
// A and W forms; the variable cannot carry that name because windows.h
// defines it as a macro.
extern Proc<decltype(::IsDialogMessageW)> IsDialogMessageW;
extern Proc<decltype(::PostMessageW)> PostMessageW;
extern Proc<decltype(::RegisterWindowMessageW)> RegisterWindowMessageW;
extern Proc<decltype(::PostThreadMessageW)> PostThreadMessageW;
// user32: sizing
extern Proc<decltype(::GetWindowLongPtrW)> GetWindowLongPtrW;
extern Proc<decltype(::SetWindowLongPtrW)> SetWindowLongPtrW;
extern Proc<decltype(::AdjustWindowRect)> AdjustWindowRect;
extern Proc<decltype(::SetWindowPos)> SetWindowPos;
extern Proc<decltype(::GetClientRect)> GetClientRect;
// user32: the missing-runtime prompt
extern Proc<decltype(::MessageBoxW)> MessageBoxW;
// kernel32
extern Proc<decltype(::GetCurrentThreadId)> GetCurrentThreadId;
extern Proc<decltype(::GetModuleHandleExW)> GetModuleHandleExW;
// Spelled out, with the va_list* argument as a plain pointer: the compiler's
// va_list type carries attributes that a template argument would drop. The
// shell always passes null there (it asks for no inserts).
using FormatMessageWFunc = DWORD WINAPI(DWORD, LPCVOID, DWORD, DWORD, LPWSTR, DWORD, void*);
extern Proc<FormatMessageWFunc> FormatMessageW;
// ole32
extern Proc<decltype(::CoInitializeEx)> CoInitializeEx;
extern Proc<decltype(::CoTaskMemFree)> CoTaskMemFree;
// user32: the single instance (a second start brings the first one's window forward)
extern Proc<decltype(::FindWindowW)> FindWindowW;
extern Proc<decltype(::FindWindowExW)> FindWindowExW;
extern Proc<decltype(::GetWindowThreadProcessId)> GetWindowThreadProcessId;
extern Proc<decltype(::IsIconic)> IsIconic;
extern Proc<decltype(::SetForegroundWindow)> SetForegroundWindow;
// user32: the browser host's start-failure box and offline page retries
extern Proc<decltype(::IsWindow)> IsWindow;
extern Proc<decltype(::SetTimer)> SetTimer;
extern Proc<decltype(::KillTimer)> KillTimer;
// user32: the window property that leads the offline page's timer to its component
extern Proc<decltype(::SetPropW)> SetPropW;
extern Proc<decltype(::GetPropW)> GetPropW;
extern Proc<decltype(::RemovePropW)> RemovePropW;

// ---- window: size, placement, focus and class (DPI and work-area aware) ----
extern Library shcore;
extern Proc<decltype(::LoadCursorW)> LoadCursorW;
extern Proc<decltype(::MonitorFromPoint)> MonitorFromPoint;
extern Proc<decltype(::MonitorFromRect)> MonitorFromRect;
extern Proc<decltype(::MonitorFromWindow)> MonitorFromWindow;
extern Proc<decltype(::GetMonitorInfoW)> GetMonitorInfoW;
extern Proc<decltype(::AdjustWindowRectEx)> AdjustWindowRectEx;
extern Proc<decltype(::GetWindowRect)> GetWindowRect;
extern Proc<decltype(::GetWindowPlacement)> GetWindowPlacement;
extern Proc<decltype(::SetWindowPlacement)> SetWindowPlacement;
extern Proc<decltype(::GetFocus)> GetFocus;
// Windows 10 1607 and later (user32), Windows 8.1 and later (shcore): where
// they are missing the window keeps 96 DPI sizes and the plain frame rule.
extern OptionalProc<decltype(::GetDpiForWindow)> GetDpiForWindow;
extern OptionalProc<decltype(::AdjustWindowRectExForDpi)> AdjustWindowRectExForDpi;
extern OptionalProc<decltype(::GetSystemMetricsForDpi)> GetSystemMetricsForDpi;
using GetDpiForMonitorFunc = HRESULT WINAPI(HMONITOR, int, UINT*, UINT*);  // shellscalingapi.h is not needed
extern OptionalProc<GetDpiForMonitorFunc> GetDpiForMonitor;

// ---- the session: Windows starts the shell again after an update's restart ----
// kernel32 of Windows Vista and later; bound at run time like the rest, and
// done without where it is missing.
using RegisterApplicationRestartFunc = HRESULT WINAPI(PCWSTR commandLine, DWORD flags);
extern OptionalProc<RegisterApplicationRestartFunc> RegisterApplicationRestart;

// ---- questions with buttons named for what they do ----
// comctl32 version 6 (the manifest asks for it): where it is missing the
// caller asks with a message box instead. commctrl.h declares the record.
using TaskDialogIndirectFunc = HRESULT WINAPI(const ::_TASKDIALOGCONFIG* config, int* button, int* radioButton,
                                              BOOL* verificationChecked);
extern OptionalProc<TaskDialogIndirectFunc> TaskDialogIndirect;

// ---- links: the command line, and a link handed to the running shell ----
extern Library shell32;
extern Proc<decltype(::GetCommandLineW)> GetCommandLineW;
extern Proc<decltype(::CommandLineToArgvW)> CommandLineToArgvW;
extern Proc<decltype(::LocalFree)> LocalFree;
extern Proc<decltype(::SendMessageTimeoutW)> SendMessageTimeoutW;
extern Proc<decltype(::AllowSetForegroundWindow)> AllowSetForegroundWindow;

// ---- the window's background in the system's light or dark colours ----
extern Library gdi32;
extern Proc<decltype(::CreateSolidBrush)> CreateSolidBrush;
extern Proc<decltype(::DeleteObject)> DeleteObject;
extern Proc<decltype(::FillRect)> FillRect;
extern Proc<decltype(::InvalidateRect)> InvalidateRect;
extern Proc<decltype(::SetEnvironmentVariableW)> SetEnvironmentVariableW;

}  // namespace w32
