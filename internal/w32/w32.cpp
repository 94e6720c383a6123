/*
 * Defines the table through which the shell calls Windows, and the loading and binding behind it.
 * The first call of a Proc entry goes to BindProc, which takes the module from Library::Handle,
 * looks the function up by its export name and leaves the entry to keep the pointer. Entries of
 * one library share its cached module handle. A required library or function that is missing ends
 * the process with a log line, while an OptionalProc goes through TryHandle and yields null.
 */
#include "internal/w32/w32.h"

#include "internal/log/log.h"

namespace w32 {

// Threads that arrive together may each load the library. That does no harm: the system gives them
// the same module handle, so the later store writes the same value, and the extra reference does
// not matter because the module is never freed.
HMODULE Library::Handle() {
    HMODULE h = handle_.load(std::memory_order_acquire);
    if (h == nullptr) {
        // The flag limits the search to the system folder; without it the default search order
        // could find a DLL of the same name elsewhere.
        h = ::LoadLibraryExW(name_, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        // GetLastError is read as an argument of the log call, before the logger can make calls of
        // its own that change the code.
        if (h == nullptr) {
            // Not pinned by a test: a system without its own libraries cannot be staged under Wine.
            logger::LogAndEndProcess("cannot load system library %ls: error %lu", name_, ::GetLastError());
        }
        handle_.store(h, std::memory_order_release);
    }
    return h;
}

// A failed load is not stored, so the next call tries again. An OptionalProc does not use that
// chance: it keeps its first answer, missing included, until Reset.
HMODULE Library::TryHandle() {
    HMODULE h = handle_.load(std::memory_order_acquire);
    if (h == nullptr) {
        h = ::LoadLibraryExW(name_, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (h != nullptr) {
            handle_.store(h, std::memory_order_release);
        }
    }
    return h;
}

// Needs a library that must exist, since Handle ends the process before the lookup when it cannot
// load. Nothing is cached here; Proc::Get stores the result, and two threads binding the same
// entry at once store the same address.
FARPROC BindProc(Library& library, const char* name) {
    FARPROC p = ::GetProcAddress(library.Handle(), name);
    if (p == nullptr) {
        // Not pinned by a test: calling through null is the only alternative.
        logger::LogAndEndProcess("%ls has no function %s", library.Name(), name);
    }
    return p;
}

// Constant arguments and constexpr constructors let the libraries and entries be initialised at
// compile time, so an initialiser of a static object in another source file can already call
// through the table. Nothing is loaded until then.
Library user32{L"user32"};
Library kernel32{L"kernel32"};
Library ole32{L"ole32"};

// The type and the export name are given separately, and the compiler does not compare them: a
// wrong name that user32 does export would be called with the wrong signature. Keep the two in
// step when adding an entry, and declare it in w32.h as well.
Proc<decltype(::LoadImageW)> LoadImageW{user32, "LoadImageW"};
Proc<decltype(::GetSystemMetrics)> GetSystemMetrics{user32, "GetSystemMetrics"};
Proc<decltype(::RegisterClassExW)> RegisterClassExW{user32, "RegisterClassExW"};
Proc<decltype(::CreateWindowExW)> CreateWindowExW{user32, "CreateWindowExW"};
Proc<decltype(::ShowWindow)> ShowWindow{user32, "ShowWindow"};
Proc<decltype(::UpdateWindow)> UpdateWindow{user32, "UpdateWindow"};
Proc<decltype(::SetFocus)> SetFocus{user32, "SetFocus"};
Proc<decltype(::DefWindowProcW)> DefWindowProcW{user32, "DefWindowProcW"};
Proc<decltype(::DestroyWindow)> DestroyWindow{user32, "DestroyWindow"};
Proc<decltype(::PostQuitMessage)> PostQuitMessage{user32, "PostQuitMessage"};
Proc<decltype(::GetMessageW)> GetMessageW{user32, "GetMessageW"};
Proc<decltype(::TranslateMessage)> TranslateMessage{user32, "TranslateMessage"};
Proc<decltype(::DispatchMessageW)> DispatchMessageW{user32, "DispatchMessageW"};
Proc<decltype(::GetAncestor)> GetAncestor{user32, "GetAncestor"};
Proc<decltype(::IsDialogMessageW)> IsDialogMessageW{user32, "IsDialogMessage"};
Proc<decltype(::PostMessageW)> PostMessageW{user32, "PostMessageW"};
Proc<decltype(::RegisterWindowMessageW)> RegisterWindowMessageW{user32, "RegisterWindowMessageW"};
Proc<decltype(::PostThreadMessageW)> PostThreadMessageW{user32, "PostThreadMessageW"};
Proc<decltype(::GetWindowLongPtrW)> GetWindowLongPtrW{user32, "GetWindowLongPtrW"};
Proc<decltype(::SetWindowLongPtrW)> SetWindowLongPtrW{user32, "SetWindowLongPtrW"};
Proc<decltype(::AdjustWindowRect)> AdjustWindowRect{user32, "AdjustWindowRect"};
Proc<decltype(::SetWindowPos)> SetWindowPos{user32, "SetWindowPos"};
Proc<decltype(::GetClientRect)> GetClientRect{user32, "GetClientRect"};
Proc<decltype(::MessageBoxW)> MessageBoxW{user32, "MessageBoxW"};
Proc<decltype(::GetCurrentThreadId)> GetCurrentThreadId{kernel32, "GetCurrentThreadId"};
Proc<decltype(::GetModuleHandleExW)> GetModuleHandleExW{kernel32, "GetModuleHandleExW"};
Proc<FormatMessageWFunc> FormatMessageW{kernel32, "FormatMessageW"};
Proc<decltype(::CoInitializeEx)> CoInitializeEx{ole32, "CoInitializeEx"};
// CoTaskMemText gives its text back through this entry, so a test that replaces it also changes
// what those destructors call.
Proc<decltype(::CoTaskMemFree)> CoTaskMemFree{ole32, "CoTaskMemFree"};
// user32: the single instance
Proc<decltype(::FindWindowW)> FindWindowW{user32, "FindWindowW"};
Proc<decltype(::FindWindowExW)> FindWindowExW{user32, "FindWindowExW"};
Proc<decltype(::GetWindowThreadProcessId)> GetWindowThreadProcessId{user32, "GetWindowThreadProcessId"};
Proc<decltype(::IsIconic)> IsIconic{user32, "IsIconic"};
Proc<decltype(::SetForegroundWindow)> SetForegroundWindow{user32, "SetForegroundWindow"};
// user32: the browser host's start-failure box and offline page retries
Proc<decltype(::IsWindow)> IsWindow{user32, "IsWindow"};
Proc<decltype(::SetTimer)> SetTimer{user32, "SetTimer"};
Proc<decltype(::KillTimer)> KillTimer{user32, "KillTimer"};
// user32: the offline page's window property
Proc<decltype(::SetPropW)> SetPropW{user32, "SetPropW"};
Proc<decltype(::GetPropW)> GetPropW{user32, "GetPropW"};
Proc<decltype(::RemovePropW)> RemovePropW{user32, "RemovePropW"};

// ---- window: size, placement, focus and class (DPI and work-area aware) ----
Library shcore{L"shcore"};
// In this table only optional entries use shcore and comctl32, so a system without one of them
// loses a feature and does not end the process. A Proc on either would change that.
Library comctl32{L"comctl32"};
Proc<decltype(::LoadCursorW)> LoadCursorW{user32, "LoadCursorW"};
Proc<decltype(::MonitorFromPoint)> MonitorFromPoint{user32, "MonitorFromPoint"};
Proc<decltype(::MonitorFromRect)> MonitorFromRect{user32, "MonitorFromRect"};
Proc<decltype(::MonitorFromWindow)> MonitorFromWindow{user32, "MonitorFromWindow"};
Proc<decltype(::GetMonitorInfoW)> GetMonitorInfoW{user32, "GetMonitorInfoW"};
Proc<decltype(::AdjustWindowRectEx)> AdjustWindowRectEx{user32, "AdjustWindowRectEx"};
Proc<decltype(::GetWindowRect)> GetWindowRect{user32, "GetWindowRect"};
Proc<decltype(::GetWindowPlacement)> GetWindowPlacement{user32, "GetWindowPlacement"};
Proc<decltype(::SetWindowPlacement)> SetWindowPlacement{user32, "SetWindowPlacement"};
Proc<decltype(::GetFocus)> GetFocus{user32, "GetFocus"};
// An optional entry has no call operator: the caller takes the pointer with Get and tests it for
// null. These three look in user32, which is present anyway, so it is the function lookup that can
// come back empty.
OptionalProc<decltype(::GetDpiForWindow)> GetDpiForWindow{user32, "GetDpiForWindow"};
OptionalProc<decltype(::AdjustWindowRectExForDpi)> AdjustWindowRectExForDpi{user32, "AdjustWindowRectExForDpi"};
OptionalProc<decltype(::GetSystemMetricsForDpi)> GetSystemMetricsForDpi{user32, "GetSystemMetricsForDpi"};
OptionalProc<GetDpiForMonitorFunc> GetDpiForMonitor{shcore, "GetDpiForMonitor"};
OptionalProc<TaskDialogIndirectFunc> TaskDialogIndirect{comctl32, "TaskDialogIndirect"};
OptionalProc<RegisterApplicationRestartFunc> RegisterApplicationRestart{kernel32, "RegisterApplicationRestart"};

// ---- links ----
Library shell32{L"shell32"};
Proc<decltype(::GetCommandLineW)> GetCommandLineW{kernel32, "GetCommandLineW"};
Proc<decltype(::CommandLineToArgvW)> CommandLineToArgvW{shell32, "CommandLineToArgvW"};
// The argument list from CommandLineToArgvW is a single block, texts included, and is freed with
// one call of this.
Proc<decltype(::LocalFree)> LocalFree{kernel32, "LocalFree"};
Proc<decltype(::SendMessageTimeoutW)> SendMessageTimeoutW{user32, "SendMessageTimeoutW"};
Proc<decltype(::AllowSetForegroundWindow)> AllowSetForegroundWindow{user32, "AllowSetForegroundWindow"};

// ---- the window's background ----
Library gdi32{L"gdi32"};
Proc<decltype(::CreateSolidBrush)> CreateSolidBrush{gdi32, "CreateSolidBrush"};
Proc<decltype(::DeleteObject)> DeleteObject{gdi32, "DeleteObject"};
// FillRect draws with a gdi32 brush but is exported by user32, so it must be bound there; looked
// up in gdi32 it would end the process on its first call.
Proc<decltype(::FillRect)> FillRect{user32, "FillRect"};
Proc<decltype(::InvalidateRect)> InvalidateRect{user32, "InvalidateRect"};
// Changes this process's own environment, and so also the block that OpenURL copies and filters
// for the program it starts.
Proc<decltype(::SetEnvironmentVariableW)> SetEnvironmentVariableW{kernel32, "SetEnvironmentVariableW"};

}  // namespace w32
