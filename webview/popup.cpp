#include "webview/popup.h"

#include <algorithm>
#include <vector>

#include "internal/errors/ignore.h"
#include "internal/log/log.h"
#include "internal/w32/structs.h"
#include "internal/w32/wide.h"
#include "features/popuphost.h"
#include "webview/screen.h"
#include "webview/windowclass.h"

namespace webview {

namespace {

edge::Chromium* gMain = nullptr;
// Set while the main window closes them all: they close at once, unasked.
bool gClosingAll = false;
PopupLook gLook;
bool gDebug = false;

// The open pop-up windows, oldest first.
std::vector<HWND>& Popups() {
    static std::vector<HWND> popups;
    return popups;
}

HINSTANCE Instance() {
    HMODULE instance = nullptr;
    w32::GetModuleHandleExW(0, nullptr, &instance);  // the executable itself; cannot fail
    return instance;
}

void RegisterPopupClass(HINSTANCE instance, std::uint64_t icon) {
    static const bool registered = [instance, icon] {
        RegisterShellWindowClass(instance, kPopupWindowClass, popupwndproc, icon);
        return true;
    }();
    errors::IgnoreResult(registered, "a class that cannot be registered shows up as a window that cannot be made");
}

// The window rectangle for the page's features, or cascaded from the owner:
// the sizes and the position the page gives are CSS pixels, at the DPI of the
// owner's monitor, where the pop-up opens; its frame is the one of the
// pop-up's style at that DPI, and it lies inside that monitor's work area.
// A size below the usable minimum is raised to it first, in CSS pixels, so
// that it scales like the rest: a page cannot open a window the user cannot
// see or read.
Box Placement(const PopupFeatures& requested, HWND owner, int cascade) {
    PopupFeatures features = requested;
    features.width = AtLeastUsable(features.width, kPopupMinClientWidth);
    features.height = AtLeastUsable(features.height, kPopupMinClientHeight);
    const MonitorFacts monitor = MonitorOfWindow(owner);
    w32::Rect ownerWindow{};
    w32::GetWindowRect(owner, &ownerWindow);
    return PlacePopup(features, FrameMargins(PopupWindow::kStyle, PopupWindow::kExStyle, monitor.dpi), monitor.work,
                      ToBox(ownerWindow), cascade, monitor.dpi);
}

// Whether one more pop-up may open, with `open` of them open now; the first
// refusal of a burst is logged.
bool BelowCap(std::size_t open) {
    static edge::PopupCap cap;
    switch (cap.OnRequest(open)) {
    case edge::PopupCap::Verdict::Open: return true;
    case edge::PopupCap::Verdict::RefuseAndLog:
        logger::Printf(edge::kPopupsCappedFormat, static_cast<unsigned>(edge::PopupCap::kMaxOpen));
        return false;
    case edge::PopupCap::Verdict::Refuse: return false;
    }
    return false;
}

bool OpenPopup(edge::PopupRequest& request) {
    if (gMain == nullptr || gMain->hwnd == nullptr || !BelowCap(Popups().size())) {
        return false;
    }
    PopupWindow* popup = PopupWindow::Create(gLook, gMain->hwnd, request.features, static_cast<int>(Popups().size()));
    if (popup == nullptr) {
        return false;
    }
    edge::PopupContext main{gMain->environment.get(), gMain->Grants(), gMain->PermissionOrigin, gMain->Dispatch, gMain};
    auto* host =
        new edge::PopupHost(std::move(main), popup->hwnd, std::move(request), gDebug);  // the window's reference
    popup->Attach(host);
    host->SetBackground(SystemBackground());
    if (!host->Start()) {
        w32::DestroyWindow(popup->hwnd);  // the request was settled with nothing opened
    }
    return true;
}

}  // namespace

PopupWindow* PopupWindow::Create(const PopupLook& look, HWND owner, const PopupFeatures& features, int cascade) {
    const HINSTANCE instance = Instance();
    RegisterPopupClass(instance, look.icon);
    const Box place = Placement(features, owner, cascade);
    // Refused (and logged) at a NUL, as the main window's title is.
    const std::wstring title = w32::WideArg(look.title, "window title").value_or(std::wstring());
    auto* popup = new PopupWindow();
    // Hidden until its control is ready: a pop-up whose control fails never shows.
    const HWND hwnd = popup->CreateTopLevel(kExStyle, kPopupWindowClass, title.c_str(), kStyle, place, owner, instance);
    if (hwnd == nullptr) {
        // A window refused after WM_NCCREATE has had its WM_NCDESTROY, which
        // leaves a record that was never made whole to its maker.
        delete popup;
        return nullptr;
    }
    popup->made_ = true;
    Popups().push_back(hwnd);
    return popup;
}

void PopupWindow::Attach(edge::PopupHost* host) { host_ = host; }

void PopupWindow::FitControl() {
    if (host_ != nullptr) {
        host_->Resize();
    }
}

void PopupWindow::ShowControl(bool visible) {
    if (host_ != nullptr) {
        host_->SetVisible(visible);
    }
}

void PopupWindow::ControlWindowMoved() {
    if (host_ != nullptr) {
        host_->NotifyParentWindowPositionChanged();
    }
}

void PopupWindow::BackgroundChanged(shell::Colour colour) {
    if (host_ != nullptr) {
        host_->SetBackground(colour);
    }
}

void PopupWindow::FocusControl() {
    if (host_ != nullptr) {
        host_->Focus();
    }
}

LRESULT PopupWindow::OnMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CLOSE: onClose(); return 0;
    case kClosePopupControl: onOwnerClosing(); return 0;
    case WM_DESTROY: onDestroy(); return 0;
    case WM_NCDESTROY: {
        // The last message the window gets: its record goes with it.
        const LRESULT result = w32::DefWindowProcW(h, msg, wp, lp);
        toplevel::Forget(h);
        if (made_) {
            delete this;
        }
        return result;
    }
    default: return w32::DefWindowProcW(h, msg, wp, lp);
    }
}

