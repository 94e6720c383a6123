// The events every view of the shell handles alike, the main view and each
// pop-up's: new-window requests, the page's own close request, and failures
// of its browser processes. Attached by the host's controller completion and
// by each pop-up host.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "pkg/edge/EventRegistrationToken.h"
#include "pkg/edge/ICoreWebView2NewWindowRequestedEventHandler.h"
#include "pkg/edge/ICoreWebView2ProcessFailedEventHandler.h"
#include "pkg/edge/ICoreWebView2WindowCloseRequestedEventHandler.h"
#include "pkg/edge/processfailurerule.h"

namespace edge {

struct ViewEventsOptions {
    HWND owner = nullptr;    // the view's window: owner of its boxes
    std::string appAddress;  // the app's address: its origin is the app's own
    // What the page's window.close() does; without it the request is ignored
    // (the main window closes only at the user's hand).
    std::function<void()> onCloseRequested;
};

// The handler objects of one view. Counted as COM counts them: the view's
// registrations and the holder returned by AttachViewEvents each hold one
// reference, and the last Release frees it.
class ViewEvents final : public ICoreWebView2NewWindowRequestedEventHandlerImpl,
                         public ICoreWebView2WindowCloseRequestedEventHandlerImpl,
                         public ICoreWebView2ProcessFailedEventHandlerImpl {
public:
    explicit ViewEvents(ViewEventsOptions options);
    ViewEvents(const ViewEvents&) = delete;
    ViewEvents& operator=(const ViewEvents&) = delete;

    // Unregisters the handlers from `view` (whose registrations these are) and
    // gives back the caller's reference. The view must still be usable.
    void Detach(ICoreWebView2* view);

    std::uintptr_t QueryInterface(const HandlerIdentity& self, const GUID* riid, void** ppvObject) override;
    std::uintptr_t AddRef() override;
    std::uintptr_t Release() override;

    std::uintptr_t NewWindowRequested(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) override;
    std::uintptr_t WindowCloseRequested(ICoreWebView2* sender, ::IUnknown* args) override;
    std::uintptr_t ProcessFailed(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) override;

    ICoreWebView2NewWindowRequestedEventHandler newWindowRequested;
    ICoreWebView2WindowCloseRequestedEventHandler windowCloseRequested;
    ICoreWebView2ProcessFailedEventHandler processFailed;

private:
    ~ViewEvents() = default;

    ViewEventsOptions options_;
    RenderFailures failures_;
    std::atomic<std::uintptr_t> refs_{1};
    EventRegistrationToken newWindowToken_{};
    EventRegistrationToken closeToken_{};
    EventRegistrationToken failedToken_{};
    bool closeRegistered_ = false;
    friend ViewEvents* AttachViewEvents(ICoreWebView2* view, ViewEventsOptions options);
};

// Registers a new set of handlers on `view`; the caller holds the returned
// object's first reference (Detach gives it back).
ViewEvents* AttachViewEvents(ICoreWebView2* view, ViewEventsOptions options);

}  // namespace edge
