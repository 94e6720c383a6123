// The offline page: when the application cannot be reached, the view shows the
// shell's own page, and a timer on the view's window navigates back to the
// application on the schedule of offline.h. A component (component.h) that
// the main view attaches; pop-ups have none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/w32/w32.h"
#include "pkg/edge/EventRegistrationToken.h"
#include "pkg/edge/ICoreWebView2NavigationStartingEventHandler.h"
#include "pkg/edge/component.h"
#include "pkg/edge/corewebview2.h"
#include "rules/offlinerule.h"
#include "rules/navigationrule.h"

namespace edge {

// Logged when the retry timer's work fails; nothing thrown leaves the timer.
inline constexpr char kOfflineRetryFailedFormat[] = "Offline page retry failed: %s";

class OfflineFallback final : public Component<ICoreWebView2NavigationCompletedEventHandlerImpl,
                                               ICoreWebView2NavigationStartingEventHandlerImpl> {
public:
    // The address the window navigates the view to: the application's, which
    // the page's retries go back to. Until it is given (a view the window
    // never navigated) there is no offline page.
    void SetAppAddress(std::string_view address) { appAddress_ = std::string(address); }
    // Where the component tells the view's navigation rule of the
    // navigations it starts (its page, its retries); kept by the view's host.
    void SetOwnNavigations(OwnNavigations* own) { own_ = own; }

    // Records a navigation of the view as it begins, under its id: what it
    // was going to is known only here (get_Source at its completion names
    // whatever document shows by then).
    std::uintptr_t NavigationStarting(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) override;

    // Acts on a completed navigation of the view, paired with its start by
    // id: shows the shell's own page when the application cannot be reached,
    // and arms or stops the retries.
    std::uintptr_t NavigationCompleted(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) override;

    // How many navigations of the view's top level have begun: each one
    // brings the document that a script run from then on goes to.
    std::uint64_t Starts() const { return starts_; }

    // The retry timer fired: navigates to the application while the page shows.
    void RetryDue();

    // The component whose retry timer runs on `window`, if one is attached.
    static OfflineFallback* OfWindow(HWND window);

    ICoreWebView2NavigationStartingEventHandler navigationStarting;
    ICoreWebView2NavigationCompletedEventHandler navigationCompleted;

private:
    OfflineFallback(ICoreWebView2* view, HWND window, Dispatcher dispatch);
    ~OfflineFallback() override = default;
    // Also stops the timer: nothing of the component runs once it is detached.
    void Unregister(ICoreWebView2* view) override;

    HWND window_;
    std::string appAddress_;
    OwnNavigations* own_ = nullptr;
    OfflineRetries retries_;
    std::uint64_t starts_ = 0;
    EventRegistrationToken startingToken_{};
    EventRegistrationToken token_{};
    friend OfflineFallback* AttachOfflineFallback(ICoreWebView2* view, HWND window, Dispatcher dispatch);
};

// Registers a new offline page's handler on `view`, whose window is `window`
// (its timer's; one offline page per window). The caller holds the returned
// component's first reference (Detach gives it back).
OfflineFallback* AttachOfflineFallback(ICoreWebView2* view, HWND window, Dispatcher dispatch);

}  // namespace edge
