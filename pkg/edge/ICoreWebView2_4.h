// ICoreWebView2_4: the view's later methods, up to DownloadStarting (SDK
// 1.0.902.49, in the 1.0.992.28 set). A runtime that lacks it answers its
// QueryInterface with E_NOINTERFACE; the shell then does without.
#pragma once

#include <cstddef>

#include "pkg/edge/comproc.h"
#include "pkg/edge/corewebview2.h"

namespace edge {

inline constexpr GUID IID_ICoreWebView2_4{0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};

struct ICoreWebView2_4Vtbl {
    ICoreWebView2Vtbl base;                       // 0 to 60
    ComProc add_WebResourceResponseReceived;      // 61 (ICoreWebView2_2)
    ComProc remove_WebResourceResponseReceived;   // 62
    ComProc NavigateWithWebResourceRequest;       // 63
    ComProc add_DOMContentLoaded;                 // 64
    ComProc remove_DOMContentLoaded;              // 65
    ComProc get_CookieManager;                    // 66
    ComProc get_Environment;                      // 67
    ComProc TrySuspend;                           // 68 (ICoreWebView2_3)
    ComProc Resume;                               // 69
    ComProc get_IsSuspended;                      // 70
    ComProc SetVirtualHostNameToFolderMapping;    // 71
    ComProc ClearVirtualHostNameToFolderMapping;  // 72
    ComProc add_FrameCreated;                     // 73 (ICoreWebView2_4)
    ComProc remove_FrameCreated;                  // 74
    ComProc add_DownloadStarting;                 // 75 (handler, EventRegistrationToken* out)
    ComProc remove_DownloadStarting;              // 76 (EventRegistrationToken)
};
static_assert(sizeof(ICoreWebView2Vtbl) == 61 * sizeof(ComProc));
static_assert(offsetof(ICoreWebView2_4Vtbl, add_DOMContentLoaded) / sizeof(ComProc) == 64);
static_assert(offsetof(ICoreWebView2_4Vtbl, add_DownloadStarting) / sizeof(ComProc) == 75);
static_assert(offsetof(ICoreWebView2_4Vtbl, remove_DownloadStarting) / sizeof(ComProc) == 76);
static_assert(sizeof(ICoreWebView2_4Vtbl) == 77 * sizeof(ComProc));

struct ICoreWebView2_4 {
    const ICoreWebView2_4Vtbl* vtbl;
};

}  // namespace edge
