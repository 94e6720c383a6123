// ICoreWebView2DownloadOperation: one download. The shell reads only its
// address (for the origin it logs). Used only during the event call that
// hands it over, through a reference the shell gives back.
#pragma once

#include <cstddef>

#include "pkg/edge/comproc.h"

namespace edge {

inline constexpr GUID IID_ICoreWebView2DownloadOperation{
    0x3d6b6cf2, 0xafe1, 0x44c7, {0xa9, 0x95, 0xc6, 0x51, 0x17, 0x71, 0x43, 0x36}};

struct ICoreWebView2DownloadOperationVtbl {
    ComProc QueryInterface;                  // 0
    ComProc AddRef;                          // 1
    ComProc Release;                         // 2
    ComProc add_BytesReceivedChanged;        // 3
    ComProc remove_BytesReceivedChanged;     // 4
    ComProc add_EstimatedEndTimeChanged;     // 5
    ComProc remove_EstimatedEndTimeChanged;  // 6
    ComProc add_StateChanged;                // 7
    ComProc remove_StateChanged;             // 8
    ComProc get_Uri;                         // 9  (LPWSTR* out; free it with CoTaskMemFree)
};
static_assert(offsetof(ICoreWebView2DownloadOperationVtbl, get_Uri) / sizeof(ComProc) == 9);

struct ICoreWebView2DownloadOperation {
    const ICoreWebView2DownloadOperationVtbl* vtbl;
};

}  // namespace edge
