// What the host does with the events it handles itself; the features' events
// are their components' (features/: permissions, offlinepage, viewevents).
#include "internal/errors/ignore.h"
#include "internal/log/log.h"
#include "internal/w32/owned.h"
#include "internal/w32/wide.h"
#include "pkg/edge/chromium.h"
#include "rules/bridgesource.h"

namespace edge {

std::uintptr_t Chromium::MessageReceived(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
    // Only the application's documents use the bridge: a page of another
    // origin that reached the view gets no answer, no echo, no say in the
    // log beyond one line, and its message is not even read.
    w32::CoTaskMemText source;
    errors::IgnoreResult(args->vtbl->get_Source.Call(args, source.Put()),
                         "a source that cannot be read is no one's: the message is refused");
    const std::string from = w32::Utf16PtrToString(source.get());
    source.Reset();
    if (!BridgeAccepts(from, PermissionOrigin)) {
        if (refusedSenders.FirstOf(Document(), from)) {
            logger::PagePrintf(kBridgeMessageRefusedFormat, logger::PageText(from).c_str());
        }
        return S_OK;
    }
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

std::uintptr_t Chromium::WebResourceRequested(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
    // The shell adds no resource filter, and the runtime raises this event only
    // for requests that match one: an event that comes anyway, and then cannot
    // even give its request, comes from a runtime the shell cannot rely on for
    // the page's requests. The run ends with the error logged rather than
    // carrying on with a page whose loading is in doubt.
    const auto request = GetRequest(args);
    if (!request.ok()) {
        // Pinned: ResourceHandlerDeathTest.ARequestThatCannotBeFetchedEndsTheRun and
        // .ASuccessWithoutARequestEndsTheRun (tests/windows/edge/resource_handler_test.cpp).
        logger::LogAndEndProcess("%s", request.err->Text().c_str());
    }
    return S_OK;
}

std::uintptr_t Chromium::AcceleratorKeyPressed(ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*) {
    return S_OK;  // left as the control raised it
}

}  // namespace edge
