// ICoreWebView2WindowFeatures: the size and position a page asked for in
// window.open, and whether it named them at all.
#pragma once

#include <cstddef>

#include "pkg/edge/comproc.h"

namespace edge {

inline constexpr GUID IID_ICoreWebView2WindowFeatures{
    0x5eaf559f, 0xb46e, 0x4397, {0x88, 0x60, 0xe4, 0x22, 0xf2, 0x87, 0xff, 0x1e}};

// The runtime's object is called by slot position, not by name, so the order here is a binary
// contract: the three IUnknown methods come first, then the getters.
struct ICoreWebView2WindowFeaturesVtbl {
    ComProc QueryInterface;               // 0
    ComProc AddRef;                       // 1
    ComProc Release;                      // 2
    ComProc get_HasPosition;              // 3  (BOOL* out)
    ComProc get_HasSize;                  // 4  (BOOL* out)
    ComProc get_Left;                     // 5  (UINT32* out)
    ComProc get_Top;                      // 6  (UINT32* out)
    ComProc get_Height;                   // 7  (UINT32* out)
    ComProc get_Width;                    // 8  (UINT32* out)
    ComProc get_ShouldDisplayMenuBar;     // 9
    ComProc get_ShouldDisplayStatus;      // 10
    ComProc get_ShouldDisplayToolbar;     // 11
    ComProc get_ShouldDisplayScrollBars;  // 12
};
// Byte offset divided by entry size gives the slot: three entries precede this one, so the result
// is 3. An entry moved by mistake stops the build instead of calling another method at run time.
static_assert(offsetof(ICoreWebView2WindowFeaturesVtbl, get_HasPosition) / sizeof(ComProc) == 3);
static_assert(offsetof(ICoreWebView2WindowFeaturesVtbl, get_HasSize) / sizeof(ComProc) == 4);
static_assert(offsetof(ICoreWebView2WindowFeaturesVtbl, get_Left) / sizeof(ComProc) == 5);
static_assert(offsetof(ICoreWebView2WindowFeaturesVtbl, get_Top) / sizeof(ComProc) == 6);
static_assert(offsetof(ICoreWebView2WindowFeaturesVtbl, get_Height) / sizeof(ComProc) == 7);
static_assert(offsetof(ICoreWebView2WindowFeaturesVtbl, get_Width) / sizeof(ComProc) == 8);
// Three IUnknown slots and ten getters make 13, so an entry added or dropped after get_Width is
// caught too.
static_assert(sizeof(ICoreWebView2WindowFeaturesVtbl) == 13 * sizeof(ComProc));

// The table pointer must stay the first member, where COM places it.
struct ICoreWebView2WindowFeatures {
    const ICoreWebView2WindowFeaturesVtbl* vtbl;
};

}  // namespace edge
