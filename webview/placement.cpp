#include "webview/placement.h"

#include "internal/errors/ignore.h"
#include "internal/log/log.h"
#include "internal/w32/owned.h"
#include "webview/placementrule.h"
#include "webview/screen.h"

namespace webview {

namespace {

// WINDOWPLACEMENT's rectangles are in workspace coordinates: relative to the
// primary monitor's work area, not to the screen. The difference is how far
// a task bar at the top or left moves the work area.
POINT WorkspaceOffset() {
    const HMONITOR primary = w32::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (primary == nullptr || !w32::GetMonitorInfoW(primary, &info)) {
        return POINT{0, 0};
    }
    return POINT{info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top};
}

std::optional<std::string> ReadValue(const std::wstring& key) {
    wchar_t buf[128] = {};
    DWORD bytes = sizeof buf;
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), kPlacementValue, RRF_RT_REG_SZ, nullptr, buf, &bytes) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::string text;
    for (const wchar_t* p = buf; *p != 0; ++p) {
        if (*p > 0x7F) {
            return std::string();  // not ASCII: not what the shell writes, and malformed
        }
        text += static_cast<char>(*p);
    }
    return text;
}

}  // namespace

std::optional<Placement> LoadPlacement(const std::wstring& key, DWORD style, DWORD exStyle, Extent defaultClient96) {
    const auto text = ReadValue(key);
    if (!text) {
        return std::nullopt;  // the first start, or a value that cannot be read
    }
    const auto saved = ParsePlacement(*text);
    if (!saved) {
        logger::Printf(kPlacementIgnoredFormat, kPlacementMalformed);
        return std::nullopt;
    }
    const std::int32_t caption = FrameMargins(style, exStyle, saved->dpi).top;
    const RECT bar = ToRect(TitleBar(saved->normal, caption));
    const HMONITOR monitor = w32::MonitorFromRect(&bar, MONITOR_DEFAULTTONULL);
    if (monitor == nullptr) {
        logger::Printf(kPlacementIgnoredFormat, kPlacementOnNoMonitor);
        return std::nullopt;
    }
    const MonitorFacts facts = FactsOf(monitor);
    // The minimum at the saved DPI, which the saved frame's pixels are in; the
    // default at the monitor's, where the window opens now.
    const Margins margins = FrameMargins(style, exStyle, facts.dpi);
    const UsableSize usable{MinTrackSize(saved->dpi),
                            Extent{ScaleForDpi(defaultClient96.width, facts.dpi) + margins.left + margins.right,
                                   ScaleForDpi(defaultClient96.height, facts.dpi) + margins.top + margins.bottom}};
    const auto frame = RestoredFrame(*saved, caption, facts.work, facts.dpi, usable);
    if (!frame) {
        logger::Printf(kPlacementIgnoredFormat, kPlacementOutOfReach);
        return std::nullopt;
    }
    return Placement{*frame, saved->maximised};
}

void SavePlacement(const std::wstring& key, HWND hwnd) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!w32::GetWindowPlacement(hwnd, &wp)) {
        return;
    }
    const POINT offset = WorkspaceOffset();
    SavedPlacement p;
    p.normal = Box{wp.rcNormalPosition.left + offset.x, wp.rcNormalPosition.top + offset.y,
                   wp.rcNormalPosition.right + offset.x, wp.rcNormalPosition.bottom + offset.y};
    // A window minimised from maximised comes back maximised, so it opens so.
    p.maximised =
        wp.showCmd == SW_SHOWMAXIMIZED || (wp.showCmd == SW_SHOWMINIMIZED && (wp.flags & WPF_RESTORETOMAXIMIZED) != 0);
    p.dpi = WindowDpi(hwnd);
    const std::string text = FormatPlacement(p);
    const std::wstring wide(text.begin(), text.end());  // ASCII
    w32::RegKey k;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, k.Put(), nullptr) !=
        ERROR_SUCCESS) {
        return;
    }
    errors::IgnoreResult(
        ::RegSetValueExW(k.get(), kPlacementValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                         static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))),
        "a value that cannot be written leaves the next start to centre the window");
}

void ApplyPlacement(HWND hwnd, const Placement& p) {
    const POINT offset = WorkspaceOffset();
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    wp.showCmd = p.maximised ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    wp.rcNormalPosition =
        RECT{p.normal.left - offset.x, p.normal.top - offset.y, p.normal.right - offset.x, p.normal.bottom - offset.y};
    w32::SetWindowPlacement(hwnd, &wp);
}

}  // namespace webview
