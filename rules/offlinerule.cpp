#include "rules/offlinerule.h"

#include <iterator>

#include "rules/origin.h"

namespace edge {

namespace {

bool IsWebAddress(std::string_view uri) { return uri.starts_with("https://") || uri.starts_with("http://"); }

}  // namespace

NavigationFailure ClassifyWebErrorStatus(std::uint32_t status, bool downloadStarted) {
    switch (status) {
    case kWebErrorServerUnreachable:
    case kWebErrorTimeout:
    case kWebErrorConnectionReset:
    case kWebErrorDisconnected:
    case kWebErrorCannotConnect:
    case kWebErrorHostNameNotResolved: return NavigationFailure::Connectivity;
    case kWebErrorOperationCanceled: return NavigationFailure::Canceled;
    case kWebErrorConnectionAborted:
        return downloadStarted ? NavigationFailure::Aborted : NavigationFailure::Connectivity;
    default: return NavigationFailure::Other;
    }
}

std::uint32_t RetryDelayMs(std::size_t attempt) {
    constexpr std::uint32_t kDelays[] = {5000, 10000, 20000, 40000};
    constexpr std::uint32_t kSteady = 60000;
    return attempt < std::size(kDelays) ? kDelays[attempt] : kSteady;
}

std::string OfflinePage(std::string_view appAddress) {
    std::string escaped;
    for (const char c : appAddress) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '"': escaped += "&quot;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c; break;
        }
    }
    std::string page(kOfflinePage);
    const std::size_t at = page.find(kOfflinePageAddressMarker);
    if (at != std::string::npos) {
        page.replace(at, kOfflinePageAddressMarker.size(), escaped);
    }
    return page;
}

OfflineStep OfflineRetries::failed(std::uint32_t status, bool downloadStarted) {
    OfflineStep step;
    switch (ClassifyWebErrorStatus(status, downloadStarted)) {
    case NavigationFailure::Canceled:
    case NavigationFailure::Aborted:
        // Nothing to tell; but a retry that was cancelled would leave the page
        // up with no retry to come, so the next one is armed again.
        if (showing_) {
            step.retryIn = RetryDelayMs(attempt_);
        }
        return step;
    case NavigationFailure::Connectivity:
        step.logFailure = true;
        step.showPage = true;
        step.retryIn = RetryDelayMs(attempt_);
        ++attempt_;
        showing_ = true;
        return step;
    case NavigationFailure::Other:
        // The runtime's own page tells what went wrong; nothing is hidden or retried.
        step.logFailure = true;
        step.stopRetries = showing_;
        showing_ = false;
        return step;
    }
    return step;
}

void OfflineRetries::Started(std::uint64_t navigationId, std::string_view uri) {
    const bool own = ownRequested_ > 0 && !IsWebAddress(uri);
    if (own) {
        --ownRequested_;
    }
    // A redirect starts the same navigation again: it keeps what it had.
    const auto it = started_.find(navigationId);
    const bool download = it != started_.end() && it->second.download;
    started_[navigationId] = StartedNavigation{std::string(uri), own, download, ++starts_};
}

bool OfflineRetries::DownloadStarted() {
    StartedNavigation* latest = nullptr;
    for (auto& [id, navigation] : started_) {
        if (latest == nullptr || navigation.order > latest->order) {
            latest = &navigation;
        }
    }
    if (latest == nullptr) {
        return false;
    }
    latest->download = true;
    return true;
}

OfflineStep OfflineRetries::succeeded(std::string_view uri, std::string_view appAddress) {
    OfflineStep step;
    if (!IsWebAddress(uri)) {
        // about:blank and the like, not the shell's own page: no sign of the
        // application either way, so the retries go on.
        return step;
    }
    // The application, or a page it led to (a captive portal's sign-in page,
    // say), which a retry must not take the user away from. Only the
    // application resets the schedule.
    step.stopRetries = showing_;
    showing_ = false;
    if (SameOrigin(uri, appAddress)) {
        attempt_ = 0;
    }
    return step;
}

OfflineStep OfflineRetries::Completed(std::uint64_t navigationId, bool success, std::uint32_t status,
                                      std::string_view appAddress) {
    const auto it = started_.find(navigationId);
    if (it == started_.end()) {
        return {};
    }
    const StartedNavigation navigation = it->second;
    started_.erase(it);
    if (navigation.ownPage) {
        return {};  // the page's own load: the application is no nearer or further
    }
    if (success) {
        return succeeded(navigation.uri, appAddress);
    }
    const OfflineStep step = failed(status, navigation.download);
    if (step.showPage) {
        ++ownRequested_;  // its start is the next one without a web address
    }
    return step;
}

}  // namespace edge
