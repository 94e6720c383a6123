#include "webview/webview.h"

#include <exception>
#include <optional>
#include <utility>

#include "internal/log/log.h"
#include "internal/scope/scopeexit.h"
#include "internal/w32/owned.h"
#include "internal/w32/runend.h"
#include "internal/w32/wide.h"
#include "pkg/edge/chromium.h"
#include "features/processfailure.h"
#include "webview/bridgetext.h"
#include "webview/frame.h"
#include "webview/placement.h"
#include "webview/popup.h"
#include "webview/screen.h"
#include "webview/windowclass.h"

namespace webview {

webview* getWindowContext(HWND hwnd) { return webview::FromHandle(hwnd); }

Opened NewWithOptions(const ViewOptions& options) {
    edge::Chromium* chromium = edge::NewChromium();
    auto* w = new webview(options.Autofocus, chromium);  // kept for the whole run
    chromium->MessageCallback = [w](std::string_view message) { w->msgcb(message); };
    chromium->Dispatch = [w](std::function<void()> work) { w->Dispatch(std::move(work)); };
    chromium->DataPath = options.DataPath;
    chromium->PermissionOrigin = options.PermissionOrigin;
    chromium->SetPermission(edge::COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ,
                            edge::COREWEBVIEW2_PERMISSION_STATE_ALLOW);
    // Pop-ups (webview/popup.cpp) carry the main window's title and icon.
    EnablePopups(chromium, PopupLook{options.Frame.Title, options.Frame.Icon}, options.Debug);
    w->mainthread = w32::GetCurrentThreadId();
    w->placementKey = kPlacementKey;  // the shell's window opens where the user left it
    // A restart after the browser process died opens the new window where
    // this one is now.
    edge::AddBeforeRestart([w] {
        if (w32::IsWindow(w->hwnd)) {
            SavePlacement(w->placementKey, w->hwnd);
        }
    });
    if (!w->CreateWithOptions(options.Frame)) {
        return Opened{nullptr, w->endedWhileStarting};
    }
    // A start that ends here has not navigated: the runtime's version line,
    // which waits for the first navigation, comes before the reason.
    auto settings = chromium->GetSettings();
    if (!settings.ok()) {
        chromium->TellRuntimeVersion();
        logger::LogAndEndProcess("%s", settings.err->Text().c_str());  // pinned: e2e RunEnding, SettingsCannotBeTaken
    }
    // The settings object is a reference of its own, given back once both
    // settings are made, as the pop-ups' is.
    const auto owned = w32::ComRef<edge::ICoreWebView2Settings>::Attach(settings.value);
    if (auto err = chromium->PutAreDefaultContextMenusEnabled(owned.get(), options.Debug)) {
        chromium->TellRuntimeVersion();
        logger::LogAndEndProcess("%s", err->Text().c_str());  // pinned: e2e RunEnding, ContextMenusSettingFails
    }
    if (auto err = chromium->PutAreDevToolsEnabled(owned.get(), options.Debug)) {
        chromium->TellRuntimeVersion();
        logger::LogAndEndProcess("%s", err->Text().c_str());  // pinned: e2e RunEnding, DevToolsSettingFails
    }
    return Opened{w, std::nullopt};
}

bool webview::CreateWithOptions(const FrameOptions& frame) {
    HMODULE instance = nullptr;
    w32::GetModuleHandleExW(0, nullptr, &instance);  // the executable itself; cannot fail

    // Before the control covers it (and behind the missing-runtime box) the
    // client area is painted in the window colour, under the arrow.
    RegisterShellWindowClass(instance, kWindowClass, wndproc, frame.Icon);

    constexpr DWORD style = WS_OVERLAPPEDWINDOW;
    const std::optional<Placement> restored =
        placementKey.empty()
            ? std::nullopt
            : LoadPlacement(placementKey, style, 0,
                            Extent{static_cast<std::int32_t>(frame.Width), static_cast<std::int32_t>(frame.Height)});

    // The frame is given in pixels at 96 DPI. At the first start it is scaled
    // to the primary monitor's DPI and centred in its work area, shrunk first
    // if it does not fit there.
    Box box;
    if (restored) {
        box = restored->normal;
    } else {
        const MonitorFacts primary = PrimaryMonitor();
        const Extent size{static_cast<std::int32_t>(frame.Width), static_cast<std::int32_t>(frame.Height)};
        if (frame.Centered) {
            box = CentredFrame(size, primary.dpi, primary.work);
        } else {
            const Extent scaled =
                ShrinkToFit({ScaleForDpi(size.width, primary.dpi), ScaleForDpi(size.height, primary.dpi)},
                            {primary.work.Width(), primary.work.Height()});
            box = Box{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT + scaled.width, CW_USEDEFAULT + scaled.height};
        }
    }

    // A title that cannot be passed is refused (and logged): the window has none.
    const std::wstring title = w32::WideArg(frame.Title, "window title").value_or(std::wstring());
    hwnd = CreateTopLevel(0, kWindowClass, title.c_str(), style, box, nullptr, instance);
    w32::SetRunWindow(hwnd);  // the run's ends that follow an answer close this window
    {
        locks::Hold hold(m);
        wake = hwnd;
    }

    if (restored) {
        ApplyPlacement(hwnd, *restored);
        placementRestored = true;
    } else {
        w32::ShowWindow(hwnd, SW_SHOW);
    }
    w32::UpdateWindow(hwnd);
    w32::SetFocus(hwnd);

    // In place before the environment is made, for the control's first frame.
    browser->SetBackground(SystemBackground());
    const Embedding embedding = browser->Embed(hwnd);
    if (embedding.outcome != Embedding::Outcome::Embedded) {
        if (embedding.outcome == Embedding::Outcome::RunEnded) {
            endedWhileStarting = embedding.exitCode;
        }
        return false;
    }
    // Every document of the main view gets the page call bridge; registered
    // here, before the launch sequence's first navigation.
    browser->Init(kBridgeScript);
    embedded = true;
    browser->Resize();
    return true;
}

namespace {

// The last resort of the queue's exception boundary: even the log line may
// fail, and then nothing is left to tell it with. The queue runs the replies
// to page calls, whose exception texts may quote what the page sent: capped
// like any page text.
void LogQueuedFailure(const char* what) noexcept {
    try {
        logger::Printf(kQueuedWorkFailedFormat, logger::PageText(what).c_str());
    } catch (...) {
    }
}

}  // namespace

LRESULT CALLBACK wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return TopLevelWindow<webview>::Procedure(hwnd, msg, wp, lp);
}

