// The offline page: when the application cannot be reached, the view shows the
// shell's own page, and a timer on the view's window navigates back to the
// application on the schedule of offline.h. A component (component.h) that
// the main view attaches; pop-ups have none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/w32/owned.h"
#include "internal/w32/w32.h"
#include "pkg/edge/EventRegistrationToken.h"
#include "pkg/edge/ICoreWebView2DownloadStartingEventHandler.h"
#include "pkg/edge/ICoreWebView2NavigationStartingEventHandler.h"
#include "pkg/edge/component.h"
#include "pkg/edge/corewebview2.h"
#include "rules/offlinerule.h"
#include "rules/navigationrule.h"

namespace edge {

// Logged when the retry timer's work fails; nothing thrown leaves the timer.
inline constexpr char kOfflineRetryFailedFormat[] = "Offline page retry failed: %s";
// Each download's start, with no more of its address than the origin (the
// log goes to support).
inline constexpr char kDownloadStartedFormat[] = "A download started from %s";
inline constexpr char kDownloadUnknownOrigin[] = "an address without an origin";

class OfflineFallback final
    : public Component<ICoreWebView2NavigationCompletedEventHandlerImpl,
                       ICoreWebView2NavigationStartingEventHandlerImpl, ICoreWebView2DownloadStartingEventHandlerImpl> {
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

    // A navigation of the view became a download (DownloadStarting, from
    // ICoreWebView2_4 when the runtime has it): its status 9 completion is
    // then a download, not a stopped connection. Logged with its origin.
    std::uintptr_t DownloadStarting(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) override;

    // The retry timer fired: navigates to the application while the page shows.
    void RetryDue();

    // The shell's own page shows (from the first connectivity failure until
    // the application or another page is back).
    bool Showing() const { return retries_.Showing(); }

    // The component whose retry timer runs on `window`, if one is attached.
    static OfflineFallback* OfWindow(HWND window);

    ICoreWebView2NavigationStartingEventHandler navigationStarting;
    ICoreWebView2NavigationCompletedEventHandler navigationCompleted;
    ICoreWebView2DownloadStartingEventHandler downloadStarting;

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
    w32::ComRef<ICoreWebView2> later_;  // the view's ICoreWebView2_4 face, when it has one
    EventRegistrationToken downloadToken_{};
    bool downloadRegistered_ = false;
    friend OfflineFallback* AttachOfflineFallback(ICoreWebView2* view, HWND window, Dispatcher dispatch);
};

// Registers a new offline page's handler on `view`, whose window is `window`
// (its timer's; one offline page per window). The caller holds the returned
// component's first reference (Detach gives it back).
OfflineFallback* AttachOfflineFallback(ICoreWebView2* view, HWND window, Dispatcher dispatch);

}  // namespace edge
