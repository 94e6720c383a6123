// The offline page's rules: which navigation failures mean that the
// application cannot be reached, the retry schedule, the page itself, and what
// the host does after each completed navigation of the main view. Portable;
// the offline page component (features/offlinepage.cpp) acts on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace edge {

// COREWEBVIEW2_WEB_ERROR_STATUS values the rules name.
inline constexpr std::uint32_t kWebErrorServerUnreachable = 6;
inline constexpr std::uint32_t kWebErrorTimeout = 7;
inline constexpr std::uint32_t kWebErrorConnectionAborted = 9;
inline constexpr std::uint32_t kWebErrorConnectionReset = 10;
inline constexpr std::uint32_t kWebErrorDisconnected = 11;
inline constexpr std::uint32_t kWebErrorCannotConnect = 12;
inline constexpr std::uint32_t kWebErrorHostNameNotResolved = 13;
inline constexpr std::uint32_t kWebErrorOperationCanceled = 14;

enum class NavigationFailure {
    Connectivity,  // the application cannot be reached: the shell's own page, retried
    Canceled,      // the user stopped it: nothing to do
    // CONNECTION_ABORTED after DownloadStarting: the navigation turned into
    // a download. The page that shows stays: nothing to do.
    Aborted,
    Other,  // certificate errors and the rest: the runtime's page stays
};

// CONNECTION_ABORTED (9) is also what a connection that was really stopped
// reports: it means a download only when `downloadStarted` (DownloadStarting
// came during that navigation), and is a connectivity failure otherwise.
NavigationFailure ClassifyWebErrorStatus(std::uint32_t status, bool downloadStarted = false);

// The wait before retry number `attempt` (0 is the first): 5, 10, 20, 40
// seconds, then every 60.
std::uint32_t RetryDelayMs(std::size_t attempt);

// Logged once per failed navigation, with its COREWEBVIEW2_WEB_ERROR_STATUS.
inline constexpr char kNavigationFailedFormat[] = "Navigation failed with web error status %u";

// The offline page: self-contained, light or dark as the system is
// (prefers-color-scheme; its backgrounds are the shell's, rules/background.h,
// so that nothing flashes between the window and the page), sized in rem so
// that it reflows at any zoom. kOfflinePageAddressMarker stands where
// the application's address goes (the "Try again" button navigates there).
inline constexpr std::string_view kOfflinePageAddressMarker = "{address}";
inline constexpr std::string_view kOfflinePage = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="color-scheme" content="light dark">
<title>Loomstead</title>
<style>
:root { color-scheme: light dark; --bg: #ffffff; --fg: #1f1f1f; --muted: #5c5c5c; --accent: #0f6cbd; --on-accent: #ffffff; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #202020; --fg: #f0f0f0; --muted: #bdbdbd; --accent: #62abf5; --on-accent: #0b0b0b; }
}
html, body { margin: 0; background: var(--bg); color: var(--fg); }
body { font: 1rem/1.5 "Segoe UI", system-ui, sans-serif; }
main { max-width: 36rem; margin: 0 auto; padding: 3rem 1.5rem; }
h1 { font-size: 1.75rem; font-weight: 600; margin: 0 0 1rem; }
p { margin: 0 0 1rem; overflow-wrap: anywhere; }
.note { color: var(--muted); font-size: 0.9rem; }
button { font: inherit; padding: 0.5rem 1.25rem; border: 0; border-radius: 0.25rem; background: var(--accent); color: var(--on-accent); cursor: pointer; }
button:focus-visible { outline: 0.15rem solid var(--fg); outline-offset: 0.15rem; }
</style>
</head>
<body>
<main>
<h1>Loomstead</h1>
<p>Tamberlyn can't be reached right now. Check your internet connection.</p>
<p><button type="button" id="retry" data-address="{address}">Try again</button></p>
<p class="note">Loomstead keeps trying to connect by itself.</p>
</main>
<script>
document.getElementById("retry").addEventListener("click", function () { location.href = this.dataset.address; });
</script>
</body>
</html>
)html";

// kOfflinePage with `appAddress` in place of the marker, escaped for the
// HTML attribute it stands in.
std::string OfflinePage(std::string_view appAddress);

// What the host does after a completed navigation of the main view.
struct OfflineStep {
    bool logFailure = false;               // one line, kNavigationFailedFormat
    bool showPage = false;                 // NavigateToString(OfflinePage(app))
    std::optional<std::uint32_t> retryIn;  // (re)arm the retry timer, in ms
    bool stopRetries = false;              // disarm it

    bool operator==(const OfflineStep&) const = default;
};

// The offline state of one view. The page shows from the first connectivity
// failure until a navigation other than the page's own succeeds; while it
// shows, the application is retried on the schedule.
class OfflineRetries {
public:
    // Completions are paired with their starts by navigation id, never by
    // the view's get_Source, which names whatever document shows when the
    // completion comes, not the navigation that completed.
    //
    // NavigationStarting of the main view: get_NavigationId and get_Uri. A
    // start while the shell's own page is on its way (a step that showed the
    // page was returned, and that page's start has not been seen) whose
    // address is no web address (about:blank, data:) is the page's own load;
    // any other is the application's, the user's or the page's navigation.
    void Started(std::uint64_t navigationId, std::string_view uri);
    // NavigationCompleted of the main view: get_NavigationId, get_IsSuccess,
    // get_WebErrorStatus. The navigation is the one Started recorded under
    // that id; a completion whose start was never seen changes nothing.
    OfflineStep Completed(std::uint64_t navigationId, bool success, std::uint32_t status, std::string_view appAddress);
    // DownloadStarting of the view: the latest navigation started and not
    // completed yet became a download. False when none is pending.
    bool DownloadStarted();

    // The retry timer fired: true when the application is to be navigated to
    // (the page still shows).
    bool RetryDue() const { return showing_; }

    bool Showing() const { return showing_; }
    // Retries armed since the application was last seen.
    std::size_t Attempts() const { return attempt_; }

private:
    bool showing_ = false;
    std::size_t attempt_ = 0;

    OfflineStep failed(std::uint32_t status, bool downloadStarted);
    OfflineStep succeeded(std::string_view uri, std::string_view appAddress);
    struct StartedNavigation {
        std::string uri;
        bool ownPage;
        bool download = false;    // DownloadStarting came while it was pending
        std::uint64_t order = 0;  // starts counted: the latest has the highest
    };
    std::uint64_t starts_ = 0;
    std::map<std::uint64_t, StartedNavigation> started_;  // started, not completed yet
    std::size_t ownRequested_ = 0;                        // pages asked for whose start has not come
};

}  // namespace edge
