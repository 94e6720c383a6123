// Dark or light title bar after the system's app mode, through DWM; used by
// every top-level window (toplevel.h) after creation and when the system's
// colour settings change.
#include "webview/titlebar.h"

#include <cwchar>

#include "internal/errors/ignore.h"
#include "internal/w32/structs.h"

namespace webview {

namespace {

using DwmSetWindowAttributeFunc = HRESULT WINAPI(HWND, DWORD, LPCVOID, DWORD);

// Bound once: dwmapi is optional here (a missing library or function leaves
// the title bar as the system draws it), so it is not in the function table,
// whose entries end the process when they cannot be bound.
DwmSetWindowAttributeFunc* DwmSetWindowAttribute() {
    static DwmSetWindowAttributeFunc* const fn = [] {
        HMODULE dwm = ::LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (dwm == nullptr) {
            return static_cast<DwmSetWindowAttributeFunc*>(nullptr);
        }
        FARPROC proc = ::GetProcAddress(dwm, "DwmSetWindowAttribute");
        return reinterpret_cast<DwmSetWindowAttributeFunc*>(reinterpret_cast<void (*)()>(proc));
    }();
    return fn;
}

// One brush per colour, made on first use and kept for the run.
HBRUSH BrushFor(bool dark) {
    static HBRUSH const brushes[2] = {w32::CreateSolidBrush(shell::ColourRef(shell::BackgroundFor(false))),
                                      w32::CreateSolidBrush(shell::ColourRef(shell::BackgroundFor(true)))};
    return brushes[dark ? 1 : 0];
}

}  // namespace

bool AppsUseDarkTheme() {
    DWORD value = 1;
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightThemeValue, RRF_RT_REG_DWORD, nullptr, &value,
                       &size) != ERROR_SUCCESS) {
        return false;
    }
    return value == 0;
}

void PaintBackground(HWND hwnd, HDC dc) {
    w32::Rect client{};
    if (dc == nullptr || !w32::GetClientRect(hwnd, &client)) {
        return;
    }
    const HBRUSH brush = BrushFor(AppsUseDarkTheme());
    if (brush != nullptr) {
        errors::IgnoreResult(w32::FillRect(dc, &client, brush), "the next paint tries again");
    }
}

void ApplySystemTitleBarTheme(HWND hwnd) {
    DwmSetWindowAttributeFunc* set = DwmSetWindowAttribute();
    if (set == nullptr) {
        return;
    }
    const BOOL dark = AppsUseDarkTheme() ? TRUE : FALSE;
    // Windows 10 before 20H1 knows the attribute only by its older number and
    // refuses the newer one; other systems refuse both, which is fine.
    if (FAILED(set(hwnd, kDwmUseImmersiveDarkMode, &dark, sizeof dark))) {
        errors::IgnoreResult(set(hwnd, kDwmUseImmersiveDarkModeBefore20H1, &dark, sizeof dark),
                             "refused by both: fine");
    }
}

void ApplyCreationTitleBarTheme(HWND hwnd) {
    if (AppsUseDarkTheme()) {
        ApplySystemTitleBarTheme(hwnd);
    }
}

bool FollowSystemThemeChange(HWND hwnd, LPARAM lParam) {
    const auto* area = reinterpret_cast<const wchar_t*>(lParam);
    if (area == nullptr || std::wcscmp(area, kImmersiveColorSet) != 0) {
        return false;
    }
    ApplySystemTitleBarTheme(hwnd);
    errors::IgnoreResult(w32::InvalidateRect(hwnd, nullptr, TRUE), "fails only for a window that is gone");
    return true;
}

}  // namespace webview
