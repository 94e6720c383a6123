// The events every view of the shell handles alike, the main view and each
// pop-up's: new-window requests, the page's own close request, and failures
// of its browser processes. A component (component.h) that the main view and
// each pop-up attach.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pkg/edge/EventRegistrationToken.h"
#include "pkg/edge/ICoreWebView2NewWindowRequestedEventHandler.h"
#include "pkg/edge/ICoreWebView2ProcessFailedEventHandler.h"
#include "pkg/edge/ICoreWebView2WindowCloseRequestedEventHandler.h"
#include "pkg/edge/component.h"
#include "rules/processfailurerule.h"

namespace edge {

struct ViewEventsOptions {
    HWND owner = nullptr;    // the view's window: owner of its boxes
    std::string appAddress;  // the app's address: its origin is the app's own
    // What the page's window.close() does; without it the request is ignored
    // (the main window closes only at the user's hand).
    std::function<void()> onCloseRequested;
    Dispatcher dispatch;  // the window's queue
};

// The handler objects of one view.
class ViewEvents final
    : public Component<ICoreWebView2NewWindowRequestedEventHandlerImpl,
                       ICoreWebView2WindowCloseRequestedEventHandlerImpl, ICoreWebView2ProcessFailedEventHandlerImpl> {
public:
    // Registered on nothing until AttachViewEvents registers it on `view`.
    explicit ViewEvents(ViewEventsOptions options, ICoreWebView2* view = nullptr);

    std::uintptr_t NewWindowRequested(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) override;
    std::uintptr_t WindowCloseRequested(ICoreWebView2* sender, ::IUnknown* args) override;
    std::uintptr_t ProcessFailed(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) override;

    ICoreWebView2NewWindowRequestedEventHandler newWindowRequested;
    ICoreWebView2WindowCloseRequestedEventHandler windowCloseRequested;
    ICoreWebView2ProcessFailedEventHandler processFailed;

private:
    ~ViewEvents() override = default;
    void Unregister(ICoreWebView2* view) override;

    ViewEventsOptions options_;
    ProcessFailureRule failures_;  // the view's own memory of its process failures
    EventRegistrationToken newWindowToken_{};
    EventRegistrationToken closeToken_{};
    EventRegistrationToken failedToken_{};
    bool closeRegistered_ = false;
    friend ViewEvents* AttachViewEvents(ICoreWebView2* view, ViewEventsOptions options);
};

// Registers a new set of handlers on `view`; the caller holds the returned
// component's first reference (Detach gives it back).
ViewEvents* AttachViewEvents(ICoreWebView2* view, ViewEventsOptions options);

}  // namespace edge
