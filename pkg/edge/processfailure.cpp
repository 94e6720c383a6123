#include "pkg/edge/processfailure.h"

#include <cstdlib>
#include <string>

#include "internal/errors/ignore.h"
#include "internal/log/log.h"
#include "internal/w32/childprocess.h"
#include "internal/w32/structs.h"
#include "internal/product/product.h"
#include "pkg/edge/corewebview2.h"

namespace edge {

namespace {

// A view that will not reload fails again, and that failure is handled.
constexpr char kReloadRefused[] = "a view that will not reload fails again, and is handled then";

std::function<void()>& BeforeRestart() {
    static std::function<void()> hook;
    return hook;
}

int Ask(HWND owner, std::string_view text) {
    const std::wstring caption = w32::WideArg(shell::ProductName, "box caption").value_or(std::wstring());
    const std::wstring body = w32::WideArg(text, "box text").value_or(std::wstring());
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
    return w32::StartDetachedProcess(path, L"\"" + path + L"\"");
}

[[noreturn]] void BrowserExited(HWND owner) {
    logger::Printf("%s", kBrowserExitedText);
    if (Ask(owner, kBrowserStoppedText) != IDYES) {
        logger::FailFast();  // pinned: e2e ProcessFailure.BrowserExitAnsweredNoEndsWithOne
    }
    if (BeforeRestart()) {
        BeforeRestart()();
    }
    // Before the new instance starts writing to the same log.
    logger::Flush();
    if (!StartNewInstance()) {
        // Not pinned by a test: the suite has no way to make the restart fail.
        logger::FailFast(kRestartFailedFormat, static_cast<unsigned long>(::GetLastError()));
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
    errors::IgnoreResult(args->vtbl->get_ProcessFailedKind.Call(args, &kind), "an unread kind stays a page's failure");
    switch (failures.OnFailure(kind, ::GetTickCount64())) {
    case ProcessFailureAction::Reload:
        logger::Printf(kRenderFailedFormat, kind);
        errors::IgnoreResult(view->vtbl->Reload.Call(view), kReloadRefused);
        return;
    case ProcessFailureAction::AskToReload:
        logger::Printf(kRenderFailedAgainFormat, kind);
        if (Ask(owner, kPageFailedAgainText) == IDYES) {
            errors::IgnoreResult(view->vtbl->Reload.Call(view), kReloadRefused);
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
