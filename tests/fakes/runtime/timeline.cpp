#include "timeline.h"

#include <windows.h>

#include <vector>

#include "log.h"
#include "moments.h"
#include "navigations.h"
#include "objects.h"
#include "session.h"
#include "frame_navigation.h"
#include "windowactions.h"

namespace runtime_double {
namespace {

// Posts the next step, and with it every following step marked after=together,
// so that they sit in the queue as consecutive messages.
void postGroup(Session& s) {
    const std::vector<Step>& steps = s.scenario.steps;
    do {
        PostMessageW(s.window, kDeliverStepMessage, s.nextStep, 0);
        Note("step-posted", "index=" + UnsignedDecimal(s.nextStep) + " line=" + Decimal(steps[s.nextStep].line));
        s.groupEnd = s.nextStep;
        ++s.nextStep;
    } while (s.nextStep < steps.size() && steps[s.nextStep].trigger == Trigger::Together);
}

void armNext(Session& s) {
    if (s.nextStep >= s.scenario.steps.size()) return;
    const Step& step = s.scenario.steps[s.nextStep];
    switch (step.trigger) {
    case Trigger::Navigate:
        if (s.navigated)
            postGroup(s);
        else
            s.waitingForNavigate = true;
        return;
    case Trigger::NewWindows:
        if (s.newWindowSettled == s.newWindowRequests)
            postGroup(s);
        else
            s.waitingForNewWindows = true;
        return;
    case Trigger::Delay: SetTimer(s.window, kStepTimer, static_cast<UINT>(step.delayMs), nullptr); return;
    case Trigger::Ready:
    case Trigger::Previous:
    case Trigger::Together: postGroup(s); return;
    }
}

// Calls every registered handler of `kind` with the sender and the arguments, in
// registration order, then drops the double's own reference on the arguments.
void raise(Session& s, Handler kind, ComObject* sender, ComObject* args, const Action& a, const char* event) {
    Note("event", std::string("kind=") + event + " line=" + Decimal(a.line) + " args=" + PointerValue(args));
    // Handlers hear only the object they were registered on; a closed
    // controller's view raises nothing any more.
    std::vector<Registration> targets;
    for (const Registration& r : s.registrations)
        if (r.kind == kind && r.active && r.source == sender) targets.push_back(r);
    if (targets.empty()) Note("no-handler", std::string("event=") + event);
    for (const Registration& r : targets)
        InvokeHandler(s, kind, r.handler, "sender", PointerValue(sender), reinterpret_cast<std::uintptr_t>(sender),
                      "args", PointerValue(args), reinterpret_cast<std::uintptr_t>(args));
    if (args != nullptr) InterlockedDecrement(&args->refs);
}

// The view an action names (view=<n>), or null with an error line.
WebView* targetView(Session& s, const Action& a) {
    if (a.view < s.views.size()) return s.views[a.view];
    Error("timeline", "line " + std::to_string(a.line) + ": no view " + std::to_string(a.view));
    return nullptr;
}

// ---- new windows, window close requests and process failures ----

void raiseNewWindow(Session& s, const Action& a) {
    WebView* sender = targetView(s, a);
    if (sender == nullptr) return;
    NewWindowArgs* args = NewNewWindowArgs(s, a, sender);
    ++s.newWindowRequests;
    raise(s, Handler::NewWindowRequested, &sender->com, &args->com, a, "new-window");
    args->invoking = false;
    // Without a deferral the outcome is what the handlers left; with one, it
    // waits for Complete unless that came inside Invoke already.
    if (args->deferral == nullptr || args->deferral->completed) SettleNewWindow(s, *args);
}

// Failures of the processes every view shares (the GPU process, a utility
// process) are raised to every control of the environment; the others to the
// view whose process it was.
bool sharedProcess(std::uint32_t kind) { return kind == 4 || kind == 6; }

void raiseProcessFailedOnce(Session& s, const Action& a) {
    if (a.processFailedKind == 0) {
        // The browser process is gone: every object of the environment is dead,
        // and every view that was still open hears of it.
        s.browserDead = true;
        Note("browser-exited");
    }
    if (a.processFailedKind == 0 || sharedProcess(a.processFailedKind)) {
        for (WebView* v : s.views) {
            if (v->controller != nullptr && v->controller->closed) continue;
            raise(s, Handler::ProcessFailed, &v->com, &NewProcessFailedArgs(s, a)->com, a, "process-failed");
        }
        return;
    }
    WebView* view = targetView(s, a);
    if (view == nullptr) return;
    raise(s, Handler::ProcessFailed, &view->com, &NewProcessFailedArgs(s, a)->com, a, "process-failed");
}

void raiseProcessFailed(Session& s, const Action& a) {
    raiseProcessFailedOnce(s, a);
    if (a.repeat > 1 && !s.browserDead) {
        // As the runtime repeats an unresponsive renderer's report while it stays so.
        const std::size_t index = s.repeats.size();
        s.repeats.push_back(Repeat{&a, a.repeat - 1});
        SetTimer(s.window, kRepeatTimerBase + index, static_cast<UINT>(a.everyMs), nullptr);
    }
}

// The user signs out or the system shuts down: Windows asks the shell's
// window, the runtime's processes are ended around that question (so the
// browser process exits for every view), then the session ends.
void endSession(Session& s, const Action& a) {
    HWND shell = s.controller != nullptr ? s.controller->parent : nullptr;
    if (shell == nullptr || !IsWindow(shell)) {
        Error("window", "line " + std::to_string(a.line) + ": no window of the shell");
        return;
    }
    constexpr LPARAM kLogoff = static_cast<LPARAM>(0x80000000);  // ENDSESSION_LOGOFF
    const LRESULT mayEnd = SendMessageW(shell, WM_QUERYENDSESSION, 0, kLogoff);
    Note("query-end-session", "hwnd=" + PointerValue(shell) + " answer=" + Decimal(mayEnd));
    Action exited = a;
    exited.kind = ActionKind::ProcessFailed;
    exited.processFailedKind = 0;
    exited.repeat = 1;
    exited.reason = -1;
    auto* kept = new Action(exited);  // the event arguments point at it
    raiseProcessFailedOnce(s, *kept);
    if (a.waitMs > 0) {
        // Windows waits for every program's answer before it ends the session
        // (or hears that one refused): meanwhile the shell's loop runs on.
        Action wait;
        wait.line = a.line;
        wait.ms = a.waitMs;
        MSG msg{};
        const DWORD start = GetTickCount();
        Note("end-session-wait", "ms=" + Decimal(a.waitMs));
        while (GetTickCount() - start < static_cast<DWORD>(a.waitMs)) {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    PostQuitMessage(static_cast<int>(msg.wParam));
                    break;
                }
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (msg.message == WM_QUIT) break;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    }
    // Another program, or the user, may call the shutdown off after every
    // program said yes: the runtime's processes are gone all the same
    // (feedback tracker issues 3700 and 3620).
    const bool ending = mayEnd != 0 && !a.cancelEnd;
    if (IsWindow(shell)) {
        SendMessageW(shell, WM_ENDSESSION, ending ? TRUE : FALSE, kLogoff);
        Note("end-session", "hwnd=" + PointerValue(shell) + " ending=" + Decimal(ending ? 1 : 0) +
                                " window=" + Decimal(IsWindow(shell) ? 1 : 0));
    }
}

// A loop like the ones Windows runs while the user drags the window or a menu
// or message box is open: it takes every message of the thread and dispatches
// it, for `a.ms` milliseconds. A message posted to the thread without a window
// is dispatched to no one. The steps after this one are armed as it begins,
// so that their events arrive while it runs. Yields true when it armed them.
bool runModalLoop(Session& s, const Action& a, std::size_t index) {
    Note("modal-begin", "line=" + Decimal(a.line) + " ms=" + Decimal(a.ms));
    bool armed = false;
    if (index == s.groupEnd) {
        armNext(s);
        armed = true;
    }
    const DWORD start = GetTickCount();
    unsigned long long dispatched = 0;
    unsigned long long lost = 0;
    while (GetTickCount() - start < static_cast<DWORD>(a.ms)) {
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // A modal loop hands the quit message on and ends.
                PostQuitMessage(static_cast<int>(msg.wParam));
                Note("modal-end", "line=" + Decimal(a.line) + " dispatched=" + UnsignedDecimal(dispatched) +
                                      " lost=" + UnsignedDecimal(lost) + " quit=1");
                return armed;
            }
            if (msg.hwnd == nullptr) ++lost;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            ++dispatched;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    Note("modal-end", "line=" + Decimal(a.line) + " dispatched=" + UnsignedDecimal(dispatched) +
                          " lost=" + UnsignedDecimal(lost) + " quit=0");
    return armed;
}

// Yields true when the action armed the following steps itself.
bool runAction(Session& s, const Action& a, std::size_t index) {
    if (a.kind == ActionKind::Close) {
        CloseShellWindow(s, "timeline");
        return false;
    }
    switch (a.kind) {
    case ActionKind::NewWindow: raiseNewWindow(s, a); return false;
    case ActionKind::WindowCloseRequest:
        if (WebView* v = targetView(s, a))
            raise(s, Handler::WindowCloseRequested, &v->com, nullptr, a, "window-close-request");
        return false;
    case ActionKind::ProcessFailed: raiseProcessFailed(s, a); return false;
    case ActionKind::EndSession: endSession(s, a); return false;
    case ActionKind::NewBrowserVersion: RaiseNewBrowserVersion(s, a); return false;
    default: break;
    }
    if (s.view == nullptr || s.controller == nullptr) {
        Error("timeline", "line " + std::to_string(a.line) + ": no view to raise the event on");
        return false;
    }
    if (a.kind == ActionKind::ModalLoop) return runModalLoop(s, a, index);
    if (IsWindowAction(a.kind)) {
        RunWindowAction(s, a);
        return false;
    }
    WebView* target = targetView(s, a);
    if (target == nullptr) return false;
    ComObject* view = &target->com;
    switch (a.kind) {
    case ActionKind::BeforeUnload: InstallBeforeUnload(s, *target, a); break;
    case ActionKind::Post:
        // The document that posts: the one shown, also while a navigation
        // waits for its commit.
        Note("post", "view=" + UnsignedDecimal(target->index) + " document=" + UnsignedDecimal(target->document) +
                         " line=" + Decimal(a.line));
        raise(s, Handler::WebMessageReceived, view, &NewWebMessageArgs(s, a, target->source)->com, a, "post");
        break;
    case ActionKind::Permission:
        raise(s, Handler::PermissionRequested, view, &NewPermissionArgs(s, a)->com, a, "permission");
        break;
    case ActionKind::Resource:
        // The runtime raises the event only for requests that a filter of the
        // view lets through; without one the handler is never called.
        if (!FilterMatches(*target, Wide(a.uri), a.context)) {
            Note("no-filter",
                 "event=resource line=" + Decimal(a.line) + " uri=" + Quote(Wide(a.uri).c_str(), a.uri.size()));
            break;
        }
        raise(s, Handler::WebResourceRequested, view, &NewResourceArgs(s, a)->com, a, "resource");
        break;
    case ActionKind::PageNavigation: StartPageNavigation(s, *target, a); break;
    case ActionKind::FrameNavigation: RunFrameNavigation(s, *target, a); break;
    case ActionKind::NavigationCompleted:
        raise(s, Handler::NavigationCompleted, view, &NewNavigationArgs(s, a)->com, a, "navigation-completed");
        break;
    case ActionKind::Accelerator:
        raise(s, Handler::AcceleratorKeyPressed, &target->controller->com, &NewAcceleratorArgs(s, a)->com, a,
              "accelerator");
        break;
    case ActionKind::Close: break;
    default: break;
    }
    return false;
}

}  // namespace

void StartTimeline(Session& s) {
    s.ready = true;
    armNext(s);
}

void RunStep(Session& s, std::size_t index) {
    if (index >= s.scenario.steps.size()) return;
    Note("step-begin", "index=" + UnsignedDecimal(index));
    bool armed = false;
    for (const Action& a : s.scenario.steps[index].actions) armed = runAction(s, a, index) || armed;
    Note("step-end", "index=" + UnsignedDecimal(index));
    if (index == s.groupEnd && !armed) armNext(s);
}

void StepTimerFired(Session& s) {
    KillTimer(s.window, kStepTimer);
    if (s.nextStep < s.scenario.steps.size()) postGroup(s);
}

void NoteNewWindowSettled(Session& s) {
    if (s.waitingForNewWindows && s.newWindowSettled == s.newWindowRequests) {
        s.waitingForNewWindows = false;
        postGroup(s);
    }
}

void NoteNavigate(Session& s) {
    s.navigated = true;
    if (s.waitingForNavigate) {
        s.waitingForNavigate = false;
        postGroup(s);
    }
}

void RaiseNavigationCompleted(Session& s, WebView& view, const Action& a) {
    raise(s, Handler::NavigationCompleted, &view.com, &NewNavigationArgs(s, a)->com, a, "navigation-completed");
}

void RaiseNavigationStarting(Session& s, WebView& view, NavigationStartingArgs* args) {
    Action a;
    a.line = 0;
    raise(s, Handler::NavigationStarting, &view.com, &args->com, a, "navigation-starting");
}

void RaiseEvent(Session& s, Handler kind, ComObject* sender, ComObject* args, int line, const char* event) {
    Action a;
    a.line = line;
    raise(s, kind, sender, args, a, event);
}

void RaiseFrameNavigationStarting(Session& s, WebView& view, NavigationStartingArgs* args, const Action& a) {
    raise(s, Handler::FrameNavigationStarting, &view.com, &args->com, a, "frame-navigation-starting");
}

void RepeatDue(Session& s, std::size_t index) {
    if (index >= s.repeats.size() || s.repeats[index].left <= 0 || s.browserDead) return;
    Repeat& r = s.repeats[index];
    --r.left;
    const Action& a = *r.action;
    const bool more = r.left > 0;
    raiseProcessFailedOnce(s, a);
    if (more && !s.browserDead) SetTimer(s.window, kRepeatTimerBase + index, static_cast<UINT>(a.everyMs), nullptr);
}

}  // namespace runtime_double
