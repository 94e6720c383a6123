// What every top-level window of the shell shares (the main window,
// webview.cpp, and its pop-ups, popup.cpp): the window record found from the
// handle, the exception boundary of the window procedure, the title bar's
// theme, and the messages both kinds answer alike.
#pragma once

#include <exception>

#include "internal/w32/w32.h"
#include "webview/frame.h"
#include "webview/titlebar.h"

namespace webview {

// Log lines of the window procedure's exception boundary: nothing thrown
// leaves it.
inline constexpr char kWindowMessageFailedFormat[] = "window message 0x%04x failed: %s";
inline constexpr char kUnknownException[] = "unknown exception";

namespace toplevel {

// The records of the shell's windows, by handle; `kind` tells the kinds
// apart, so that a handle of one kind never yields a record of another.
// Entered at WM_NCCREATE from the creation parameter, which is the only way
// a record gets there.
void Remember(HWND hwnd, const void* kind, void* record);
// The record entered for `hwnd` with `kind`; null for any other handle.
void* Find(HWND hwnd, const void* kind);
// Takes the handle's entry out: a record that goes with its window.
void Forget(HWND hwnd);

// The last resort of the boundary: even the log line may fail, and then
// nothing is left to tell it with.
void LogMessageFailure(UINT message, const char* what) noexcept;

// WM_DPICHANGED: the rectangle Windows suggests keeps the window's size in the
// new DPI and its place under the pointer.
void TakeSuggestedRectangle(HWND hwnd, LPARAM suggested);

}  // namespace toplevel

// The base of a window kind T (the curiously recurring pattern). T supplies
// what its browser control does when the window changes:
//
//   void FitControl();                   WM_SIZE, and after a DPI change
//   void ShowControl(bool visible);      WM_SIZE: false while minimised
//   void ControlWindowMoved();           WM_MOVE, WM_MOVING
//   void FocusControl();                 the keyboard focus goes into the control
//   bool FocusFollowsActivation() const; WM_ACTIVATE (active) calls FocusControl
//   bool FocusFollowsWindowFocus() const; WM_SETFOCUS calls FocusControl
//   void BackgroundChanged(shell::Colour); the app mode changed: the control's default background
//
// and may hide OnMessage to answer messages of its own (the default
// procedure answers the rest). A kind whose record goes with its window takes
// it out with toplevel::Forget at WM_NCDESTROY.
template <class T>
class TopLevelWindow {
public:
    HWND hwnd = nullptr;  // set at WM_NCCREATE

    // The record of a window of this kind; null for any other handle, and for
    // the messages a window gets before WM_NCCREATE.
    static T* FromHandle(HWND h) { return static_cast<T*>(toplevel::Find(h, &kKind)); }

    // The window procedure of the kind's class.
    static LRESULT CALLBACK Procedure(HWND h, UINT msg, WPARAM wp, LPARAM lp) noexcept {
        // Windows calls this from its own frames: nothing thrown may cross them.
        // The message counts as handled and the next one is taken as usual.
        try {
            T* self = nullptr;
            if (msg == WM_NCCREATE && lp != 0) {
                self = static_cast<T*>(reinterpret_cast<const CREATESTRUCTW*>(lp)->lpCreateParams);
                if (self != nullptr) {
                    self->hwnd = h;
                    toplevel::Remember(h, &kKind, self);
                }
            } else {
                self = FromHandle(h);
            }
            if (self == nullptr) {
                return w32::DefWindowProcW(h, msg, wp, lp);
            }
            return self->Handle(h, msg, wp, lp);
        } catch (const std::exception& e) {
            toplevel::LogMessageFailure(msg, e.what());
        } catch (...) {
            toplevel::LogMessageFailure(msg, kUnknownException);
        }
        return 0;
    }

protected:
    TopLevelWindow() = default;
    ~TopLevelWindow() = default;
    TopLevelWindow(const TopLevelWindow&) = delete;
    TopLevelWindow& operator=(const TopLevelWindow&) = delete;

    // Creates the window with this record as its creation parameter, so that
    // every message from WM_NCCREATE on finds it, then gives it the system's
    // title bar. `box` is the outer frame.
    HWND CreateTopLevel(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, const Box& box,
                        HWND owner, HINSTANCE instance) {
        const HWND created = w32::CreateWindowExW(exStyle, className, title, style, box.left, box.top, box.Width(),
                                                  box.Height(), owner, nullptr, instance, static_cast<T*>(this));
        if (created != nullptr) {
            ApplyCreationTitleBarTheme(created);
        }
        return created;
    }

    // The kind's own messages; this default hands them to the default procedure.
    LRESULT OnMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return w32::DefWindowProcW(h, msg, wp, lp); }

private:
    static constexpr char kKind = 0;  // its address is the kind's mark in the record table

    LRESULT Handle(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
        T& self = static_cast<T&>(*this);
        switch (msg) {
        case WM_SIZE:
            // A minimised window's control is made invisible: it stops
            // rendering and uses less (its scripts keep running); restored or
            // maximised, it shows again.
            self.ShowControl(wp != SIZE_MINIMIZED);
            self.FitControl();
            return 0;
        case WM_MOVE:
        case WM_MOVING: self.ControlWindowMoved(); return 0;
        case WM_ACTIVATE:
            // The low word says active or not; the high word is set when the
            // window is minimised, also on its deactivation.
            if (LOWORD(wp) != WA_INACTIVE && self.FocusFollowsActivation()) {
                self.FocusControl();
            }
            return 0;
        case WM_SETFOCUS:
            // Focus on the top-level window itself reaches no one: the page's
            // windows are the control's children.
            if (self.FocusFollowsWindowFocus()) {
                self.FocusControl();
            }
            return 0;
        case WM_DPICHANGED:
            toplevel::TakeSuggestedRectangle(h, lp);
            self.FitControl();
            return 0;
        case WM_SETTINGCHANGE:
            if (FollowSystemThemeChange(h, lp)) {
                self.BackgroundChanged(SystemBackground());
            }
            return 0;
        case WM_ERASEBKGND: PaintBackground(h, reinterpret_cast<HDC>(wp)); return 1;
        default: return self.OnMessage(h, msg, wp, lp);
        }
    }
};

}  // namespace webview
