// ICoreWebView2ProcessFailedEventArgs2 and 3: why a browser process of a
// view failed (reason, exit code, process description; SDK 1.0.818.41, in
// the 1.0.992.28 set) and the module the failure came from (Args3, SDK
// 1.0.2420.47, not in that set). Queried on the failure's arguments; a
// runtime that lacks them answers E_NOINTERFACE. Used only during the event
// call, through a reference that is given back.
#pragma once

#include <cstddef>

#include "pkg/edge/comproc.h"

namespace edge {

inline constexpr GUID IID_ICoreWebView2ProcessFailedEventArgs2{
    0x4dab9422, 0x46fa, 0x4c3e, {0xa5, 0xd2, 0x41, 0xd2, 0x07, 0x1d, 0x36, 0x80}};
inline constexpr GUID IID_ICoreWebView2ProcessFailedEventArgs3{
    0xab667428, 0x094d, 0x5fd1, {0xb4, 0x80, 0x8b, 0x4c, 0x0f, 0xdb, 0xdf, 0x2f}};

// COREWEBVIEW2_PROCESS_FAILED_REASON (0 to 5 in the 1.0.992.28 reference, 6 later).
enum COREWEBVIEW2_PROCESS_FAILED_REASON : std::uint32_t {
    COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED = 0,
    COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE = 1,
    COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED = 2,
    COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED = 3,
    COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED = 4,
    COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY = 5,
    COREWEBVIEW2_PROCESS_FAILED_REASON_PROFILE_DELETED = 6,
};

// The table of Args3, whose first eight slots are Args2's (and whose first
// four are the base interface's).
struct ICoreWebView2ProcessFailedEventArgs3Vtbl {
    ComProc QueryInterface;                  // 0
    ComProc AddRef;                          // 1
    ComProc Release;                         // 2
    ComProc get_ProcessFailedKind;           // 3
    ComProc get_Reason;                      // 4  (COREWEBVIEW2_PROCESS_FAILED_REASON* out) -- Args2
    ComProc get_ExitCode;                    // 5  (int* out)
    ComProc get_ProcessDescription;          // 6  (LPWSTR* out; free it with CoTaskMemFree)
    ComProc get_FrameInfosForFailedProcess;  // 7
    ComProc get_FailureSourceModulePath;     // 8  (LPWSTR* out; free it with CoTaskMemFree) -- Args3
};
static_assert(offsetof(ICoreWebView2ProcessFailedEventArgs3Vtbl, get_Reason) / sizeof(ComProc) == 4);
static_assert(offsetof(ICoreWebView2ProcessFailedEventArgs3Vtbl, get_ProcessDescription) / sizeof(ComProc) == 6);
static_assert(offsetof(ICoreWebView2ProcessFailedEventArgs3Vtbl, get_FailureSourceModulePath) / sizeof(ComProc) == 8);

// An Args2 object uses the first eight entries only; slot 8 is read only
// from an object that answered for Args3.
struct ICoreWebView2ProcessFailedEventArgs2 {
    const ICoreWebView2ProcessFailedEventArgs3Vtbl* vtbl;
};

}  // namespace edge
