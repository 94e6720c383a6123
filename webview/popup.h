// Loomstead pop-up windows: the top-level windows, owned by the main window,
// in which the app's own pop-ups (a sign-in window, say) open. Each has a
// class of its own, the main window's icon and title, and hosts one browser
// control (features/popuphost). The window constructor enables them; the main
// window closes them all when it closes.
#pragma once

#include <cstdint>
#include <string>

#include "pkg/edge/chromium.h"
#include "webview/popupplace.h"
#include "webview/toplevel.h"

namespace edge {
class PopupHost;
}

namespace webview {

inline constexpr wchar_t kPopupWindowClass[] = L"LoomsteadPopup";

// What a pop-up takes from the main window: its title (cut at a NUL, as the
// main window's is) and the executable's icon group it shows.
struct PopupLook {
    std::string title;
    std::uint64_t icon = 0;
};

// The record of one pop-up window. Made with its window and freed with it
// (WM_NCDESTROY); it holds the window's reference on its browser control host.
class PopupWindow final : public TopLevelWindow<PopupWindow> {
public:
    static constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
    static constexpr DWORD kExStyle = 0;

    // A hidden pop-up window owned by `owner`, placed for `features` on the
    // owner's monitor (`cascade` counts the pop-ups already open); null when
    // Windows refuses to make it. It shows once its control is ready.
    static PopupWindow* Create(const PopupLook& look, HWND owner, const PopupFeatures& features, int cascade);

    // Gives the window its control host; the window keeps the reference it is
    // handed and gives it back when it goes.
    void Attach(edge::PopupHost* host);

private:
    friend class TopLevelWindow<PopupWindow>;
    PopupWindow() = default;
    ~PopupWindow() = default;

    // What the control does when the window changes (TopLevelWindow); nothing
    // while there is no host.
    void FitControl();
    void ShowControl(bool visible);
    void ControlWindowMoved();
    void FocusControl();
    void BackgroundChanged(shell::Colour colour);
    bool FocusFollowsActivation() const { return true; }
    bool FocusFollowsWindowFocus() const { return true; }

    LRESULT OnMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp);
    void onClose();
    void onOwnerClosing();
    void onDestroy();

    edge::PopupHost* host_ = nullptr;
    bool made_ = false;  // CreateWindowExW returned the window: from then on it owns the record
};

// From here on the main host's pop-up requests (and those of every pop-up)
// open in pop-up windows owned by the main host's window, with `look`, set up
// with `debug` as the main view's context-menu and developer-tools switch.
void EnablePopups(edge::Chromium* main, const PopupLook& look, bool debug);

// The main window is closing, and the process ends with it: every pop-up's
// control is closed, and its window left to the end of the process (see
// PopupWindow::onOwnerClosing).
void ClosePopups();

// The message ClosePopups sends each pop-up window.
inline constexpr UINT kClosePopupControl = WM_APP + 0x50;

// The pop-up windows' class procedure: TopLevelWindow<PopupWindow>::Procedure.
LRESULT CALLBACK popupwndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace webview
