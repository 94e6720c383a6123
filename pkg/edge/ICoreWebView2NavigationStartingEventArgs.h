// ICoreWebView2NavigationStartingEventArgs: a navigation of the view is about
// to begin. Its id is the one its NavigationCompleted will carry. Used only
// during the event call that delivers it; no reference is taken.
#pragma once

#include <cstddef>

#include "pkg/edge/comproc.h"

namespace edge {

inline constexpr GUID IID_ICoreWebView2NavigationStartingEventArgs{
    0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};

struct ICoreWebView2NavigationStartingEventArgsVtbl {
    ComProc QueryInterface;       // 0
    ComProc AddRef;               // 1
    ComProc Release;              // 2
    ComProc get_Uri;              // 3  (LPWSTR* out; free it with CoTaskMemFree)
    ComProc get_IsUserInitiated;  // 4  (BOOL* out)
    ComProc get_IsRedirected;     // 5  (BOOL* out)
    ComProc get_RequestHeaders;   // 6  (ICoreWebView2HttpRequestHeaders** out)
    ComProc get_Cancel;           // 7  (BOOL* out)
    ComProc put_Cancel;           // 8  (BOOL cancel)
    ComProc get_NavigationId;     // 9  (UINT64* out)
};
static_assert(offsetof(ICoreWebView2NavigationStartingEventArgsVtbl, get_Uri) / sizeof(ComProc) == 3);
static_assert(offsetof(ICoreWebView2NavigationStartingEventArgsVtbl, get_IsUserInitiated) / sizeof(ComProc) == 4);
static_assert(offsetof(ICoreWebView2NavigationStartingEventArgsVtbl, put_Cancel) / sizeof(ComProc) == 8);
static_assert(offsetof(ICoreWebView2NavigationStartingEventArgsVtbl, get_NavigationId) / sizeof(ComProc) == 9);
static_assert(sizeof(ICoreWebView2NavigationStartingEventArgsVtbl) == 10 * sizeof(ComProc));

struct ICoreWebView2NavigationStartingEventArgs {
    const ICoreWebView2NavigationStartingEventArgsVtbl* vtbl;
};

}  // namespace edge
