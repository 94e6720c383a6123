// ICoreWebView2Settings: the view's feature switches.
#pragma once

#include <cstddef>

#include "internal/errors/errors.h"
#include "pkg/edge/comproc.h"

namespace edge {

// Identifies the base settings interface, whose table ends at slot 20; later settings interfaces
// have ids of their own.
inline constexpr GUID IID_ICoreWebView2Settings{
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};

// After the three IUnknown entries come getter and setter pairs, so pair n, counted from 0, has
// its getter at 3 + 2n and its setter one later. Developer tools are pair 4: getter 11, setter 12.
// Entries the shell does not call must stay, because they hold the later ones in place.
struct ICoreWebView2SettingsVtbl {
    ComProc QueryInterface;                      // 0
    ComProc AddRef;                              // 1
    ComProc Release;                             // 2
    ComProc get_IsScriptEnabled;                 // 3
    ComProc put_IsScriptEnabled;                 // 4
    ComProc get_IsWebMessageEnabled;             // 5
    ComProc put_IsWebMessageEnabled;             // 6
    ComProc get_AreDefaultScriptDialogsEnabled;  // 7
    ComProc put_AreDefaultScriptDialogsEnabled;  // 8
    ComProc get_IsStatusBarEnabled;              // 9
    ComProc put_IsStatusBarEnabled;              // 10
    ComProc get_AreDevToolsEnabled;              // 11
    ComProc put_AreDevToolsEnabled;              // 12
    ComProc get_AreDefaultContextMenusEnabled;   // 13
    ComProc put_AreDefaultContextMenusEnabled;   // 14
    ComProc get_AreHostObjectsAllowed;           // 15
    ComProc put_AreHostObjectsAllowed;           // 16
    ComProc get_IsZoomControlEnabled;            // 17
    ComProc put_IsZoomControlEnabled;            // 18
    ComProc get_IsBuiltInErrorPageEnabled;       // 19
    ComProc put_IsBuiltInErrorPageEnabled;       // 20
};
// These two slots are the ones the Put functions call; a shift by one would call a getter with a
// flag where it expects a pointer.
static_assert(offsetof(ICoreWebView2SettingsVtbl, put_AreDevToolsEnabled) / sizeof(ComProc) == 12);
static_assert(offsetof(ICoreWebView2SettingsVtbl, put_AreDefaultContextMenusEnabled) / sizeof(ComProc) == 14);
// Three IUnknown entries plus nine pairs make 21.
static_assert(sizeof(ICoreWebView2SettingsVtbl) == 21 * sizeof(ComProc));

struct ICoreWebView2Settings {
    const ICoreWebView2SettingsVtbl* vtbl;
};

// put_AreDefaultContextMenusEnabled with 1 or 0.
errors::Status PutAreDefaultContextMenusEnabled(ICoreWebView2Settings* settings, bool enabled);

// put_AreDevToolsEnabled with 1 or 0.
errors::Status PutAreDevToolsEnabled(ICoreWebView2Settings* settings, bool enabled);

}  // namespace edge
