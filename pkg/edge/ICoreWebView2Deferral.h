// ICoreWebView2Deferral: holds an event's outcome open after the event call
// returns, until Complete.
#pragma once

#include <cstddef>

#include "pkg/edge/comproc.h"

namespace edge {

inline constexpr GUID IID_ICoreWebView2Deferral{
    0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};

struct ICoreWebView2DeferralVtbl {
    ComProc QueryInterface;  // 0
    ComProc AddRef;          // 1
    ComProc Release;         // 2
    ComProc Complete;        // 3
};
static_assert(offsetof(ICoreWebView2DeferralVtbl, Complete) / sizeof(ComProc) == 3);
static_assert(sizeof(ICoreWebView2DeferralVtbl) == 4 * sizeof(ComProc));

struct ICoreWebView2Deferral {
    const ICoreWebView2DeferralVtbl* vtbl;
};

}  // namespace edge
