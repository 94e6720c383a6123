// What the host does with the events it handles itself; the features' events
// are their components' (permissionrule, offlinepage, viewevents).
#include <memory>

#include "internal/log/log.h"
#include "internal/w32/structs.h"
#include "pkg/edge/chromium.h"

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

std::uintptr_t Chromium::WebResourceRequested(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
    // The shell adds no resource filter, and the runtime raises this event only
    // for requests that match one: an event that comes anyway, and then cannot
    // even give its request, is a runtime the shell cannot rely on for the
    // page's requests. The run ends with the error logged rather than carrying
    // on with a page whose loading is in doubt (pinned end to end by the
    // ending tests' request=fail and request=null cases).
    const auto request = GetRequest(args);
    if (!request.ok()) {
        logger::Fatalf("%s", request.err->Text().c_str());
    }
    return S_OK;
}

std::uintptr_t Chromium::AcceleratorKeyPressed(ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*) {
    return S_OK;  // left as the control raised it
}

}  // namespace edge
