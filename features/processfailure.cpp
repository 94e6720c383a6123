#include "features/processfailure.h"

#include <string>
#include <vector>

#include "internal/errors/ignore.h"
#include "internal/log/log.h"
#include "internal/w32/childprocess.h"
#include "internal/w32/runend.h"
#include "internal/w32/wide.h"
#include "internal/product/product.h"
#include "pkg/edge/corewebview2.h"

namespace edge {

namespace {

// A view that will not reload fails again, and that failure is handled.
constexpr char kReloadRefused[] = "a view that will not reload fails again, and is handled then";

std::vector<std::function<void()>>& BeforeRestart() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

bool& SessionEnding() {
    static bool ending = false;
    return ending;
}

// Yes is the default button: waiting, reloading and restarting are what
// helps, and a stray Enter never ends the program.
int Ask(HWND owner, std::string_view text) {
    const std::wstring caption = w32::WideArg(shell::ProductName, "box caption").value_or(std::wstring());
    const std::wstring body = w32::WideArg(text, "box text").value_or(std::wstring());
    // A window that has gone owns no box.
    const HWND parent = owner != nullptr && w32::IsWindow(owner) ? owner : nullptr;
    return w32::MessageBoxW(parent, body.c_str(), caption.c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON1);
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

void BrowserExited(HWND owner) {
    // Every view hears of the one exit; the first one asks, for all.
    static bool asked = false;
    if (asked) {
        return;
    }
    if (SessionEnding()) {
        // Windows ends the runtime's processes as the session ends; a box now
        // would only hold up the shutdown.
        logger::Printf("%s", kRestartNotAskedText);
        return;
    }
    asked = true;
    const int answer = Ask(owner, kBrowserStoppedText);
    if (SessionEnding()) {
        // The session began to end while the box showed (its window has
        // gone, and the box with it): no restart, and no failure either.
        logger::Printf("%s", kRestartNotAskedText);
        return;
    }
    if (answer != IDYES) {
        w32::EndRun(1);  // pinned: e2e ProcessFailure.BrowserExitAnsweredNoEndsWithOne
        return;
    }
    for (const auto& hook : BeforeRestart()) {
        hook();
    }
    // Before the new instance starts writing to the same log.
    logger::Flush();
    if (!StartNewInstance()) {
        // Not pinned by a test: the suite has no way to make the restart fail.
        logger::Printf(kRestartFailedFormat, static_cast<unsigned long>(::GetLastError()));
        w32::EndRun(1);
        return;
    }
    w32::EndRun(0);  // pinned: e2e RestartHandover
}

void Reload(ICoreWebView2* view) {
    if (view != nullptr) {
        errors::IgnoreResult(view->vtbl->Reload.Call(view), kReloadRefused);
    }
}

}  // namespace

void AddBeforeRestart(std::function<void()> hook) { BeforeRestart().push_back(std::move(hook)); }

void SetSessionEnding(bool ending) { SessionEnding() = ending; }

ProcessFailureQuestion HandleProcessFailed(ICoreWebView2* view, ICoreWebView2ProcessFailedEventArgs* args,
                                           ProcessFailureRule& rule) {
    // A kind that cannot be read is taken for a failure of the page's process:
    // the view lives on, and a reload is the least that helps.
    std::uint32_t kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    errors::IgnoreResult(args->vtbl->get_ProcessFailedKind.Call(args, &kind), "an unread kind stays a page's failure");
    switch (rule.OnFailure(kind, ::GetTickCount64())) {
    case FailureResponse::Reload:
        logger::Printf(kRenderFailedFormat, kind);
        Reload(view);
        return ProcessFailureQuestion::None;
    case FailureResponse::AskToReload:
        logger::Printf(kRenderFailedAgainFormat, kind);
        return ProcessFailureQuestion::Reload;
    case FailureResponse::AskWaitOrReload:
        logger::Printf(kUnresponsiveAskFormat, kind);
        return ProcessFailureQuestion::WaitOrReload;
    case FailureResponse::AskToRestart:
        logger::Printf("%s", kBrowserExitedText);
        return ProcessFailureQuestion::Restart;
    case FailureResponse::LogOnly: break;
    }
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        logger::Printf(kUnresponsiveOnceFormat, kind);
    } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
               kind > COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED) {
        // The page failed again while its question is still open.
        logger::Printf(kRenderFailedAgainFormat, kind);
    } else {
        logger::Printf(kProcessFailureLogFormat, kind, ProcessFailedKindName(kind).data());
    }
    return ProcessFailureQuestion::None;
}

void AskAfterProcessFailure(ProcessFailureQuestion question, ICoreWebView2* view, ProcessFailureRule& rule,
                            HWND owner) {
    switch (question) {
    case ProcessFailureQuestion::None: return;
    case ProcessFailureQuestion::Reload:
        if (view != nullptr && Ask(owner, kPageFailedAgainText) == IDYES) {
            Reload(view);
        }
        break;
    case ProcessFailureQuestion::WaitOrReload:
        if (view != nullptr && Ask(owner, kPageUnresponsiveText) == IDNO) {
            Reload(view);
        }
        break;
    case ProcessFailureQuestion::Restart: BrowserExited(owner); return;
    }
    rule.Answered();
}

}  // namespace edge
