// ICoreWebView2Controller2: the controller's default background, the colour
// the control shows until the page paints (runtimes from 1.0.774.44 on).
#pragma once

#include <cstddef>
#include <cstdint>

#include "internal/errors/errors.h"
#include "pkg/edge/ICoreWebView2Controller.h"
#include "pkg/edge/comproc.h"

namespace edge {

inline constexpr GUID IID_ICoreWebView2Controller2{
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};

// The controller's 26 slots again, then its own two.
struct ICoreWebView2Controller2Vtbl {
    ComProc QueryInterface;                     // 0
    ComProc AddRef;                             // 1
    ComProc Release;                            // 2
    ComProc get_IsVisible;                      // 3
    ComProc put_IsVisible;                      // 4
    ComProc get_Bounds;                         // 5
    ComProc put_Bounds;                         // 6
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
    ComProc get_CoreWebView2;                   // 25
    ComProc get_DefaultBackgroundColor;         // 26 (COREWEBVIEW2_COLOR* out)
    ComProc put_DefaultBackgroundColor;         // 27 (COREWEBVIEW2_COLOR by value: A, R, G, B bytes in one word)
};
static_assert(sizeof(ICoreWebView2Controller2Vtbl) == sizeof(ICoreWebView2ControllerVtbl) + 2 * sizeof(ComProc));
static_assert(offsetof(ICoreWebView2Controller2Vtbl, get_DefaultBackgroundColor) / sizeof(ComProc) == 26);
static_assert(offsetof(ICoreWebView2Controller2Vtbl, put_DefaultBackgroundColor) / sizeof(ComProc) == 27);

struct ICoreWebView2Controller2 {
    const ICoreWebView2Controller2Vtbl* vtbl;
};

// Asks the controller for ICoreWebView2Controller2 and puts its default
// background: `packed` is COREWEBVIEW2_COLOR as one word, A in the lowest
// byte (rules/background.h, PackedControlColour). A runtime without the
// interface answers E_NOINTERFACE, which is returned as the error.
errors::Status PutDefaultBackgroundColor(ICoreWebView2Controller* controller, std::uint32_t packed);

// The log line of a colour the runtime refused, the main view's or a
// pop-up's: the control keeps its own white until the page paints.
inline constexpr char kDefaultBackgroundFailedFormat[] = "Setting the control's default background failed: %s";

}  // namespace edge
