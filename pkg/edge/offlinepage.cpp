// The offline page: when the application cannot be reached, the view shows the
// shell's own page, and a timer navigates back to the application on the
// schedule of offline.h. Called from the host's NavigationCompleted.
#include <exception>
#include <map>

#include "internal/log/log.h"
#include "internal/w32/structs.h"
#include "pkg/edge/ICoreWebView2NavigationCompletedEventArgs.h"
#include "pkg/edge/chromium.h"

namespace edge {

namespace {

// The retry timer's id on the host's window. A timer procedure of its own
// means the window procedure never sees it.
constexpr UINT_PTR kOfflineRetryTimer = 0x6f66;

// The host behind each window with a retry armed; the timer procedure
// receives only the window.
std::map<HWND, Chromium*>& RetryHosts() {
    static std::map<HWND, Chromium*> hosts;
    return hosts;
}

void CALLBACK OfflineRetryTimerProc(HWND hwnd, UINT, UINT_PTR id, DWORD) {
    // Called by the system's message dispatch: nothing may be thrown into it.
    try {
        const auto it = RetryHosts().find(hwnd);
        if (it == RetryHosts().end()) {
            w32::KillTimer(hwnd, id);
            return;
        }
        it->second->OfflineRetryDue();
    } catch (const std::exception& e) {
        try {
            logger::Printf("Offline page retry failed: %s", e.what());
        } catch (...) {
        }
    } catch (...) {
    }
}

}  // namespace

void Chromium::OfflineNavigationCompleted(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) {
    ICoreWebView2* view = sender != nullptr ? sender : webview;
    if (AppAddress.empty() || args == nullptr || view == nullptr) {
        return;
    }
    BOOL success = FALSE;
    std::uint32_t status = 0;
    if (args->vtbl->get_IsSuccess.Call(args, &success).Failed() ||
        args->vtbl->get_WebErrorStatus.Call(args, &status).Failed()) {
        return;  // an outcome that cannot be read is left to the runtime's own page
    }
    // Where the view is now: the application's origin, the page's own
    // about:blank, or somewhere else. Unreadable counts as somewhere else.
    wchar_t* source = nullptr;
    errors::IgnoreResult(view->vtbl->get_Source.Call(view, &source), "unreadable counts as somewhere else");
    const std::string where = w32::Utf16PtrToString(source);
    w32::CoTaskMemFree(source);

    const OfflineStep step = offline.Completed(success != FALSE, status, where, AppAddress);
    if (step.logFailure) {
        logger::Printf(kNavigationFailedFormat, static_cast<unsigned>(status));
    }
    if (step.showPage) {
        NavigateToString(OfflinePage(AppAddress));
    }
    if (step.retryIn) {
        RetryHosts()[hwnd] = this;
        w32::SetTimer(hwnd, kOfflineRetryTimer, *step.retryIn, OfflineRetryTimerProc);  // replaces an armed one
    }
    if (step.stopRetries) {
        w32::KillTimer(hwnd, kOfflineRetryTimer);
    }
}

void Chromium::OfflineRetryDue() {
    w32::KillTimer(hwnd, kOfflineRetryTimer);  // one shot: the navigation's outcome arms the next
    if (!offline.RetryDue() || webview == nullptr) {
        return;
    }
    const auto wide = w32::WideArg(AppAddress, "address to navigate to");
    if (!wide) {
        return;
    }
    errors::IgnoreResult(webview->vtbl->Navigate.Call(webview.get(), wide->c_str()), "its completion reports it");
}

}  // namespace edge
