#include "webview/webview.h"

#include <shared_mutex>
#include <unordered_map>

#include "internal/log/log.h"
#include "pkg/edge/chromium.h"
#include "webview/centre.h"
#include "webview/titlebar.h"
#include "webview/popup.h"

namespace webview {

namespace {

std::shared_mutex& contextLock() {
    static std::shared_mutex lock;
    return lock;
}

std::unordered_map<HWND, webview*>& contextTable() {
    static std::unordered_map<HWND, webview*> table;
    return table;
}

}  // namespace

webview* getWindowContext(HWND hwnd) {
    std::shared_lock<std::shared_mutex> hold(contextLock());
    const auto it = contextTable().find(hwnd);
    return it == contextTable().end() ? nullptr : it->second;
}

void setWindowContext(HWND hwnd, webview* w) {
    std::unique_lock<std::shared_mutex> hold(contextLock());
    contextTable()[hwnd] = w;
}

WebView* NewWithOptions(const ViewOptions& options) {
    edge::Chromium* chromium = edge::NewChromium();
    auto* w = new webview(options.Autofocus, chromium);  // kept for the whole run
    chromium->MessageCallback = [w](std::string_view message) { w->msgcb(message); };
    chromium->DataPath = options.DataPath;
    chromium->PermissionOrigin = options.PermissionOrigin;
    chromium->SetPermission(edge::COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, edge::COREWEBVIEW2_PERMISSION_STATE_ALLOW);
    EnablePopups(chromium, options.Debug);  // pop-ups: webview/popup.cpp
    w->mainthread = w32::GetCurrentThreadId();
    if (!w->CreateWithOptions(options.Frame)) {
        return nullptr;
    }
    auto settings = chromium->GetSettings();
    if (!settings.ok()) {
        logger::Fatalf("%s", settings.err->Text().c_str());
    }
    if (auto err = chromium->PutAreDefaultContextMenusEnabled(settings.value, options.Debug)) {
        logger::Fatalf("%s", err->Text().c_str());
    }
    if (auto err = chromium->PutAreDevToolsEnabled(settings.value, options.Debug)) {
        logger::Fatalf("%s", err->Text().c_str());
    }
    return w;
}

bool webview::CreateWithOptions(const FrameOptions& frame) {
    HMODULE instance = nullptr;
    ::GetModuleHandleExW(0, nullptr, &instance);  // the executable itself; cannot fail

    const auto icon = static_cast<HICON>(w32::LoadImageW(instance, MAKEINTRESOURCEW(frame.Icon), IMAGE_ICON, 0, 0,
                                                         LR_DEFAULTSIZE | LR_SHARED));

    w32::WndClassExW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = wndproc;
    wc.hInstance = instance;
    wc.hIcon = icon;
    wc.hIconSm = icon;
    wc.lpszClassName = kWindowClass;
    w32::RegisterClassExW(&wc);

    const std::uint64_t width = frame.Width;
    const std::uint64_t height = frame.Height;
    std::int32_t x = CW_USEDEFAULT;
    std::int32_t y = CW_USEDEFAULT;
    if (frame.Centered) {
        x = CentredCoordinate(static_cast<std::uint64_t>(w32::GetSystemMetrics(SM_CXSCREEN)), width);
        y = CentredCoordinate(static_cast<std::uint64_t>(w32::GetSystemMetrics(SM_CYSCREEN)), height);
    }

    // A title with a NUL in it is cut there rather than refused.
    const std::string title(frame.Title.c_str());
    hwnd = w32::CreateWindowExW(0, kWindowClass, w32::ToWide(title).value.c_str(), WS_OVERLAPPEDWINDOW, x, y,
                                static_cast<int>(width), static_cast<int>(height), nullptr, nullptr, instance,
                                nullptr);
    setWindowContext(hwnd, this);
    ApplySystemTitleBarTheme(hwnd);

    w32::ShowWindow(hwnd, SW_SHOW);
    w32::UpdateWindow(hwnd);
    w32::SetFocus(hwnd);

    if (!browser->Embed(hwnd)) {
        return false;
    }
    browser->Resize();
    return true;
}

LRESULT CALLBACK wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    webview* w = getWindowContext(hwnd);
    if (w == nullptr) {
        return w32::DefWindowProcW(hwnd, msg, wp, lp);
    }
    switch (msg) {
    case WM_DESTROY:
        w32::PostQuitMessage(0);
        return 0;
    case WM_MOVE:
    case WM_MOVING:
        (void)w->browser->NotifyParentWindowPositionChanged();  // nothing to do about a failure here
        return 0;
    case WM_SIZE:
        w->browser->Resize();
        return 0;
    case WM_ACTIVATE:
        if (wp != 0 && w->autofocus) {
            w->browser->Focus();
        }
        return 0;
    case WM_CLOSE:
        ClosePopups();  // pop-ups: webview/popup.cpp
        w32::DestroyWindow(hwnd);
        return 0;
    case WM_GETMINMAXINFO: {
        auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
        if (w->maxsz.x > 0 && w->maxsz.y > 0) {
            mmi->ptMaxSize = w->maxsz;
            mmi->ptMaxTrackSize = w->maxsz;
        }
        if (w->minsz.x > 0 && w->minsz.y > 0) {
            mmi->ptMinTrackSize = w->minsz;
        }
        return 0;
    }
    case WM_NCLBUTTONDOWN:
        w32::SetFocus(w->hwnd);
        return w32::DefWindowProcW(hwnd, msg, wp, lp);
    case WM_SETTINGCHANGE:
        FollowSystemThemeChange(hwnd, lp);
        return 0;
    default:
        return w32::DefWindowProcW(hwnd, msg, wp, lp);
    }
}

void webview::Run() {
    w32::Msg msg{};
    for (;;) {
        if (w32::GetMessageW(&msg, nullptr, 0, 0) == -1) {
            // A broken queue would hand back the previous message for ever.
            return;
        }
        if (msg.message == WM_APP) {
            std::vector<std::function<void()>> queued;
            {
                std::lock_guard<std::mutex> hold(m);
                queued.swap(dispatchq);
            }
            for (auto& f : queued) {
                f();
            }
        } else if (msg.message == WM_QUIT) {
            return;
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
    {
        std::lock_guard<std::mutex> hold(m);
        dispatchq.push_back(std::move(f));
    }
    w32::PostThreadMessageW(mainthread, WM_APP, 0, 0);
}

void webview::Destroy() {
    w32::PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

void webview::SetSize(std::int64_t width, std::int64_t height, Hint /*hint: only 0 is used*/) {
    const LONG_PTR style = w32::GetWindowLongPtrW(hwnd, GWL_STYLE);
    w32::SetWindowLongPtrW(hwnd, GWL_STYLE, style | WS_THICKFRAME | WS_MAXIMIZEBOX);

    w32::Rect r{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    w32::AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    w32::SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    browser->Resize();
}

void webview::Navigate(std::string_view url) {
    browser->Navigate(url);
}

void webview::Eval(std::string_view script) {
    browser->Eval(script);
}

}  // namespace webview
