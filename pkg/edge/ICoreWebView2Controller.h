// ICoreWebView2Controller: the control as a child of the host's window (its
// bounds, focus and position), and the way to the view.
#pragma once

#include <cstddef>
#include <cstdint>

#include "internal/errors/errors.h"
#include "pkg/edge/ICoreWebView2AcceleratorKeyPressedEventHandler.h"
#include "pkg/edge/EventRegistrationToken.h"
#include "pkg/edge/comproc.h"

namespace edge {

inline constexpr GUID IID_ICoreWebView2Controller{
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};

// The underlying type is fixed at 32 bits to match the enum the COM method takes; the values are
// part of that interface and cannot be renumbered.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : std::uint32_t {
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
    // NEXT and PREVIOUS are for focus arriving by Tab and Shift+Tab, so that the page can start at
    // its first or last element.
    COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
    COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// Calls go by position, not by name: each member stands for the slot at its index in the runtime's
// own table. Slots the shell has no use for must therefore stay, in this order; removing or
// swapping one would make later calls reach a different method with the wrong arguments. The first
// three are IUnknown's.
struct ICoreWebView2ControllerVtbl {
    ComProc QueryInterface;                     // 0
    ComProc AddRef;                             // 1
    ComProc Release;                            // 2
    ComProc get_IsVisible;                      // 3
    ComProc put_IsVisible;                      // 4
    ComProc get_Bounds;                         // 5
    ComProc put_Bounds;                         // 6  (RECT by value: pass its address)
    ComProc get_ZoomFactor;                     // 7
    ComProc put_ZoomFactor;                     // 8
    ComProc add_ZoomFactorChanged;              // 9
    ComProc remove_ZoomFactorChanged;           // 10
    ComProc SetBoundsAndZoomFactor;             // 11
    ComProc MoveFocus;                          // 12
    ComProc add_MoveFocusRequested;             // 13
    ComProc remove_MoveFocusRequested;          // 14
    ComProc add_GotFocus;                       // 15
    ComProc remove_GotFocus;                    // 16
    ComProc add_LostFocus;                      // 17
    ComProc remove_LostFocus;                   // 18
    ComProc add_AcceleratorKeyPressed;          // 19
    ComProc remove_AcceleratorKeyPressed;       // 20
    ComProc get_ParentWindow;                   // 21
    ComProc put_ParentWindow;                   // 22
    ComProc NotifyParentWindowPositionChanged;  // 23
    ComProc Close;                              // 24
    // As with other COM getters, the view comes back with a reference added for the caller, who
    // has to release it.
    ComProc get_CoreWebView2;                   // 25
};
// Byte offset divided by slot size gives the slot index: with 8-byte slots, MoveFocus lies at byte
// 96, and 96 / 8 = 12. A line lost or added above a checked member stops the build here.
static_assert(offsetof(ICoreWebView2ControllerVtbl, AddRef) / sizeof(ComProc) == 1);
static_assert(offsetof(ICoreWebView2ControllerVtbl, put_Bounds) / sizeof(ComProc) == 6);
static_assert(offsetof(ICoreWebView2ControllerVtbl, MoveFocus) / sizeof(ComProc) == 12);
static_assert(offsetof(ICoreWebView2ControllerVtbl, add_AcceleratorKeyPressed) / sizeof(ComProc) == 19);
static_assert(offsetof(ICoreWebView2ControllerVtbl, NotifyParentWindowPositionChanged) / sizeof(ComProc) == 23);
static_assert(offsetof(ICoreWebView2ControllerVtbl, get_CoreWebView2) / sizeof(ComProc) == 25);
// Indices 0 to 25 make 26 slots, so this also catches a member added after the last one.
static_assert(sizeof(ICoreWebView2ControllerVtbl) == 26 * sizeof(ComProc));

// The view of an object the runtime creates: a COM interface pointer leads to a word holding the
// table's address. The shell uses it through pointers only and does not construct one.
struct ICoreWebView2Controller {
    const ICoreWebView2ControllerVtbl* vtbl;
};

// Meant for when the host's window moves, since the control cannot tell by itself that its parent
// has changed place on the screen.
errors::Status NotifyParentWindowPositionChanged(ICoreWebView2Controller* controller);

errors::Status MoveFocus(ICoreWebView2Controller* controller, COREWEBVIEW2_MOVE_FOCUS_REASON reason);

// add_AcceleratorKeyPressed; `token` receives the registration and must not
// be null.
errors::Status AddAcceleratorKeyPressed(ICoreWebView2Controller* controller,
                                        ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                        EventRegistrationToken* token);

}  // namespace edge
