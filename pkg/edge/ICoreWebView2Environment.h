// ICoreWebView2Environment: the browser process group, from which the host
// creates its controller.
#pragma once

#include <cstddef>

#include "pkg/edge/comproc.h"

namespace edge {

inline constexpr GUID IID_ICoreWebView2Environment{
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};

struct ICoreWebView2EnvironmentVtbl {
    ComProc QueryInterface;                     // 0
    ComProc AddRef;                             // 1
    ComProc Release;                            // 2
    ComProc CreateCoreWebView2Controller;       // 3  (HWND parentWindow, controller-completed handler)
    ComProc CreateWebResourceResponse;          // 4
    ComProc get_BrowserVersionString;           // 5  (LPWSTR* out; free it with CoTaskMemFree)
    ComProc add_NewBrowserVersionAvailable;     // 6
    ComProc remove_NewBrowserVersionAvailable;  // 7
};
static_assert(offsetof(ICoreWebView2EnvironmentVtbl, AddRef) / sizeof(ComProc) == 1);
static_assert(offsetof(ICoreWebView2EnvironmentVtbl, CreateCoreWebView2Controller) / sizeof(ComProc) == 3);
static_assert(offsetof(ICoreWebView2EnvironmentVtbl, get_BrowserVersionString) / sizeof(ComProc) == 5);
static_assert(sizeof(ICoreWebView2EnvironmentVtbl) == 8 * sizeof(ComProc));

struct ICoreWebView2Environment {
    const ICoreWebView2EnvironmentVtbl* vtbl;
};

}  // namespace edge
