/*
 * Loads two shared icons and fills one class record on the stack for the system to register, so
 * windows made later by that class name reach the caller's procedure.
 */
#include "webview/windowclass.h"

#include "internal/w32/structs.h"

namespace webview {

void RegisterShellWindowClass(HINSTANCE instance, const wchar_t* className, WNDPROC proc, std::uint64_t icon) {
    // LR_SHARED leaves the icon with the system, so nothing here destroys it.
    const auto large = static_cast<HICON>(
        w32::LoadImageW(instance, MAKEINTRESOURCEW(icon), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    // The small icon is drawn for its own size rather than scaled down from the large one.
    const auto small = static_cast<HICON>(w32::LoadImageW(instance, MAKEINTRESOURCEW(icon), IMAGE_ICON,
                                                          w32::GetSystemMetrics(SM_CXSMICON),
                                                          w32::GetSystemMetrics(SM_CYSMICON), LR_SHARED));

    w32::WndClassExW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hIcon = large;
    wc.hIconSm = small;
    wc.hCursor = w32::LoadCursorW(nullptr, IDC_ARROW);
    // A system colour given in place of a brush must be its index plus one, so that index 0 is not
    // taken for a null brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = className;
    w32::RegisterClassExW(&wc);
}

}  // namespace webview
