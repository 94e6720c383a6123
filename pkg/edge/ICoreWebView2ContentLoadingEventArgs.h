// ICoreWebView2ContentLoadingEventArgs: a new document of the view's top
// level starts loading (not raised for same-document navigations). Used only
// during the event call that delivers it.
#pragma once

#include <cstddef>

#include "pkg/edge/comproc.h"

namespace edge {

inline constexpr GUID IID_ICoreWebView2ContentLoadingEventArgs{
    0x0c8a1275, 0x9b6b, 0x4901, {0x87, 0xad, 0x70, 0xdf, 0x25, 0xba, 0xfa, 0x6e}};

struct ICoreWebView2ContentLoadingEventArgsVtbl {
    ComProc QueryInterface;    // 0
    ComProc AddRef;            // 1
    ComProc Release;           // 2
    ComProc get_IsErrorPage;   // 3  (BOOL* out)
    ComProc get_NavigationId;  // 4  (UINT64* out)
};
static_assert(offsetof(ICoreWebView2ContentLoadingEventArgsVtbl, get_IsErrorPage) / sizeof(ComProc) == 3);
static_assert(offsetof(ICoreWebView2ContentLoadingEventArgsVtbl, get_NavigationId) / sizeof(ComProc) == 4);
static_assert(sizeof(ICoreWebView2ContentLoadingEventArgsVtbl) == 5 * sizeof(ComProc));

struct ICoreWebView2ContentLoadingEventArgs {
    const ICoreWebView2ContentLoadingEventArgsVtbl* vtbl;
};

}  // namespace edge