void PopupWindow::onClose() {
    // A pop-up's own close asks its page first, as the main window's does.
    if (host_ != nullptr && !gClosingAll && !host_->AllowClose()) {
        return;
    }
    if (host_ != nullptr) {
        host_->Close();  // the control goes before its window
    }
    w32::DestroyWindow(hwnd);
}

void PopupWindow::onOwnerClosing() {
    if (host_ != nullptr) {
        host_->Close();  // the control goes before its window, as at a user's close
    }
    std::vector<HWND>& popups = Popups();
    popups.erase(std::remove(popups.begin(), popups.end(), hwnd), popups.end());
    // The window itself is left to the end of the process, which follows the
    // owner's close: taken off the owner, so that the owner's DestroyWindow
    // does not destroy it first. Destroying a shown window hides it, and
    // Wine's X11 driver waits up to two seconds at each hide for a window
    // manager to withdraw the window: on a screen without one (a bare X
    // server) a hundred pop-ups held the end up for more than three minutes.
    w32::SetWindowLongPtrW(hwnd, GWLP_HWNDPARENT, 0);
}

void PopupWindow::onDestroy() {
    edge::PopupHost* host = host_;
    host_ = nullptr;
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

void EnablePopups(edge::Chromium* main, const PopupLook& look, bool debug) {
    gMain = main;
    gLook = look;
    gDebug = debug;
    edge::SetPopupOpener(&OpenPopup);
}

void ClosePopups() {
    // A copy: each close takes its window off the list.
    const std::vector<HWND> open = Popups();
    gClosingAll = true;
    for (HWND hwnd : open) {
        errors::IgnoreResult(popupwndproc(hwnd, kClosePopupControl, 0, 0), "through the boundary, as a user's close");
    }
    gClosingAll = false;
}

LRESULT CALLBACK popupwndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return TopLevelWindow<PopupWindow>::Procedure(hwnd, msg, wp, lp);
}

}  // namespace webview
