// ICoreWebView2ProcessFailedEventArgs: which browser process of a view failed.
// Used only during the event call that delivers it.
#pragma once

#include <cstddef>

#include "pkg/edge/comproc.h"
#include "rules/processfailurerule.h"

namespace edge {

inline constexpr GUID IID_ICoreWebView2ProcessFailedEventArgs{
    0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};

struct ICoreWebView2ProcessFailedEventArgsVtbl {
    ComProc QueryInterface;         // 0
    ComProc AddRef;                 // 1
    ComProc Release;                // 2
    ComProc get_ProcessFailedKind;  // 3  (COREWEBVIEW2_PROCESS_FAILED_KIND* out)
};
static_assert(offsetof(ICoreWebView2ProcessFailedEventArgsVtbl, get_ProcessFailedKind) / sizeof(ComProc) == 3);
static_assert(sizeof(ICoreWebView2ProcessFailedEventArgsVtbl) == 4 * sizeof(ComProc));

struct ICoreWebView2ProcessFailedEventArgs {
    const ICoreWebView2ProcessFailedEventArgsVtbl* vtbl;
};

}  // namespace edge
