// The window opens where the user left it: its placement is saved in the
// registry when it closes and used at the next start when it is still
// reachable. Called by the window (webview.cpp).
#pragma once

#include <optional>
#include <string>

#include "internal/w32/w32.h"
#include "webview/frame.h"

namespace webview {

// The shell's key under HKEY_CURRENT_USER and the value that holds the text
// of placementrule.h.
inline constexpr wchar_t kPlacementKey[] = L"Software\\Tamberlyn\\Loomstead";
inline constexpr wchar_t kPlacementValue[] = L"WindowPlacement";
inline constexpr char kPlacementIgnoredFormat[] = "saved window placement not used: %s";
inline constexpr char kPlacementMalformed[] = "malformed";
inline constexpr char kPlacementOnNoMonitor[] = "on no monitor";
inline constexpr char kPlacementOutOfReach[] = "title bar outside the work area";

struct Placement {
    Box normal;  // screen coordinates, at the DPI of the monitor it is on now
    bool maximised = false;
};

// The saved placement, when it is well formed and its title bar lies in the
// work area of a monitor that exists now; adjusted to that monitor's DPI.
// `style` and `exStyle` are the window's, for the title bar's height and the
// frame. A saved frame too small to use (IsUsableSize) gets the frame of a
// first start at its saved corner: `defaultClient96` scaled to the monitor's
// DPI, with the frame around it (the restored window keeps its frame as it is).
std::optional<Placement> LoadPlacement(const std::wstring& key, DWORD style, DWORD exStyle, Extent defaultClient96);

// Writes the window's placement: its normal frame (a minimised window's
// normal frame too), whether it is maximised (a window minimised from
// maximised counts as maximised: it comes back so), and its DPI. Failures are
// ignored: the next start then does what a first start does.
void SavePlacement(const std::wstring& key, HWND hwnd);

// SetWindowPlacement for `p`, showing the window (maximised if it was).
void ApplyPlacement(HWND hwnd, const Placement& p);

}  // namespace webview
