// A close the user asks for gives the page its say first (closerule.h): the
// view goes to about:blank, which runs the page's beforeunload and the
// runtime's own "Leave site?" dialog when the page asks for one, and the
// window closes only once that navigation has completed successfully. A
// component (component.h) that the main view and each pop-up attach.
#pragma once

#include <cstdint>
#include <string_view>

#include "internal/w32/w32.h"
#include "pkg/edge/EventRegistrationToken.h"
#include "pkg/edge/ICoreWebView2NavigationStartingEventHandler.h"
#include "pkg/edge/component.h"
#include "pkg/edge/corewebview2.h"
#include "rules/closerule.h"
#include "rules/navigationrule.h"

namespace edge {

class CloseGuard final : public Component<ICoreWebView2NavigationStartingEventHandlerImpl,
                                          ICoreWebView2NavigationCompletedEventHandlerImpl> {
public:
    // The window's close request (WM_CLOSE at the user's hand). True: close
    // now. False: the page is being asked; once it lets the view go, the
    // window gets WM_CLOSE again, and this answers true.
    bool AllowClose(const CloseFacts& facts);

    // Whether the navigation `navigationId` to `uri` is the shell's own, made
    // to close the view: true from the moment AllowClose asked the page until
    // that navigation completes. A navigation rule lets it pass.
    bool IsShellClose(std::uint64_t navigationId, std::string_view uri) const {
        return rule_.IsShellClose(navigationId, uri);
    }
    // The page is being asked.
    bool Asking() const { return rule_.Asking(); }

    std::uintptr_t NavigationStarting(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) override;
    std::uintptr_t NavigationCompleted(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) override;

    ICoreWebView2NavigationStartingEventHandler navigationStarting;
    ICoreWebView2NavigationCompletedEventHandler navigationCompleted;

private:
    CloseGuard(ICoreWebView2* view, HWND window, OwnNavigations* own, Dispatcher dispatch);
    ~CloseGuard() override = default;
    void Unregister(ICoreWebView2* view) override;

    HWND window_;
    // The view's own navigations, for the navigation rule to let the close's
    // about:blank pass; kept by the view's host while the guard is attached.
    OwnNavigations* own_;
    CloseRule rule_;
    bool released_ = false;  // the page let the view go: the next request closes
    EventRegistrationToken startingToken_{};
    EventRegistrationToken completedToken_{};
    friend CloseGuard* AttachCloseGuard(ICoreWebView2* view, HWND window, OwnNavigations* own, Dispatcher dispatch);
};

// Registers a close guard on `view`, whose window is `window`. The caller
// holds the returned component's first reference (Detach gives it back).
CloseGuard* AttachCloseGuard(ICoreWebView2* view, HWND window, OwnNavigations* own, Dispatcher dispatch);

}  // namespace edge
