// ICoreWebView2DownloadStartingEventArgs: a navigation of the view became a
// download. Used only during the event call that delivers it.
#pragma once

#include <cstddef>

#include "pkg/edge/comproc.h"

namespace edge {

inline constexpr GUID IID_ICoreWebView2DownloadStartingEventArgs{
    0xe99bbe21, 0x43e9, 0x4544, {0xa7, 0x32, 0x28, 0x27, 0x64, 0xea, 0xfa, 0x60}};

struct ICoreWebView2DownloadStartingEventArgsVtbl {
    ComProc QueryInterface;         // 0
    ComProc AddRef;                 // 1
    ComProc Release;                // 2
    ComProc get_DownloadOperation;  // 3  (ICoreWebView2DownloadOperation** out, a reference)
    ComProc get_Cancel;             // 4
    ComProc put_Cancel;             // 5
    ComProc get_ResultFilePath;     // 6
    ComProc put_ResultFilePath;     // 7
    ComProc get_Handled;            // 8
    ComProc put_Handled;            // 9
    ComProc GetDeferral;            // 10
};
static_assert(offsetof(ICoreWebView2DownloadStartingEventArgsVtbl, get_DownloadOperation) / sizeof(ComProc) == 3);
static_assert(sizeof(ICoreWebView2DownloadStartingEventArgsVtbl) == 11 * sizeof(ComProc));

struct ICoreWebView2DownloadStartingEventArgs {
    const ICoreWebView2DownloadStartingEventArgsVtbl* vtbl;
};

}  // namespace edge
