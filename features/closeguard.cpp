#include "features/closeguard.h"

#include "internal/errors/ignore.h"
#include "internal/log/log.h"
#include "internal/w32/owned.h"
#include "internal/w32/structs.h"
#include "internal/w32/wide.h"
#include "pkg/edge/ICoreWebView2NavigationCompletedEventArgs.h"
#include "pkg/edge/ICoreWebView2NavigationStartingEventArgs.h"

namespace edge {

CloseGuard::CloseGuard(ICoreWebView2* view, HWND window, OwnNavigations* own, Dispatcher dispatch)
    : Component(view, std::move(dispatch)),
      navigationStarting(this),
      navigationCompleted(this),
      window_(window),
      own_(own) {}

CloseGuard* AttachCloseGuard(ICoreWebView2* view, HWND window, OwnNavigations* own, Dispatcher dispatch) {
    auto* guard = new CloseGuard(view, window, own, std::move(dispatch));
    // Without them no close navigation is ever seen to complete: the window
    // still closes at the user's second request.
    constexpr char kRefused[] = "a second close request closes at once";
    errors::IgnoreResult(
        view->vtbl->add_NavigationStarting.Call(view, &guard->navigationStarting, &guard->startingToken_), kRefused);
    errors::IgnoreResult(
        view->vtbl->add_NavigationCompleted.Call(view, &guard->navigationCompleted, &guard->completedToken_), kRefused);
    return guard;
}

void CloseGuard::Unregister(ICoreWebView2* view) {
    errors::IgnoreResult(view->vtbl->remove_NavigationStarting.Call(view, startingToken_.value), "the view is going");
    errors::IgnoreResult(view->vtbl->remove_NavigationCompleted.Call(view, completedToken_.value), "the view is going");
}

bool CloseGuard::AllowClose(const CloseFacts& given) {
    if (released_) {
        return true;
    }
    CloseFacts facts = given;
    ICoreWebView2* view = View();
    facts.noView = facts.noView || view == nullptr;
    const bool again = rule_.Asking();
    if (rule_.Request(facts) == CloseStep::CloseNow) {
        logger::Printf(kCloseAtOnceFormat, CloseAtOnceReason(facts, again));
        return true;
    }
    const auto address = w32::WideArg(kCloseAddress, "address to navigate to");
    if (address && own_ != nullptr) {
        own_->Expect(kCloseAddress);  // the shell's own navigation: the navigation rule lets it pass
    }
    if (!address || view->vtbl->Navigate.Call(view, address->c_str()).Failed()) {
        rule_.NavigationRefused();
        logger::Printf(kCloseAtOnceFormat, "the page cannot be asked");
        return true;
    }
    logger::Printf("%s", kCloseAskingText);
    return false;
}

std::uintptr_t CloseGuard::NavigationStarting(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    if (args == nullptr || !rule_.Asking()) {
        return S_OK;
    }
    std::uint64_t id = 0;
    w32::CoTaskMemText uri;
    if (args->vtbl->get_NavigationId.Call(args, &id).Failed() || args->vtbl->get_Uri.Call(args, uri.Put()).Failed()) {
        return S_OK;  // not known as the close navigation: the next close request closes at once
    }
    rule_.Started(id, w32::Utf16PtrToString(uri.get()));
    return S_OK;
}

std::uintptr_t CloseGuard::NavigationCompleted(ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
    if (args == nullptr || !rule_.Asking()) {
        return S_OK;
    }
    BOOL success = FALSE;
    std::uint64_t id = 0;
    if (args->vtbl->get_NavigationId.Call(args, &id).Failed()) {
        return S_OK;
    }
    // An outcome that cannot be read is no success: the window stays.
    errors::IgnoreResult(args->vtbl->get_IsSuccess.Call(args, &success), "unread, it stays FALSE");
    switch (rule_.Completed(id, success != FALSE)) {
    case CloseOutcome::None: return S_OK;
    case CloseOutcome::Stay: logger::Printf("%s", kCloseStayedText); return S_OK;
    case CloseOutcome::Close: break;
    }
    logger::Printf("%s", kCloseLeftText);
    released_ = true;
    // The window closes from its own message, as at the user's hand, once
    // this handler has returned.
    errors::IgnoreResult(w32::PostMessageW(window_, WM_CLOSE, 0, 0), "a window that has gone is closed");
    return S_OK;
}

}  // namespace edge
