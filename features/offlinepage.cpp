#include "features/offlinepage.h"

#include <exception>
#include <string>

#include "internal/errors/ignore.h"
#include "internal/log/log.h"
#include "internal/w32/owned.h"
#include "internal/w32/wide.h"
#include "pkg/edge/ICoreWebView2NavigationCompletedEventArgs.h"
#include "pkg/edge/ICoreWebView2DownloadOperation.h"
#include "pkg/edge/ICoreWebView2NavigationStartingEventArgs.h"
#include "pkg/edge/ICoreWebView2_4.h"
#include "rules/origin.h"

namespace edge {

namespace {

// The retry timer's id on the view's window. A timer procedure of its own
// means the window procedure never sees it.
constexpr UINT_PTR kOfflineRetryTimer = 0x6f66;

// The window property that leads the timer procedure, which receives only the
// window, to the component. Removed when the component is detached, so that a
// late tick finds nothing.
constexpr wchar_t kOfflinePageProperty[] = L"Loomstead.OfflinePage";

void CALLBACK OfflineRetryTimerProc(HWND hwnd, UINT, UINT_PTR id, DWORD) {
    // Called by the system's message dispatch: nothing may be thrown into it.
    try {
        OfflineFallback* page = OfflineFallback::OfWindow(hwnd);
        if (page == nullptr) {
            errors::IgnoreResult(w32::KillTimer(hwnd, id), "fails only when none is armed");
            return;
        }
        page->RetryDue();
    } catch (const std::exception& e) {
        try {
            logger::Printf(kOfflineRetryFailedFormat, e.what());
        } catch (...) {
        }
    } catch (...) {
    }
}

}  // namespace

OfflineFallback::OfflineFallback(ICoreWebView2* view, HWND window, Dispatcher dispatch)
    : Component(view, std::move(dispatch)),
      navigationStarting(this),
      navigationCompleted(this),
      downloadStarting(this),
      window_(window) {}

namespace {

// The view's ICoreWebView2_4 face, or null when the runtime has none. The
// reference is held as the view's (the face begins with its methods).
w32::ComRef<ICoreWebView2> LaterFace(ICoreWebView2* view) {
    w32::ComRef<ICoreWebView2> face;
    void* out = nullptr;
    if (view->vtbl->QueryInterface.Call(view, &IID_ICoreWebView2_4, &out).Failed() || out == nullptr) {
        return face;
    }
    return w32::ComRef<ICoreWebView2>::Attach(static_cast<ICoreWebView2*>(out));
}

ICoreWebView2_4* AsLater(const w32::ComRef<ICoreWebView2>& face) {
    return reinterpret_cast<ICoreWebView2_4*>(face.get());
}

}  // namespace

OfflineFallback* AttachOfflineFallback(ICoreWebView2* view, HWND window, Dispatcher dispatch) {
    auto* page = new OfflineFallback(view, window, std::move(dispatch));
    // Without the starts no completion can be paired: the runtime's own
    // error pages stay, as with no registration at all.
    errors::IgnoreResult(
        view->vtbl->add_NavigationStarting.Call(view, &page->navigationStarting, &page->startingToken_),
        "a refused registration leaves the runtime's own error pages");
    errors::IgnoreResult(view->vtbl->add_NavigationCompleted.Call(view, &page->navigationCompleted, &page->token_),
                         "a refused registration leaves the runtime's own error pages");
    // DownloadStarting came with ICoreWebView2_4 (1.0.902.49): a runtime
    // without it takes every status 9 for a stopped connection.
    // The face is kept until the component is detached (the main view's,
    // never), as the view itself is.
    page->later_ = LaterFace(view);
    if (page->later_) {
        page->downloadRegistered_ =
            !AsLater(page->later_)
                 ->vtbl->add_DownloadStarting.Call(page->later_.get(), &page->downloadStarting, &page->downloadToken_)
                 .Failed();
    }
    errors::IgnoreResult(
        w32::SetPropW(window, kOfflinePageProperty, page),
        "without it a tick finds no one and stops the timer: no retries, the page's button still works");
    return page;
}

OfflineFallback* OfflineFallback::OfWindow(HWND window) {
    return static_cast<OfflineFallback*>(w32::GetPropW(window, kOfflinePageProperty));
}

void OfflineFallback::Unregister(ICoreWebView2* view) {
    errors::IgnoreResult(view->vtbl->remove_NavigationStarting.Call(view, startingToken_.value), "the view is going");
    errors::IgnoreResult(view->vtbl->remove_NavigationCompleted.Call(view, token_.value), "the view is going");
    if (downloadRegistered_) {
        errors::IgnoreResult(AsLater(later_)->vtbl->remove_DownloadStarting.Call(later_.get(), downloadToken_.value),
                             "the view is going");
    }
    later_.Reset();
    if (OfWindow(window_) == this) {
        errors::IgnoreResult(w32::KillTimer(window_, kOfflineRetryTimer), "fails only when none is armed");
        errors::IgnoreResult(w32::RemovePropW(window_, kOfflinePageProperty), "fails only when there is none");
    }
}

std::uintptr_t OfflineFallback::NavigationStarting(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    ++starts_;  // counted however its arguments read
    if (args == nullptr || View() == nullptr) {
        return S_OK;
    }
    // Cancelled already, by the navigation rule registered before this
    // component: it never happens, and its completion changes nothing.
    BOOL cancelled = FALSE;
    if (!args->vtbl->get_Cancel.Call(args, &cancelled).Failed() && cancelled != FALSE) {
        return S_OK;
    }
    std::uint64_t id = 0;
    if (args->vtbl->get_NavigationId.Call(args, &id).Failed()) {
        return S_OK;  // unrecorded: its completion changes nothing
    }
    w32::CoTaskMemText uri;
    errors::IgnoreResult(args->vtbl->get_Uri.Call(args, uri.Put()),
                         "an unreadable address is no web address: the application's success is never taken from it");
    retries_.Started(id, w32::Utf16PtrToString(uri.get()));
    return S_OK;
}

std::uintptr_t OfflineFallback::NavigationCompleted(ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
    if (appAddress_.empty() || args == nullptr || View() == nullptr) {
        return S_OK;
    }
    BOOL success = FALSE;
    std::uint32_t status = 0;
    std::uint64_t id = 0;
    if (args->vtbl->get_IsSuccess.Call(args, &success).Failed() ||
        args->vtbl->get_WebErrorStatus.Call(args, &status).Failed() ||
        args->vtbl->get_NavigationId.Call(args, &id).Failed()) {
        return S_OK;  // an outcome that cannot be read is left to the runtime's own page
    }

    const OfflineStep step = retries_.Completed(id, success != FALSE, status, appAddress_);
    if (step.logFailure) {
        logger::Printf(kNavigationFailedFormat, static_cast<unsigned>(status));
    }
    if (step.showPage) {
        if (const auto page = w32::WideArg(OfflinePage(appAddress_), "page to show")) {
            if (own_ != nullptr) {
                own_->ExpectDocument();
            }
            errors::IgnoreResult(View()->vtbl->NavigateToString.Call(View(), page->c_str()),
                                 "on a failure the runtime's page stays");
        }
    }
    if (step.retryIn) {
        // Replaces an armed one.
        errors::IgnoreResult(w32::SetTimer(window_, kOfflineRetryTimer, *step.retryIn, OfflineRetryTimerProc),
                             "without a timer the page stays, and its button still works");
    }
    if (step.stopRetries) {
        errors::IgnoreResult(w32::KillTimer(window_, kOfflineRetryTimer), "fails only when none is armed");
    }
    return S_OK;
}

std::uintptr_t OfflineFallback::DownloadStarting(ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
    errors::IgnoreResult(retries_.DownloadStarted(), "a download with no navigation pending changes no completion");
    std::string origin = kDownloadUnknownOrigin;
    if (args != nullptr) {
        w32::ComRef<ICoreWebView2DownloadOperation> operation;
        if (!args->vtbl->get_DownloadOperation.Call(args, operation.Put()).Failed() && operation) {
            w32::CoTaskMemText uri;
            if (!operation->vtbl->get_Uri.Call(operation.get(), uri.Put()).Failed()) {
                if (const auto o = OriginOf(w32::Utf16PtrToString(uri.get()))) {
                    origin = o->scheme + "://" + o->host;
                    const unsigned standard = o->scheme == "https" ? 443u : 80u;
                    if (o->port != standard) {
                        origin += ":" + std::to_string(o->port);
                    }
                }
            }
        }
    }
    logger::Printf(kDownloadStartedFormat, origin.c_str());
    return S_OK;
}

void OfflineFallback::RetryDue() {
    // One shot: the navigation's outcome arms the next.
    errors::IgnoreResult(w32::KillTimer(window_, kOfflineRetryTimer), "fails only when none is armed");
    ICoreWebView2* view = View();
    if (!retries_.RetryDue() || view == nullptr) {
        return;
    }
    const auto wide = w32::WideArg(appAddress_, "address to navigate to");
    if (!wide) {
        return;
    }
    if (own_ != nullptr) {
        own_->Expect(appAddress_);
    }
    errors::IgnoreResult(view->vtbl->Navigate.Call(view, wide->c_str()), "its completion reports it");
}

}  // namespace edge
