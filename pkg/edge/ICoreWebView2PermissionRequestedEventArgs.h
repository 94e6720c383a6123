// ICoreWebView2PermissionRequestedEventArgs: a page's permission request,
// answered inside the event. Used only during the event call that delivers
// it; no reference is taken.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pkg/edge/comproc.h"

namespace edge {

inline constexpr GUID IID_ICoreWebView2PermissionRequestedEventArgs{
    0x973ae2ef, 0xff18, 0x4894, {0x8f, 0xb2, 0x3c, 0x75, 0x8f, 0x04, 0x68, 0x10}};

// The 32-bit base type is part of the call contract: get_PermissionKind writes the value through a
// pointer, so the variable behind it must have exactly that size.
enum COREWEBVIEW2_PERMISSION_KIND : std::uint32_t {
    COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION = 0,
    COREWEBVIEW2_PERMISSION_KIND_MICROPHONE = 1,
    COREWEBVIEW2_PERMISSION_KIND_CAMERA = 2,
    COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION = 3,
    COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS = 4,
    COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS = 5,
    COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ = 6,
};

// The answer that put_State hands back. DEFAULT leaves the decision to the browser's own handling,
// which may prompt the user, so it is not a refusal; only DENY is.
enum COREWEBVIEW2_PERMISSION_STATE : std::uint32_t {
    COREWEBVIEW2_PERMISSION_STATE_DEFAULT = 0,
    COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1,
    COREWEBVIEW2_PERMISSION_STATE_DENY = 2,
};

// Slots are found by position, not by name: get_PermissionKind is read at 4 * sizeof(ComProc), so
// moving an entry makes a call reach another method with the wrong arguments.
struct ICoreWebView2PermissionRequestedEventArgsVtbl {
    ComProc QueryInterface;       // 0
    ComProc AddRef;               // 1
    ComProc Release;              // 2
    ComProc get_Uri;              // 3  (LPWSTR* out; free it with CoTaskMemFree)
    ComProc get_PermissionKind;   // 4  (COREWEBVIEW2_PERMISSION_KIND* out)
    ComProc get_IsUserInitiated;  // 5
    ComProc get_State;            // 6
    ComProc put_State;            // 7  (COREWEBVIEW2_PERMISSION_STATE)
    ComProc GetDeferral;          // 8
};
static_assert(offsetof(ICoreWebView2PermissionRequestedEventArgsVtbl, get_Uri) / sizeof(ComProc) == 3);
static_assert(offsetof(ICoreWebView2PermissionRequestedEventArgsVtbl, get_PermissionKind) / sizeof(ComProc) == 4);
static_assert(offsetof(ICoreWebView2PermissionRequestedEventArgsVtbl, put_State) / sizeof(ComProc) == 7);
// Catches an added or dropped entry, even after slot 7 where the offset checks above see nothing.
static_assert(sizeof(ICoreWebView2PermissionRequestedEventArgsVtbl) == 9 * sizeof(ComProc));

// Describes just the leading table pointer of an object the runtime owns; use it through pointers
// and never create or copy one.
struct ICoreWebView2PermissionRequestedEventArgs {
    const ICoreWebView2PermissionRequestedEventArgsVtbl* vtbl;
};

}  // namespace edge
