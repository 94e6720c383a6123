// The monitors as the window sees them: work area and DPI, the frame's
// margins at a DPI, with fallbacks where newer Windows functions are missing.
// Called by the window (webview.cpp), its pop-ups (popup.cpp) and the saved placement (placement.cpp).
#pragma once

#include <cstdint>

#include "internal/w32/w32.h"
#include "webview/frame.h"

namespace webview {

struct MonitorFacts {
    Box work;                      // rcWork: the monitor without task bars
    std::uint32_t dpi = kBaseDpi;  // effective DPI; 96 where the system cannot say
};

// The facts of one monitor. Without GetMonitorInfoW's answer the work area is
// the primary screen; without GetDpiForMonitor (before Windows 8.1) the DPI is 96.
MonitorFacts FactsOf(HMONITOR monitor);
// The primary monitor, where the window opens at the first start.
MonitorFacts PrimaryMonitor();
// The monitor that holds most of the window, or the nearest one.
MonitorFacts MonitorOfWindow(HWND hwnd);

// The window's DPI: GetDpiForWindow, else its monitor's, else 96.
std::uint32_t WindowDpi(HWND hwnd);

// What a frame of that style adds around its client area at `dpi`:
// AdjustWindowRectExForDpi, or AdjustWindowRectEx (unscaled) before Windows
// 10 1607.
Margins FrameMargins(DWORD style, DWORD exStyle, std::uint32_t dpi);

// The smallest frame the user can size a window to at `dpi` (SM_CXMINTRACK,
// SM_CYMINTRACK): GetSystemMetricsForDpi, or the system's metrics (at its
// own DPI) before Windows 10 1607.
Extent MinTrackSize(std::uint32_t dpi);

Box ToBox(const RECT& r);
RECT ToRect(const Box& b);

}  // namespace webview