LRESULT webview::OnMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == w32::EndRunMessage() && msg != 0) {
        // An end the user's answer or a restart asked for: a close like any
        // other, whose quit message carries the code.
        // The shell's own end: the page is not asked.
        exitCode = static_cast<int>(wp);
        return closeNow(h);
    }
    switch (msg) {
    case WM_DESTROY: return onDestroy();
    case WM_CLOSE: return onClose(h);
    case WM_QUERYENDSESSION: return onQueryEndSession();
    case WM_ENDSESSION: return onEndSession(h, wp);
    case WM_GETMINMAXINFO: {
        auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
        if (maxsz.x > 0 && maxsz.y > 0) {
            mmi->ptMaxSize = maxsz;
            mmi->ptMaxTrackSize = maxsz;
        }
        if (minsz.x > 0 && minsz.y > 0) {
            mmi->ptMinTrackSize = minsz;
        }
        return 0;
    }
    case WM_NCLBUTTONDOWN: return onNcLButtonDown(h, wp, lp);
    case WM_COPYDATA: return onCopyData(h, lp);
    case WM_APP: runQueue(); return 0;
    default: return w32::DefWindowProcW(h, msg, wp, lp);
    }
}

LRESULT webview::onDestroy() {
    // Destroyed without WM_CLOSE first: the control still closes before its
    // window goes (nothing when onClose closed it).
    browser->Close();
    // Wake-ups posted to the window go with it. Work still queued, and work
    // queued from now on, wakes the thread instead, ahead of the quit message.
    bool pending = false;
    {
        locks::Hold hold(m);
        wake = nullptr;
        pending = !dispatchq.empty();
    }
    if (pending) {
        w32::PostThreadMessageW(mainthread, WM_APP, 0, 0);
    }
    w32::PostQuitMessage(exitCode);
    return 0;
}

LRESULT webview::onNcLButtonDown(HWND h, WPARAM wp, LPARAM lp) {
    // The window takes the focus while the button is down, so that a drag or
    // a resize by the frame works; the default procedure returns when the
    // click or the drag is over, and the page gets the keyboard back.
    ncButtonDown = true;  // the WM_SETFOCUS that SetFocus sends must leave the focus here
    LRESULT result = 0;
    {
        const scope::ScopeExit clear([this] { ncButtonDown = false; });
        w32::SetFocus(hwnd);
        result = w32::DefWindowProcW(h, WM_NCLBUTTONDOWN, wp, lp);
    }
    if (embedded && autofocus && w32::IsWindow(hwnd) && w32::GetFocus() == hwnd) {
        browser->Focus();
    }
    return result;
}

LRESULT webview::onClose(HWND h) {
    // A close at the user's hand asks the page first; the window gets
    // WM_CLOSE again once the page let it go.
    if (!browser->AllowClose()) {
        return 0;
    }
    return closeNow(h);
}

