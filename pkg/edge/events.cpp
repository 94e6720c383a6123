// What the host does with the control's events.
#include "internal/errors/ignore.h"
#include "internal/log/log.h"
#include "internal/w32/owned.h"
#include "internal/w32/structs.h"
#include "pkg/edge/chromium.h"
#include "pkg/edge/origin.h"

namespace edge {

std::uintptr_t Chromium::MessageReceived(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
    // Stays null when the page posted something other than a string. Freed
    // however the handling ends, a failure thrown from the page call included.
    w32::CoTaskMemText text;
    errors::IgnoreResult(args->vtbl->TryGetWebMessageAsString.Call(args, text.Put()),
                         "a message that is no string arrives as an empty one");
    if (MessageCallback) {
        MessageCallback(w32::Utf16PtrToString(text.get()));
    }
    // The page gets every text back, after the host has handled it.
    errors::IgnoreResult(sender->vtbl->PostWebMessageAsString.Call(sender, text.get()),
                         "a page that cannot be answered has gone");
    return S_OK;
}

COREWEBVIEW2_PERMISSION_STATE Chromium::PermissionFor(COREWEBVIEW2_PERMISSION_KIND kind, std::string_view uri) const {
    if (!SameOrigin(uri, PermissionOrigin)) {
        return COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    }
    const auto it = permissions.find(kind);
    return it == permissions.end() ? COREWEBVIEW2_PERMISSION_STATE_DEFAULT : it->second;
}

std::uintptr_t Chromium::PermissionRequested(ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    errors::IgnoreResult(args->vtbl->get_PermissionKind.Call(args, &kind), "an unread kind stays unknown");
    // An origin that cannot be read is no one's: it gets the default state.
    wchar_t* uri = nullptr;
    errors::IgnoreResult(args->vtbl->get_Uri.Call(args, &uri), "an unread origin stays empty");
    const std::string requester = w32::Utf16PtrToString(uri);
    w32::CoTaskMemFree(uri);
    errors::IgnoreResult(args->vtbl->put_State.Call(args, PermissionFor(kind, requester)),
                         "a state that cannot be set leaves the runtime's default");
    return S_OK;
}

std::uintptr_t Chromium::WebResourceRequested(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
    const auto request = GetRequest(args);
    if (!request.ok()) {
        // The run ends: a request the shell cannot read is one it cannot
        // vouch for. Pinned: e2e RunEnding, ResourceRequestCannotBeFetched.
        logger::FailFast("%s", request.err->Text().c_str());
    }
    return S_OK;
}

std::uintptr_t Chromium::NavigationCompleted(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) {
    OfflineNavigationCompleted(sender, args);
    return S_OK;
}

std::uintptr_t Chromium::AcceleratorKeyPressed(ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*) {
    return S_OK;  // left as the control raised it
}

}  // namespace edge
