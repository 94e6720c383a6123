// What the shell does when a browser process of a view fails. Portable: the
// host's process-failure handler (processfailure.cpp) calls it, native tests
// check it.
//
// ProcessFailureRule knows the ten published kinds, waits for an unresponsive
// page to stay so before asking, and never asks twice at once; its answers
// are decided here and shown by the host after the runtime's handler has
// returned.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace edge {

// COREWEBVIEW2_PROCESS_FAILED_KIND, all ten published in the 1.0.992.28
// reference. Later SDKs may add further kinds; those are taken for a failure
// of the page's own process.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : std::uint32_t {
    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
    COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
    COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
    COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
    COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
    COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// A second render failure of one view this soon after the one before is not
// reloaded on its own: the page would likely fail again.
inline constexpr std::uint64_t kRepeatedFailureMs = 60000;

// The runtime repeats its unresponsive report every few seconds while the
// page stays busy, and a busy machine alone can cause one: only a second
// report this soon after the first means the page is stuck.
inline constexpr std::uint64_t kUnresponsivePersistsMs = 30000;
// The question about an unresponsive page goes away by itself once no
// report has come for this long: the page has recovered.
inline constexpr std::uint64_t kUnresponsiveRecoveredMs = 10000;

enum class FailureResponse {
    Reload,           // reload the page without asking
    AskToReload,      // the page's renderer failed again soon: Yes reloads, No leaves it (kPageFailedAgainText)
    AskWaitOrReload,  // the page stays unresponsive: Wait (the default) or Reload (kPageUnresponsiveText)
    AskToRestart,     // the browser process is gone: the restart offer (kBrowserStoppedText)
    // The page's renderer could not be launched (reason "launch failed"): it
    // would fail again on every reload, so the user is told and asked, as
    // after a second failure (kPageCannotStartFormat).
    AskCannotStart,
    LogOnly,  // one log line (kProcessFailureLogFormat) and nothing else
};

// One view's process failures. A response that asks shows one box, posted to
// the window and shown after the runtime's handler has returned; until the
// host reports the answer with Answered, no second box is asked for (a
// failure that would ask is only logged), but a silent reload still happens.
// The restart offer is never held back: after a browser exit nothing else of
// the view matters.
class ProcessFailureRule {
public:
    // `launchFailed`: the runtime gave the reason "launch failed"
    // (ICoreWebView2ProcessFailedEventArgs2).
    FailureResponse OnFailure(std::uint32_t kind, std::uint64_t nowMs, bool launchFailed = false);
    // The box asked for has been answered (or could not be shown).
    void Answered();
    bool Asking() const { return asking_; }
    // No unresponsive report for `ms` before `nowMs` (true when there was
    // none at all): the page responds again.
    bool QuietFor(std::uint64_t nowMs, std::uint64_t ms) const;

private:
    FailureResponse ask(FailureResponse box);

    std::optional<std::uint64_t> lastRenderFailure_;
    std::optional<std::uint64_t> firstUnresponsive_;  // of the reports since the last box
    std::optional<std::uint64_t> lastUnresponsive_;   // the latest report, boxes or not
    bool asking_ = false;
};

// The published name of a kind ("GPU process exited"), for the log line;
// "a later kind" for a value past the published ones.
std::string_view ProcessFailedKindName(std::uint32_t kind);

// ---- words ----

// The box for a page that stays unresponsive, captioned with the product
// name: Yes (the default button) waits, No reloads.
inline constexpr char kPageUnresponsiveText[] =
    "This page of Loomstead is not responding.\n\nWait for it to respond?\n(No = reload the page)";
// The box for a page whose process could not be started, with the process's
// exit code: Yes reloads, No leaves the page.
inline constexpr char kPageCannotStartFormat[] =
    "The page's process of Loomstead could not be started (exit code %d).\n\nSecurity software can keep it "
    "from starting: check yours.\n\nReload the page?\n(No = leave the page as it is)";
// The log lines: the kind's number and its published name.
inline constexpr char kProcessFailureLogFormat[] = "A browser process failed (kind %u, %s): nothing to do";
inline constexpr char kUnresponsiveOnceFormat[] = "The page is not responding (kind %u): waiting";
inline constexpr char kUnresponsiveAskFormat[] = "The page is still not responding (kind %u): asking";

}  // namespace edge
