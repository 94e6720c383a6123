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
#include "pkg/edge/component.h"
#include "pkg/edge/corewebview2.h"
#include "pkg/edge/offline.h"

namespace edge {

// Logged when the retry timer's work fails; nothing thrown leaves the timer.
inline constexpr char kOfflineRetryFailedFormat[] = "Offline page retry failed: %s";

class OfflineFallback final : public Component<ICoreWebView2NavigationCompletedEventHandlerImpl> {
public:
    // The address the window navigates the view to: the application's, which
    // the page's retries go back to. Until it is given (a view the window
    // never navigated) there is no offline page.
    void SetAppAddress(std::string_view address) { appAddress_ = std::string(address); }

    // Acts on a completed navigation of the view: shows the shell's own page
    // when the application cannot be reached, and arms or stops the retries.
    std::uintptr_t NavigationCompleted(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) override;

    // The retry timer fired: navigates to the application while the page shows.
    void RetryDue();

    // The component whose retry timer runs on `window`, if one is attached.
    static OfflineFallback* OfWindow(HWND window);

    ICoreWebView2NavigationCompletedEventHandler navigationCompleted;

private:
    OfflineFallback(ICoreWebView2* view, HWND window, Dispatcher dispatch);
    ~OfflineFallback() override = default;
    // Also stops the timer: nothing of the component runs once it is detached.
    void Unregister(ICoreWebView2* view) override;

    HWND window_;
    std::string appAddress_;
    OfflineRetries retries_;
    EventRegistrationToken token_{};
    friend OfflineFallback* AttachOfflineFallback(ICoreWebView2* view, HWND window, Dispatcher dispatch);
};

// Registers a new offline page's handler on `view`, whose window is `window`
// (its timer's; one offline page per window). The caller holds the returned
// component's first reference (Detach gives it back).
OfflineFallback* AttachOfflineFallback(ICoreWebView2* view, HWND window, Dispatcher dispatch);

}  // namespace edge
