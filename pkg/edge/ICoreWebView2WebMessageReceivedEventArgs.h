// ICoreWebView2WebMessageReceivedEventArgs: what a page posted. Used only
// during the event call that delivers it; no reference is taken.
#pragma once

#include <cstddef>

#include "pkg/edge/comproc.h"

namespace edge {

inline constexpr GUID IID_ICoreWebView2WebMessageReceivedEventArgs{
    0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};

struct ICoreWebView2WebMessageReceivedEventArgsVtbl {
    ComProc QueryInterface;            // 0
    ComProc AddRef;                    // 1
    ComProc Release;                   // 2
    ComProc get_Source;                // 3
    ComProc get_WebMessageAsJson;      // 4
    ComProc TryGetWebMessageAsString;  // 5  (LPWSTR* out; free it with CoTaskMemFree)
};
static_assert(offsetof(ICoreWebView2WebMessageReceivedEventArgsVtbl, TryGetWebMessageAsString) / sizeof(ComProc) == 5);
static_assert(sizeof(ICoreWebView2WebMessageReceivedEventArgsVtbl) == 6 * sizeof(ComProc));

struct ICoreWebView2WebMessageReceivedEventArgs {
    const ICoreWebView2WebMessageReceivedEventArgsVtbl* vtbl;
};

}  // namespace edge
