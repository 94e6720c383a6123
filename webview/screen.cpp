/*
 * Turns Win32 answers about monitors and windows into the plain Box, Margins and Extent values
 * used for placing frames. Both monitor lookups go through FactsOf, and WindowDpi falls back on
 * the same path. Functions that may be missing are fetched with Get() and tested for null before
 * use.
 */
#include "webview/screen.h"

namespace webview {

Box ToBox(const RECT& r) { return Box{r.left, r.top, r.right, r.bottom}; }

RECT ToRect(const Box& b) { return RECT{b.left, b.top, b.right, b.bottom}; }

MonitorFacts FactsOf(HMONITOR monitor) {
    MonitorFacts facts;
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the structure's size is filled in first.
    info.cbSize = sizeof info;
    if (monitor != nullptr && w32::GetMonitorInfoW(monitor, &info)) {
        facts.work = ToBox(info.rcWork);
    } else {
        facts.work = Box{0, 0, w32::GetSystemMetrics(SM_CXSCREEN), w32::GetSystemMetrics(SM_CYSCREEN)};
    }
    if (auto getDpi = w32::GetDpiForMonitor.Get(); getDpi != nullptr && monitor != nullptr) {
        UINT x = 0;
        UINT y = 0;
        constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
        // A failed call or a zero leaves facts.dpi at its default, so callers never scale by 0.
        if (SUCCEEDED(getDpi(monitor, kEffectiveDpi, &x, &y)) && x != 0) {
            facts.dpi = x;
        }
    }
    return facts;
}

MonitorFacts PrimaryMonitor() { return FactsOf(w32::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)); }

MonitorFacts MonitorOfWindow(HWND hwnd) { return FactsOf(w32::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST)); }

std::uint32_t WindowDpi(HWND hwnd) {
    if (auto getDpi = w32::GetDpiForWindow.Get()) {
        // GetDpiForWindow returns 0 for an invalid handle.
        if (const UINT dpi = getDpi(hwnd); dpi != 0) {
            return dpi;
        }
    }
    return MonitorOfWindow(hwnd).dpi;
}

Margins FrameMargins(DWORD style, DWORD exStyle, std::uint32_t dpi) {
    RECT r{0, 0, 0, 0};
    if (auto adjust = w32::AdjustWindowRectExForDpi.Get()) {
        adjust(&r, style, FALSE, exStyle, dpi);
    } else {
        w32::AdjustWindowRectEx(&r, style, FALSE, exStyle);
    }
    // The empty rectangle grows outwards, so left and top come back negative: {-8, -31, 8, 8}
    // gives margins 8, 31, 8, 8.
    return Margins{-r.left, -r.top, r.right, r.bottom};
}

Extent MinTrackSize(std::uint32_t dpi) {
    if (auto metrics = w32::GetSystemMetricsForDpi.Get()) {
        return Extent{metrics(SM_CXMINTRACK, dpi), metrics(SM_CYMINTRACK, dpi)};
    }
    return Extent{w32::GetSystemMetrics(SM_CXMINTRACK), w32::GetSystemMetrics(SM_CYMINTRACK)};
}

}  // namespace webview
