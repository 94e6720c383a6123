// ICoreWebView2WebResourceRequestedEventArgs: a request the page makes. Used
// only during the event call that delivers it; no reference is taken.
#pragma once

#include <cstddef>

#include "internal/errors/errors.h"
#include "pkg/edge/comproc.h"

namespace edge {

// The request itself; the shell fetches it but calls none of its methods.
struct ICoreWebView2WebResourceRequest;

inline constexpr GUID IID_ICoreWebView2WebResourceRequestedEventArgs{
    0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};

struct ICoreWebView2WebResourceRequestedEventArgsVtbl {
    ComProc QueryInterface;       // 0
    ComProc AddRef;               // 1
    ComProc Release;              // 2
    ComProc get_Request;          // 3  (ICoreWebView2WebResourceRequest** out)
    ComProc get_Response;         // 4
    ComProc put_Response;         // 5
    ComProc GetDeferral;          // 6
    ComProc get_ResourceContext;  // 7
};
static_assert(offsetof(ICoreWebView2WebResourceRequestedEventArgsVtbl, get_Request) / sizeof(ComProc) == 3);
static_assert(sizeof(ICoreWebView2WebResourceRequestedEventArgsVtbl) == 8 * sizeof(ComProc));

struct ICoreWebView2WebResourceRequestedEventArgs {
    const ICoreWebView2WebResourceRequestedEventArgsVtbl* vtbl;
};

// get_Request: the request, or an error when the call fails or yields none.
errors::Result<ICoreWebView2WebResourceRequest*> GetRequest(ICoreWebView2WebResourceRequestedEventArgs* args);

}  // namespace edge
