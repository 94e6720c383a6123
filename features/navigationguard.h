// The navigation rule of one view (rules/navigationrule.h) carried out: every
// navigation of its top-level document and of the frames inside it is judged
// as it starts, and what the rule does not allow is cancelled, handed to the
// user's browser when the user asked for it, and logged. A component
// (component.h) that the main view and each pop-up attach, before any other
// navigation handler of the view.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pkg/edge/EventRegistrationToken.h"
#include "pkg/edge/ICoreWebView2NavigationStartingEventHandler.h"
#include "pkg/edge/component.h"
#include "rules/navigationrule.h"

namespace edge {

inline constexpr char kNavigationRefusedFormat[] = "Navigation refused (user-initiated %d): %s";
inline constexpr char kFrameNavigationRefusedFormat[] = "Frame navigation refused: %s";
// A view that would not take the guard's handler for an event.
inline constexpr char kNavigationGuardRefusedFormat[] = "The view refused the navigation rule's %s handler: %08x";

struct NavigationGuardOptions {
    std::string appAddress;  // its origin is the application's
    // Further origins the view may show: a pop-up's (the product's list), none
    // for the main view.
    std::span<const std::string_view> moreOrigins;
    // The view's own navigations, told by the code that starts them; kept by
    // the view's host for as long as the component is attached. May be null
    // (then no navigation counts as the shell's own).
    OwnNavigations* own = nullptr;
    Dispatcher dispatch;  // the window's queue
};

class NavigationGuard final : public Component<ICoreWebView2NavigationStartingEventHandlerImpl,
                                               ICoreWebView2FrameNavigationStartingEventHandlerImpl> {
public:
    std::uintptr_t NavigationStarting(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) override;
    std::uintptr_t FrameNavigationStarting(ICoreWebView2* sender,
                                           ICoreWebView2NavigationStartingEventArgs* args) override;

    ICoreWebView2NavigationStartingEventHandler navigationStarting;
    ICoreWebView2FrameNavigationStartingEventHandler frameNavigationStarting;

private:
    NavigationGuard(ICoreWebView2* view, NavigationGuardOptions options);
    ~NavigationGuard() override = default;
    void Unregister(ICoreWebView2* view) override;

    NavigationGuardOptions options_;
    EventRegistrationToken startingToken_{};
    EventRegistrationToken frameToken_{};
    friend NavigationGuard* AttachNavigationGuard(ICoreWebView2* view, NavigationGuardOptions options);
};

// Registers a new guard's handlers on `view`; the caller holds the returned
// component's first reference (Detach gives it back).
NavigationGuard* AttachNavigationGuard(ICoreWebView2* view, NavigationGuardOptions options);

}  // namespace edge
