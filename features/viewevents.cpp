#include "features/viewevents.h"

#include "internal/errors/ignore.h"
#include "pkg/edge/corewebview2.h"
#include "features/newwindow.h"
#include "features/processfailure.h"

namespace edge {

ViewEvents::ViewEvents(ViewEventsOptions options, ICoreWebView2* view)
    : Component(view, options.dispatch),
      newWindowRequested(this),
      windowCloseRequested(this),
      processFailed(this),
      options_(std::move(options)) {}

ViewEvents* AttachViewEvents(ICoreWebView2* view, ViewEventsOptions options) {
    auto* events = new ViewEvents(std::move(options), view);
    // A view that refuses a registration simply never raises that event
    // here, and the runtime's defaults apply.
    constexpr char kRefused[] = "a refused registration leaves the runtime's default";
    errors::IgnoreResult(
        view->vtbl->add_NewWindowRequested.Call(view, &events->newWindowRequested, &events->newWindowToken_), kRefused);
    errors::IgnoreResult(view->vtbl->add_ProcessFailed.Call(view, &events->processFailed, &events->failedToken_),
                         kRefused);
    if (events->options_.onCloseRequested) {
        errors::IgnoreResult(
            view->vtbl->add_WindowCloseRequested.Call(view, &events->windowCloseRequested, &events->closeToken_),
            kRefused);
        events->closeRegistered_ = true;
    }
    return events;
}

void ViewEvents::Unregister(ICoreWebView2* view) {
    // Nothing to do about a removal the view refuses: the view is going.
    constexpr char kGoing[] = "the view is going";
    errors::IgnoreResult(view->vtbl->remove_NewWindowRequested.Call(view, newWindowToken_.value), kGoing);
    errors::IgnoreResult(view->vtbl->remove_ProcessFailed.Call(view, failedToken_.value), kGoing);
    if (closeRegistered_) {
        errors::IgnoreResult(view->vtbl->remove_WindowCloseRequested.Call(view, closeToken_.value), kGoing);
    }
}

std::uintptr_t ViewEvents::NewWindowRequested(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
    if (args != nullptr) {
        HandleNewWindowRequested(args, options_.appAddress);
    }
    return S_OK;
}

std::uintptr_t ViewEvents::WindowCloseRequested(ICoreWebView2*, ::IUnknown*) {
    if (options_.onCloseRequested) {
        options_.onCloseRequested();
    }
    return S_OK;
}

std::uintptr_t ViewEvents::ProcessFailed(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
    if (sender == nullptr || args == nullptr) {
        return S_OK;
    }
    const ProcessFailureAsk ask = HandleProcessFailed(sender, args, failures_);
    if (ask.question != ProcessFailureQuestion::None) {
        // Asked from the window's queue once this handler has returned; the
        // view may have been detached by then (its pop-up closed).
        Later([this, ask] { AskAfterProcessFailure(ask, View(), failures_, options_.owner); });
    }
    return S_OK;
}

}  // namespace edge
