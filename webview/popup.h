// Loomstead pop-up windows: the top-level windows, owned by the main window,
// in which the app's own pop-ups (a sign-in window, say) open. Each has a
// class of its own, the app icon and the product name as its title, and hosts
// one browser control (pkg/edge/popuphost). The window constructor enables
// them; the main window closes them all when it closes.
#pragma once

#include "pkg/edge/chromium.h"

namespace webview {

inline constexpr wchar_t kPopupWindowClass[] = L"LoomsteadPopup";

// From here on the main host's pop-up requests (and those of every pop-up)
// open in pop-up windows owned by the main host's window, set up with `debug`
// as the main view's context-menu and developer-tools switch.
void EnablePopups(edge::Chromium* main, bool debug);

// Closes every pop-up window: its control first, then the window.
void ClosePopups();

LRESULT CALLBACK popupwndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace webview
