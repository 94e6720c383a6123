/*
 * Runs one timeline action against the top-level window that hosts a controller and notes what was
 * done. RunWindowAction resolves the action's view to a controller and its parent window, stops
 * with an error if that window is gone, then switches on the kind. Window actions call Win32
 * directly on the window, while pointer actions go through SendInput and so take effect only once
 * the window's thread reads its queue. A pointer-down has to come before the pointer-moves, which
 * are offsets from the point it stored in g_pressedAt.
 */
#include "windowactions.h"

#include <windows.h>

#include <string>

#include "log.h"
#include "objects.h"
#include "session.h"

namespace runtime_double {
namespace {

constexpr wchar_t kOtherWindowClass[] = L"LoomsteadRuntimeDoubleOther";

// Screen coordinates. Moves count from here, not from the cursor, so they don't add up: after a
// press at x=400, dx=30 and then dx=50 end at 450.
POINT g_pressedAt{};  // where pointer-down pressed the button

std::string Point(int x, int y) { return "(" + Decimal(x) + "," + Decimal(y) + ")"; }

// The controller of the view an action names (view=<n>, default 0: the
// first, the shell's main window's).
Controller* targetController(Session& s, const Action& a) {
    if (a.view == 0) return s.controller;
    // An index past the end gives null, which shellWindow passes on and RunWindowAction reports as
    // an error.
    return a.view < s.views.size() ? s.views[a.view]->controller : nullptr;
}

// The window that controller was created in: one of the shell's.
HWND shellWindow(Controller* c) {
    if (c != nullptr && IsWindow(c->parent)) return c->parent;
    return nullptr;
}

// The window and work rectangles are in screen coordinates, the client and host ones in the
// shell's client coordinates. Without a live host window the host rectangle stays all zeros.
void report(Controller* c, HWND shell, const std::string& tag) {
    RECT window{};
    RECT client{};
    GetWindowRect(shell, &window);
    GetClientRect(shell, &client);
    RECT host{};
    if (c != nullptr && IsWindow(c->host)) {
        GetWindowRect(c->host, &host);
        // A count of 2 converts the RECT as its two corner points.
        MapWindowPoints(HWND_DESKTOP, shell, reinterpret_cast<POINT*>(&host), 2);
    }
    // GetFocus sees only the calling thread's queue, so "none" can also mean that another thread's
    // window has the focus.
    const HWND focus = GetFocus();
    const char* focusIs = focus == nullptr                   ? "none"
                          : c != nullptr && focus == c->host ? "host"
                          : focus == shell                   ? "shell"
                                                             : "other";
    UINT dpi = 0;
    using DpiForWindow = UINT(WINAPI*)(HWND);
    // Looked up at run time because older Windows versions lack this export; dpi then stays 0.
    if (auto f = reinterpret_cast<DpiForWindow>(
            reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32"), "GetDpiForWindow"))))
        dpi = f(shell);
    MONITORINFO info{};
    // GetMonitorInfoW fails unless cbSize is set first.
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(shell, MONITOR_DEFAULTTONEAREST), &info);
    Note("window", "tag=" + (tag.empty() ? std::string("-") : tag) + " hwnd=" + PointerValue(shell) +
                       " rect=" + RectValue(&window) + " client=" + RectValue(&client) + " host=" + RectValue(&host) +
                       " focus=" + focusIs + " zoomed=" + Decimal(IsZoomed(shell) ? 1 : 0) + " iconic=" +
                       Decimal(IsIconic(shell) ? 1 : 0) + " active=" + Decimal(GetActiveWindow() == shell ? 1 : 0) +
                       " dpi=" + UnsignedDecimal(dpi) + " work=" + RectValue(&info.rcWork));
}

// A top-level window of the double's own that takes the activation away
// from the shell's, as another program's window would.
HWND otherWindow() {
    // The static's initialiser registers the class on the first call only; registering the same
    // name again would fail.
    static bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kOtherWindowClass;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    return CreateWindowExW(0, kOtherWindowClass, L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// The first point of the shell's caption on its horizontal middle, found the
// way Windows finds it: WM_NCHITTEST.
bool captionPoint(HWND shell, POINT* at) {
    RECT r{};
    GetWindowRect(shell, &r);
    const int x = r.left + (r.right - r.left) / 2;
    // Looks at no more than 200 rows from the top edge, and fails if none of them answers
    // HTCAPTION.
    for (int y = r.top; y < r.bottom && y < r.top + 200; ++y) {
        if (SendMessageW(shell, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCAPTION) {
            // A few pixels into it, clear of the resizing border.
            at->x = x;
            at->y = y + 4;
            // Asks again because four pixels further down may already be below a thin caption. The
            // point is written even when this returns false.
            return SendMessageW(shell, WM_NCHITTEST, 0, MAKELPARAM(at->x, at->y)) == HTCAPTION;
        }
    }
    return false;
}

// The position is part of button events too, so a press or release happens at x, y wherever the
// cursor was.
INPUT mouse(DWORD flags, int x, int y) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    // Absolute positions are in 1/65536 of the primary screen.
    in.mi.dx = static_cast<LONG>((static_cast<long long>(x) * 65536 + 32768) / GetSystemMetrics(SM_CXSCREEN));
    // Adding 32768 aims at the middle of the pixel, so the truncating division can't slip to the
    // one before. On a 1080-pixel height, y=1 gives 91, which maps back to 1.49; without it, 60
    // would map back to 0.98. The 64-bit product avoids overflow from 32768 upwards.
    in.mi.dy = static_cast<LONG>((static_cast<long long>(y) * 65536 + 32768) / GetSystemMetrics(SM_CYSCREEN));
    return in;
}

}  // namespace

// These are the kinds RunWindowAction has a case for; one added only here would fall into its
// default and do nothing.
bool IsWindowAction(ActionKind kind) {
    switch (kind) {
    case ActionKind::WindowMove:
    case ActionKind::WindowSize:
    case ActionKind::WindowShow:
    case ActionKind::WindowActivate:
    case ActionKind::WindowDpi:
    case ActionKind::WindowReport:
    case ActionKind::PointerDown:
    case ActionKind::PointerMove:
    case ActionKind::PointerUp: return true;
    default: return false;
    }
}

void RunWindowAction(Session& s, const Action& a) {
    Controller* const controller = targetController(s, a);
    const HWND shell = shellWindow(controller);
    if (shell == nullptr) {
        Error("window", "line " + std::to_string(a.line) + ": the shell's window is gone");
        return;
    }
    const std::string line = "line=" + Decimal(a.line);
    switch (a.kind) {
    case ActionKind::WindowMove:
        // Noted before the call, since SetWindowPos sends its messages to the window before
        // returning and the shell's reactions should follow the note.
        Note("window-move", line + " x=" + Decimal(a.x) + " y=" + Decimal(a.y));
        SetWindowPos(shell, nullptr, a.x, a.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        break;
    case ActionKind::WindowSize:
        Note("window-size", line + " width=" + Decimal(a.windowWidth) + " height=" + Decimal(a.windowHeight));
        // This is the outer size, frame included, not the client size.
        SetWindowPos(shell, nullptr, 0, 0, a.windowWidth, a.windowHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        break;
    case ActionKind::WindowShow: {
        const char* state = a.show == Action::Show::Maximize   ? "maximize"
                            : a.show == Action::Show::Minimize ? "minimize"
                                                               : "restore";
        Note("window-show", line + " state=" + state);
        ShowWindow(shell, a.show == Action::Show::Maximize   ? SW_MAXIMIZE
                          : a.show == Action::Show::Minimize ? SW_MINIMIZE
                                                             : SW_RESTORE);
        break;
    }
    case ActionKind::WindowActivate: {
        // Another window takes the activation and the focus, then the shell's
        // window is activated again, as a click on its task bar button does.
        const HWND other = otherWindow();
        SetActiveWindow(other);
        SetFocus(other);
        Note("window-deactivated",
             line + " other=" + PointerValue(other) + " focus-on-other=" + Decimal(GetFocus() == other ? 1 : 0));
        // Done while the other window still exists, so that the activation comes from this call
        // and not from the system's choice after a destroy. The focus is not set here: where it
        // lands depends on how the shell handles the activation.
        SetActiveWindow(shell);
        Note("window-activated", line);
        DestroyWindow(other);
        break;
    }
    case ActionKind::WindowDpi: {
        RECT suggested{a.suggestedLeft, a.suggestedTop, a.suggestedRight, a.suggestedBottom};
        Note("window-dpi", line + " dpi=" + UnsignedDecimal(a.dpi) + " suggested=" + RectValue(&suggested));
        // SendMessageW returns only after the window has handled the message, so the pointer to
        // the local rectangle stays valid throughout.
        SendMessageW(shell, WM_DPICHANGED, MAKEWPARAM(a.dpi, a.dpi), reinterpret_cast<LPARAM>(&suggested));
        break;
    }
    case ActionKind::WindowReport: report(controller, shell, a.tag); break;
    case ActionKind::PointerDown: {
        POINT at{};
        if (!captionPoint(shell, &at)) {
            Error("window", "line " + std::to_string(a.line) + ": no caption point found");
            return;
        }
        // Real input through the system's input queue: the shell's own loop
        // takes it, hit-tests it and runs the move loop, as for a user.
        g_pressedAt = at;
        // The move comes first, so the cursor is already on the caption when the button goes down.
        INPUT events[] = {mouse(0, at.x, at.y), mouse(MOUSEEVENTF_LEFTDOWN, at.x, at.y)};
        const UINT sent = SendInput(2, events, sizeof(INPUT));
        Note("pointer-down", line + " at=" + Point(at.x, at.y) + " sent=" + UnsignedDecimal(sent));
        break;
    }
    case ActionKind::PointerMove: {
        const int x = g_pressedAt.x + a.dx;
        const int y = g_pressedAt.y + a.dy;
        INPUT events[] = {mouse(0, x, y)};
        const UINT sent = SendInput(1, events, sizeof(INPUT));
        Note("pointer-move", line + " to=" + Point(x, y) + " sent=" + UnsignedDecimal(sent));
        break;
    }
    case ActionKind::PointerUp: {
        POINT now{};
        // Releases where the cursor is now, so the release itself adds no further movement to the
        // drag.
        GetCursorPos(&now);
        INPUT events[] = {mouse(MOUSEEVENTF_LEFTUP, now.x, now.y)};
        const UINT sent = SendInput(1, events, sizeof(INPUT));
        Note("pointer-up", line + " at=" + Point(now.x, now.y) + " sent=" + UnsignedDecimal(sent));
        break;
    }
    default: break;
    }
}

}  // namespace runtime_double
