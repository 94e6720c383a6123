// ICoreWebView2NewWindowRequestedEventArgs: a page's request for a new window.
// Usable during the event call; afterwards only under a deferral taken during
// it, until that deferral is completed.
#pragma once

#include <cstddef>

#include "pkg/edge/comproc.h"

namespace edge {

inline constexpr GUID IID_ICoreWebView2NewWindowRequestedEventArgs{
    0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};

struct ICoreWebView2NewWindowRequestedEventArgsVtbl {
    ComProc QueryInterface;       // 0
    ComProc AddRef;               // 1
    ComProc Release;              // 2
    ComProc get_Uri;              // 3  (LPWSTR* out; free it with CoTaskMemFree)
    ComProc put_NewWindow;        // 4  (ICoreWebView2*: the view the request opens in)
    ComProc get_NewWindow;        // 5
    ComProc put_Handled;          // 6  (BOOL)
    ComProc get_Handled;          // 7
    ComProc get_IsUserInitiated;  // 8  (BOOL* out)
    ComProc GetDeferral;          // 9  (ICoreWebView2Deferral** out)
    ComProc get_WindowFeatures;   // 10 (ICoreWebView2WindowFeatures** out)
};
static_assert(offsetof(ICoreWebView2NewWindowRequestedEventArgsVtbl, get_Uri) / sizeof(ComProc) == 3);
static_assert(offsetof(ICoreWebView2NewWindowRequestedEventArgsVtbl, put_NewWindow) / sizeof(ComProc) == 4);
static_assert(offsetof(ICoreWebView2NewWindowRequestedEventArgsVtbl, put_Handled) / sizeof(ComProc) == 6);
static_assert(offsetof(ICoreWebView2NewWindowRequestedEventArgsVtbl, get_IsUserInitiated) / sizeof(ComProc) == 8);
static_assert(offsetof(ICoreWebView2NewWindowRequestedEventArgsVtbl, GetDeferral) / sizeof(ComProc) == 9);
static_assert(offsetof(ICoreWebView2NewWindowRequestedEventArgsVtbl, get_WindowFeatures) / sizeof(ComProc) == 10);
static_assert(sizeof(ICoreWebView2NewWindowRequestedEventArgsVtbl) == 11 * sizeof(ComProc));

struct ICoreWebView2NewWindowRequestedEventArgs {
    const ICoreWebView2NewWindowRequestedEventArgsVtbl* vtbl;
};

}  // namespace edge
