// The window's title bar in the system's colours: dark when the user chose the
// dark app mode. Every top-level window (toplevel.h) asks for it once it is
// created (only the dark one: a window starts light) and on WM_SETTINGCHANGE.
#pragma once

#include "internal/w32/w32.h"
#include "rules/background.h"

namespace webview {

inline constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr wchar_t kAppsUseLightThemeValue[] = L"AppsUseLightTheme";
// The WM_SETTINGCHANGE area named when the app mode or accent colours change.
inline constexpr wchar_t kImmersiveColorSet[] = L"ImmersiveColorSet";

// DWMWA_USE_IMMERSIVE_DARK_MODE, and the number it had before Windows 10 20H1.
inline constexpr DWORD kDwmUseImmersiveDarkMode = 20;
inline constexpr DWORD kDwmUseImmersiveDarkModeBefore20H1 = 19;

// Dark title bar when HKCU\...\Personalize AppsUseLightTheme is 0, light
// otherwise (a missing value means light). dwmapi and its function are looked
// up at run time; on a system without them nothing happens.
void ApplySystemTitleBarTheme(HWND hwnd);

// A window just created, before it shows: the dark title bar when the app
// mode is dark. A new window's title bar is light already, so in the light
// mode DWM is not asked (nor dwmapi loaded, which costs Wine milliseconds of
// the start).
void ApplyCreationTitleBarTheme(HWND hwnd);

// WM_SETTINGCHANGE: follows the app mode when `lParam` names ImmersiveColorSet;
// true then (the window's and its control's background follow too).
bool FollowSystemThemeChange(HWND hwnd, LPARAM lParam);

// Whether the user chose the dark app mode (AppsUseLightTheme is 0).
bool AppsUseDarkTheme();

// The colour behind the page in the app mode the system has now.
inline shell::Colour SystemBackground() { return shell::BackgroundFor(AppsUseDarkTheme()); }

// WM_ERASEBKGND: the client area in SystemBackground (before the control
// covers it, and on the missing-runtime path).
void PaintBackground(HWND hwnd, HDC dc);

}  // namespace webview
