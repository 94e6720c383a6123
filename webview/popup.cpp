#include "webview/popup.h"

#include <vector>

#include "internal/w32/structs.h"
#include "main/launchtext.h"
#include "pkg/edge/popuphost.h"
#include "webview/popupplace.h"
#include "webview/screen.h"
#include "webview/windowclass.h"

namespace webview {

namespace {

edge::Chromium* gMain = nullptr;
bool gDebug = false;

// The open pop-up windows, oldest first.
std::vector<HWND>& Popups() {
    static std::vector<HWND> popups;
    return popups;
}

edge::PopupHost* HostOf(HWND hwnd) {
    return reinterpret_cast<edge::PopupHost*>(w32::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

HINSTANCE Instance() {
    HMODULE instance = nullptr;
    ::GetModuleHandleExW(0, nullptr, &instance);  // the executable itself; cannot fail
    return instance;
}

void RegisterPopupClass(HINSTANCE instance) {
    static const bool registered = [instance] {
        RegisterShellWindowClass(instance, kPopupWindowClass, popupwndproc, shell::kIconGroup);
        return true;
    }();
    errors::IgnoreResult(registered, "a class that cannot be registered shows up as a window that cannot be made");
}

// The window rectangle for the request: its features, or cascaded from the
// main window, inside the work area of the main window's screen.
Box Placement(const edge::PopupRequest& request, HWND owner, DWORD style) {
    RECT frame{0, 0, 0, 0};
    w32::AdjustWindowRect(&frame, style, FALSE);
    RECT mainWindow{0, 0, 0, 0};
    ::GetWindowRect(owner, &mainWindow);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT work{0, 0, w32::GetSystemMetrics(SM_CXSCREEN), w32::GetSystemMetrics(SM_CYSCREEN)};
    if (::GetMonitorInfoW(::MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        work = monitor.rcWork;
    }
    const PopupFeatures& features = request.features;
    const Margins insets{-frame.left, -frame.top, frame.right, frame.bottom};
    return PlacePopup(features, insets, ToBox(work), ToBox(mainWindow), static_cast<int>(Popups().size()));
}

bool OpenPopup(edge::PopupRequest& request) {
    if (gMain == nullptr || gMain->hwnd == nullptr) {
        return false;
    }
    const HINSTANCE instance = Instance();
    RegisterPopupClass(instance);
    constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
    const Box place = Placement(request, gMain->hwnd, kStyle);
    const std::wstring title = w32::WideArg(shell::ProductName, "window title").value_or(std::wstring());
    // Hidden until its control is ready: a pop-up whose control fails never shows.
    const HWND hwnd = w32::CreateWindowExW(0, kPopupWindowClass, title.c_str(), kStyle, place.left, place.top,
                                           place.right - place.left, place.bottom - place.top, gMain->hwnd, nullptr,
                                           instance, nullptr);
    if (hwnd == nullptr) {
        return false;
    }
    auto* host = new edge::PopupHost(*gMain, hwnd, std::move(request), gDebug);  // the window's reference
    w32::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
    Popups().push_back(hwnd);
    if (!host->Start()) {
        w32::DestroyWindow(hwnd);  // the request was settled with nothing opened
    }
    return true;
}

// ---- one function per message ----

void onSize(HWND hwnd) {
    if (edge::PopupHost* host = HostOf(hwnd)) {
        host->Resize();
    }
}

void onMove(HWND hwnd) {
    if (edge::PopupHost* host = HostOf(hwnd)) {
        host->NotifyParentWindowPositionChanged();
    }
}

void onActivate(HWND hwnd, WPARAM wp) {
    if (LOWORD(wp) == WA_INACTIVE) {
        return;
    }
    if (edge::PopupHost* host = HostOf(hwnd)) {
        host->Focus();
    }
}

void onClose(HWND hwnd) {
    if (edge::PopupHost* host = HostOf(hwnd)) {
        host->Close();  // the control goes before its window
    }
    w32::DestroyWindow(hwnd);
}

void onDestroy(HWND hwnd) {
    edge::PopupHost* host = HostOf(hwnd);
    w32::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    std::vector<HWND>& popups = Popups();
    for (auto it = popups.begin(); it != popups.end(); ++it) {
        if (*it == hwnd) {
            popups.erase(it);
            break;
        }
    }
    if (host != nullptr) {
        host->Close();    // closed already unless the window went another way (its owner's end)
        host->Release();  // the window's reference
    }
}

}  // namespace

void EnablePopups(edge::Chromium* main, bool debug) {
    gMain = main;
    gDebug = debug;
    edge::SetPopupOpener(&OpenPopup);
}

void ClosePopups() {
    // A copy: each close takes its window off the list.
    const std::vector<HWND> open = Popups();
    for (HWND hwnd : open) {
        onClose(hwnd);
    }
}

LRESULT CALLBACK popupwndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_SIZE: onSize(hwnd); return 0;
    case WM_MOVE:
    case WM_MOVING: onMove(hwnd); return 0;
    case WM_ACTIVATE: onActivate(hwnd, wp); return 0;
    case WM_CLOSE: onClose(hwnd); return 0;
    case WM_DESTROY: onDestroy(hwnd); return 0;
    default: return w32::DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace webview
