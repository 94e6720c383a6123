/*
 * Judges a view's navigations as they start and cancels the ones the rule does not allow.
 * AttachNavigationGuard registers one object for two events; each handler reads the address with
 * Read, asks a rule function for an action and carries it out before it returns. Top-level
 * navigations can also be handed to OpenOutside, so they share its process-wide limit with the
 * new-window requests. The view's own navigations have to be announced through OwnNavigations
 * before they start, as OfflineFallback does for its page and its retries.
 */
#include "features/navigationguard.h"

#include "internal/errors/ignore.h"
#include "internal/log/log.h"
#include "internal/w32/owned.h"
#include "internal/w32/structs.h"
#include "internal/w32/wide.h"
#include "pkg/edge/corewebview2.h"
#include "features/newwindow.h"

namespace edge {

namespace {

// What the runtime's arguments said about a starting navigation.
struct Starting {
    std::string uri;
    bool userInitiated = false;
};

Starting Read(ICoreWebView2NavigationStartingEventArgs* args) {
    Starting s;
    w32::CoTaskMemText uri;
    errors::IgnoreResult(args->vtbl->get_Uri.Call(args, uri.Put()), "an address that cannot be read is refused");
    s.uri = w32::Utf16PtrToString(uri.get());
    BOOL user = FALSE;
    errors::IgnoreResult(args->vtbl->get_IsUserInitiated.Call(args, &user),
                         "unread, it stays FALSE: the navigation counts as the page's own");
    s.userInitiated = user != FALSE;
    return s;
}

void Cancel(ICoreWebView2NavigationStartingEventArgs* args) {
    // A view that refuses the cancel goes on: there is nothing else to stop it with.
    errors::IgnoreResult(args->vtbl->put_Cancel.Call(args, TRUE), "nothing else stops a navigation");
}

}  // namespace

// The base gets a copy of the dispatcher, since options is moved into options_ only afterwards and
// must still be whole then.
NavigationGuard::NavigationGuard(ICoreWebView2* view, NavigationGuardOptions options)
    : Component(view, options.dispatch),
      navigationStarting(this),
      frameNavigationStarting(this),
      options_(std::move(options)) {}

NavigationGuard* AttachNavigationGuard(ICoreWebView2* view, NavigationGuardOptions options) {
    auto* guard = new NavigationGuard(view, std::move(options));
    // A view that refuses the registration has no rule: it is logged, as
    // nothing else would show it.
    const CallResult top =
        view->vtbl->add_NavigationStarting.Call(view, &guard->navigationStarting, &guard->startingToken_);
    // A refusal does not end the attach: the other event is still tried, so a guard can be in
    // force for one event alone.
    if (top.Failed()) {
        logger::Printf(kNavigationGuardRefusedFormat, "NavigationStarting", static_cast<unsigned>(top.Hresult()));
    }
    const CallResult frames =
        view->vtbl->add_FrameNavigationStarting.Call(view, &guard->frameNavigationStarting, &guard->frameToken_);
    if (frames.Failed()) {
        logger::Printf(kNavigationGuardRefusedFormat, "FrameNavigationStarting",
                       static_cast<unsigned>(frames.Hresult()));
    }
    return guard;
}

void NavigationGuard::Unregister(ICoreWebView2* view) {
    errors::IgnoreResult(view->vtbl->remove_NavigationStarting.Call(view, startingToken_.value), "the view is going");
    errors::IgnoreResult(view->vtbl->remove_FrameNavigationStarting.Call(view, frameToken_.value), "the view is going");
}

std::uintptr_t NavigationGuard::NavigationStarting(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    if (args == nullptr || View() == nullptr) {
        return S_OK;
    }
    const Starting s = Read(args);
    // Take has to run first, because its answer is one of the facts the rule weighs.
    const bool own = options_.own != nullptr && options_.own->Take(s.uri, s.userInitiated);
    const NavigationAction action =
        DecideNavigation(NavigationFacts{s.uri, s.userInitiated, own}, options_.appAddress, options_.moreOrigins);
    switch (action) {
    case NavigationAction::Allow: return S_OK;
    case NavigationAction::OpenExternally:
        // Cancelled first, so the view stays where it is even when OpenOutside then refuses the
        // address or has reached its limit.
        Cancel(args);
        OpenOutside(s.userInitiated, s.uri);
        return S_OK;
    case NavigationAction::Refuse:
        Cancel(args);
        logger::PagePrintf(kNavigationRefusedFormat, s.userInitiated ? 1 : 0, logger::PageText(s.uri).c_str());
        return S_OK;
    }
    return S_OK;
}

std::uintptr_t NavigationGuard::FrameNavigationStarting(ICoreWebView2*,
                                                        ICoreWebView2NavigationStartingEventArgs* args) {
    if (args == nullptr || View() == nullptr) {
        return S_OK;
    }
    const Starting s = Read(args);
    // Frames have no way out to the browser: OpenExternally would end here just like Refuse, with
    // a cancel and a log line, and neither userInitiated nor own is consulted.
    if (DecideFrameNavigation(s.uri) != NavigationAction::Allow) {
        Cancel(args);
        logger::PagePrintf(kFrameNavigationRefusedFormat, logger::PageText(s.uri).c_str());
    }
    return S_OK;
}

}  // namespace edge
