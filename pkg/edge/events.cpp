// What the host does with the control's events.
#include <memory>

#include "internal/log/log.h"
#include "internal/w32/structs.h"
#include "pkg/edge/chromium.h"
#include "pkg/edge/origin.h"

namespace edge {

namespace {

struct TaskMemFree {
    void operator()(wchar_t* p) const { w32::CoTaskMemFree(p); }
};

}  // namespace

std::uintptr_t Chromium::MessageReceived(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
    // Stays null when the page posted something other than a string. Freed
    // however the handling ends, a failure thrown from the page call included.
    wchar_t* text = nullptr;
    args->vtbl->TryGetWebMessageAsString.Call(args, &text);
    const std::unique_ptr<wchar_t, TaskMemFree> owned(text);
    if (MessageCallback) {
        MessageCallback(w32::Utf16PtrToString(text));
    }
    // The page gets every text back, after the host has handled it.
    sender->vtbl->PostWebMessageAsString.Call(sender, text);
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
    args->vtbl->get_PermissionKind.Call(args, &kind);
    // An origin that cannot be read is no one's: it gets the default state.
    wchar_t* uri = nullptr;
    args->vtbl->get_Uri.Call(args, &uri);
    const std::string requester = w32::Utf16PtrToString(uri);
    w32::CoTaskMemFree(uri);
    args->vtbl->put_State.Call(args, PermissionFor(kind, requester));
    return S_OK;
}

std::uintptr_t Chromium::WebResourceRequested(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
    const auto request = GetRequest(args);
    if (!request.ok()) {
        logger::Fatalf("%s", request.err->Text().c_str());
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
