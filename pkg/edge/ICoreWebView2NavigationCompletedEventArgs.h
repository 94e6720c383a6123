// ICoreWebView2NavigationCompletedEventArgs: how a navigation of the view
// ended. Used only during the event call that delivers it; no reference is taken.
#pragma once

#include <cstddef>

#include "pkg/edge/comproc.h"

namespace edge {

inline constexpr GUID IID_ICoreWebView2NavigationCompletedEventArgs{
    0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};

struct ICoreWebView2NavigationCompletedEventArgsVtbl {
    ComProc QueryInterface;      // 0
    ComProc AddRef;              // 1
    ComProc Release;             // 2
    ComProc get_IsSuccess;       // 3  (BOOL* out)
    ComProc get_WebErrorStatus;  // 4  (COREWEBVIEW2_WEB_ERROR_STATUS* out, 32 bits)
    ComProc get_NavigationId;    // 5  (UINT64* out)
};
static_assert(offsetof(ICoreWebView2NavigationCompletedEventArgsVtbl, get_IsSuccess) / sizeof(ComProc) == 3);
static_assert(offsetof(ICoreWebView2NavigationCompletedEventArgsVtbl, get_WebErrorStatus) / sizeof(ComProc) == 4);
static_assert(offsetof(ICoreWebView2NavigationCompletedEventArgsVtbl, get_NavigationId) / sizeof(ComProc) == 5);
static_assert(sizeof(ICoreWebView2NavigationCompletedEventArgsVtbl) == 6 * sizeof(ComProc));

struct ICoreWebView2NavigationCompletedEventArgs {
    const ICoreWebView2NavigationCompletedEventArgsVtbl* vtbl;
};

}  // namespace edge