LRESULT webview::closeNow(HWND h) {
    ClosePopups();  // pop-ups: webview/popup.cpp
    if (!placementKey.empty()) {
        SavePlacement(placementKey, h);
    }
    // Microsoft's order: the controller closes before its window is destroyed.
    browser->Close();
    w32::DestroyWindow(h);
    return 0;
}

LRESULT webview::onQueryEndSession() {
    // Windows ends the runtime's processes as the session ends: the browser
    // exit that follows is no reason to offer a restart and hold it up.
    edge::SetSessionEnding(true);
    return TRUE;
}

LRESULT webview::onEndSession(HWND h, WPARAM wp) {
    if (wp == FALSE) {
        // The end was called off. The runtime's processes were ended all the
        // same: a browser exit held back meanwhile is offered now, once this
        // message has been answered.
        edge::SetSessionEnding(false);
        Dispatch([] { edge::OfferHeldBackRestart(); });
        return 0;
    }
    // The session ends without WM_CLOSE: this is the last word the window
    // gets. It closes as at the user's hand (the placement saved), quietly,
    // and at once: nothing may hold up the end of the session.
    return closeNow(h);
}

void webview::runQueue() {
    std::vector<std::function<void()>> queued;
    {
        locks::Hold hold(m);
        queued.swap(dispatchq);
    }
    for (auto& f : queued) {
        // Each queued function is an entry from the loop: one that throws is
        // logged and the rest still run.
        try {
            f();
        } catch (const std::exception& e) {
            LogQueuedFailure(e.what());
        } catch (...) {
            LogQueuedFailure(kUnknownException);
        }
    }
}

int webview::Run() {
    w32::Msg msg{};
    for (;;) {
        if (w32::GetMessageW(&msg, nullptr, 0, 0) == -1) {
            // A broken queue would hand back the previous message for ever.
            return exitCode;
        }
        if (msg.message == WM_APP && msg.hwnd == nullptr) {
            // A wake-up posted to the thread before the window existed.
            runQueue();
        } else if (msg.message == WM_QUIT) {
            return static_cast<int>(msg.wParam);
        }
        const HWND root = w32::GetAncestor(msg.hwnd, GA_ROOT);
        if (w32::IsDialogMessageW(root, &msg)) {
            continue;
        }
        w32::TranslateMessage(&msg);
        w32::DispatchMessageW(&msg);
    }
}

void webview::Dispatch(std::function<void()> f) {
    HWND target = nullptr;
    {
        locks::Hold hold(m);
        dispatchq.push_back(std::move(f));
        target = wake;
    }
    if (target != nullptr) {
        w32::PostMessageW(target, WM_APP, 0, 0);
    } else {
        w32::PostThreadMessageW(mainthread, WM_APP, 0, 0);
    }
}

void webview::Destroy() { w32::PostMessageW(hwnd, WM_CLOSE, 0, 0); }

void webview::SetSize(std::int64_t width, std::int64_t height, Hint /*hint: only 0 is used*/) {
    const LONG_PTR style = w32::GetWindowLongPtrW(hwnd, GWL_STYLE);
    w32::SetWindowLongPtrW(hwnd, GWL_STYLE, style | WS_THICKFRAME | WS_MAXIMIZEBOX);

    // A window opened where the user left it keeps that size and place.
    if (!placementRestored) {
        // The client size is in pixels at 96 DPI; the frame around it is the
        // one of the window's real style at the window's DPI. The top-left
        // corner stays unless the frame would then leave the work area; a
        // frame too large for it has its client area shrunk, aspect kept.
        const auto realStyle = static_cast<DWORD>(w32::GetWindowLongPtrW(hwnd, GWL_STYLE));
        const auto exStyle = static_cast<DWORD>(w32::GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
        const std::uint32_t dpi = WindowDpi(hwnd);
        w32::Rect current{};
        w32::GetWindowRect(hwnd, &current);
        const Box box =
            ClientSizedFrame(ToBox(current), {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)}, dpi,
                             FrameMargins(realStyle, exStyle, dpi), MonitorOfWindow(hwnd).work);
        w32::SetWindowPos(hwnd, nullptr, box.left, box.top, box.Width(), box.Height(),
                          SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    browser->Resize();
}

void webview::Navigate(std::string_view url) {
    if (!linkWhileStarting.empty()) {
        // A link handed over while the control started is newer than the
        // address the launch asks for.
        const std::string link = std::exchange(linkWhileStarting, std::string());
        browser->Navigate(link);
        return;
    }
    browser->Navigate(url);
}

void webview::AfterFirstNavigation(std::function<void()> work) { browser->AfterFirstNavigation(std::move(work)); }

void webview::Eval(std::string_view script) { browser->Eval(script); }

}  // namespace webview
