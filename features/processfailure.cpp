#include "features/processfailure.h"

#include <iterator>
#include <string>
#include <vector>

#include "internal/errors/ignore.h"
#include "internal/log/format.h"
#include "internal/log/log.h"
#include "internal/w32/childprocess.h"
#include "internal/w32/runend.h"
#include "internal/w32/wide.h"
#include "internal/w32/owned.h"
#include "internal/product/product.h"
#include "pkg/edge/ICoreWebView2ProcessFailedEventArgs2.h"
#include "pkg/edge/corewebview2.h"
#include "features/unresponsive.h"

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

bool gBrowserGone = false;
// A browser exit while the session was ending: the offer waits for the end,
// owned by this window.
bool gRestartHeldBack = false;
HWND gHeldBackOwner = nullptr;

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
        // would only hold up the shutdown. Should the session go on after
        // all, the control is dead: the offer is made then.
        logger::Printf("%s", kRestartHeldBackText);
        gRestartHeldBack = true;
        gHeldBackOwner = owner;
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

bool SessionIsEnding() { return SessionEnding(); }

bool BrowserProcessGone() { return gBrowserGone; }

void OfferHeldBackRestart() {
    if (!gRestartHeldBack || SessionEnding()) {
        return;
    }
    gRestartHeldBack = false;
    logger::Printf("%s", kSessionGoesOnText);
    BrowserExited(gHeldBackOwner);
}

const char* ProcessFailedReasonName(std::uint32_t reason) {
    constexpr const char* kNames[] = {"unexpected",    "unresponsive",  "terminated",     "crashed",
                                      "launch failed", "out of memory", "profile deleted"};
    return reason < std::size(kNames) ? kNames[reason] : "a later reason";
}

namespace {

// What the later arguments tell, when the runtime has them.
struct FailureDetail {
    bool known = false;
    std::uint32_t reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
    int exitCode = 0;
};

FailureDetail ReadDetail(ICoreWebView2ProcessFailedEventArgs* args) {
    FailureDetail detail;
    void* out = nullptr;
    if (args->vtbl->QueryInterface.Call(args, &IID_ICoreWebView2ProcessFailedEventArgs2, &out).Failed() ||
        out == nullptr) {
        return detail;  // an older runtime: the kind is all there is
    }
    // Held as the base interface, whose first slots Args2's table begins with.
    const auto held = w32::ComRef<ICoreWebView2ProcessFailedEventArgs>::Attach(
        static_cast<ICoreWebView2ProcessFailedEventArgs*>(out));
    auto* args2 = static_cast<ICoreWebView2ProcessFailedEventArgs2*>(out);
    detail.known = !args2->vtbl->get_Reason.Call(args2, &detail.reason).Failed();
    errors::IgnoreResult(args2->vtbl->get_ExitCode.Call(args2, &detail.exitCode), "an unread code is logged as 0");
    w32::CoTaskMemText description;
    errors::IgnoreResult(args2->vtbl->get_ProcessDescription.Call(args2, description.Put()),
                         "an unread description is logged empty");
    w32::CoTaskMemText module;
    void* out3 = nullptr;
    if (!args->vtbl->QueryInterface.Call(args, &IID_ICoreWebView2ProcessFailedEventArgs3, &out3).Failed() &&
        out3 != nullptr) {
        const auto held3 = w32::ComRef<ICoreWebView2ProcessFailedEventArgs>::Attach(
            static_cast<ICoreWebView2ProcessFailedEventArgs*>(out3));
        auto* args3 = static_cast<ICoreWebView2ProcessFailedEventArgs2*>(out3);
        errors::IgnoreResult(args3->vtbl->get_FailureSourceModulePath.Call(args3, module.Put()),
                             "an unread module is logged empty");
    }
    logger::Printf(kProcessFailureDetailFormat, static_cast<unsigned>(detail.reason),
                   ProcessFailedReasonName(detail.reason), detail.exitCode,
                   logger::PageText(w32::Utf16PtrToString(description.get())).c_str(),
                   logger::PageText(w32::Utf16PtrToString(module.get())).c_str());
    return detail;
}

}  // namespace

ProcessFailureAsk HandleProcessFailed(ICoreWebView2* view, ICoreWebView2ProcessFailedEventArgs* args,
                                      ProcessFailureRule& rule) {
    // A kind that cannot be read is taken for a failure of the page's process:
    // the view lives on, and a reload is the least that helps.
    std::uint32_t kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    errors::IgnoreResult(args->vtbl->get_ProcessFailedKind.Call(args, &kind), "an unread kind stays a page's failure");
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        gBrowserGone = true;
    }
    const FailureDetail detail = ReadDetail(args);
    const bool launchFailed = detail.known && detail.reason == COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED;
    switch (rule.OnFailure(kind, ::GetTickCount64(), launchFailed)) {
    case FailureResponse::Reload:
        logger::Printf(kRenderFailedFormat, kind);
        Reload(view);
        return {};
    case FailureResponse::AskToReload:
        logger::Printf(kRenderFailedAgainFormat, kind);
        return {ProcessFailureQuestion::Reload};
    case FailureResponse::AskCannotStart:
        logger::Printf(kRenderCannotStartFormat, detail.exitCode);
        return {ProcessFailureQuestion::CannotStart, detail.exitCode};
    case FailureResponse::AskWaitOrReload:
        logger::Printf(kUnresponsiveAskFormat, kind);
        return {ProcessFailureQuestion::WaitOrReload};
    case FailureResponse::AskToRestart:
        logger::Printf("%s", kBrowserExitedText);
        return {ProcessFailureQuestion::Restart};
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
    return {};
}

void AskAfterProcessFailure(const ProcessFailureAsk& ask, ICoreWebView2* view, ProcessFailureRule& rule, HWND owner) {
    const ProcessFailureQuestion question = ask.question;
    if (question != ProcessFailureQuestion::None && question != ProcessFailureQuestion::Restart && SessionEnding()) {
        // A box would hold up the sign-out; the page is left as it is.
        logger::Printf("%s", kQuestionNotAskedText);
        rule.Answered();
        return;
    }
    switch (question) {
    case ProcessFailureQuestion::None: return;
    case ProcessFailureQuestion::Reload:
        if (view != nullptr && Ask(owner, kPageFailedAgainText) == IDYES) {
            Reload(view);
        }
        break;
    case ProcessFailureQuestion::WaitOrReload:
        if (view != nullptr &&
            AskWaitOrReload(w32::IsWindow(owner) ? owner : nullptr, rule) == UnresponsiveAnswer::Reload) {
            Reload(view);
        }
        break;
    case ProcessFailureQuestion::CannotStart: {
        char text[sizeof kPageCannotStartFormat + 16];
        logger::FormatTo(text, sizeof text, kPageCannotStartFormat, ask.exitCode);
        if (view != nullptr && Ask(owner, text) == IDYES) {
            Reload(view);
        }
        break;
    }
    case ProcessFailureQuestion::Restart: BrowserExited(owner); return;
    }
    rule.Answered();
}

}  // namespace edge
