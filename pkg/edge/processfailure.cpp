#include "pkg/edge/processfailure.h"

#include <cstdlib>
#include <string>

#include "internal/log/log.h"
#include "internal/w32/structs.h"
#include "internal/product/product.h"
#include "pkg/edge/corewebview2.h"

namespace edge {

namespace {

std::function<void()>& BeforeRestart() {
    static std::function<void()> hook;
    return hook;
}

int Ask(HWND owner, std::string_view text) {
    const std::wstring caption = w32::ToWide(shell::ProductName).value;
    const std::wstring body = w32::ToWide(text).value;
    return w32::MessageBoxW(owner, body.c_str(), caption.c_str(), MB_YESNO | MB_ICONWARNING);
}

// The executable of this process, started again with no arguments (the shell
// takes none), this process's environment and current folder.
bool StartNewInstance() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            return false;
        }
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    std::wstring commandLine = L"\"" + path + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        return false;
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return true;
}

[[noreturn]] void BrowserExited(HWND owner) {
    logger::Printf("%s", kBrowserExitedText);
    if (Ask(owner, kBrowserStoppedText) != IDYES) {
        std::exit(1);
    }
    if (BeforeRestart()) {
        BeforeRestart()();
    }
    if (!StartNewInstance()) {
        logger::Fatalf(kRestartFailedFormat, static_cast<unsigned long>(::GetLastError()));
    }
    std::exit(0);
}

}  // namespace

void SetBeforeRestart(std::function<void()> hook) { BeforeRestart() = std::move(hook); }

void HandleProcessFailed(ICoreWebView2* view, ICoreWebView2ProcessFailedEventArgs* args, RenderFailures& failures,
                         HWND owner) {
    // A kind that cannot be read is taken for a failure of the page's process:
    // the view lives on, and a reload is the least that helps.
    std::uint32_t kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    args->vtbl->get_ProcessFailedKind.Call(args, &kind);
    switch (failures.OnFailure(kind, ::GetTickCount64())) {
    case ProcessFailureAction::Reload:
        logger::Printf(kRenderFailedFormat, kind);
        view->vtbl->Reload.Call(view);
        return;
    case ProcessFailureAction::AskToReload:
        logger::Printf(kRenderFailedAgainFormat, kind);
        if (Ask(owner, kPageFailedAgainText) == IDYES) {
            view->vtbl->Reload.Call(view);
        }
        return;
    case ProcessFailureAction::AskToRestart: {
        // Every view hears of the one exit; the first one asks, for all.
        static bool asked = false;
        if (asked) {
            return;
        }
        asked = true;
        BrowserExited(owner);
    }
    }
}

}  // namespace edge
