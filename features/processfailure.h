// What the host does when a browser process of a view fails, as the process
// failure rule (processfailurerule.h) decides: reload the page, log the
// failure, or ask the user: whether to reload a page that failed again, to
// wait for one that stays unresponsive, or (the browser process itself gone)
// to restart Loomstead. The runtime's handler only decides and logs; a
// question is asked after it has returned (a box inside the handler would
// hold back every later callback of every view until it closed). The launch
// sequence and the window add what runs before a restart.
#pragma once

#include <functional>

#include "internal/w32/w32.h"
#include "pkg/edge/ICoreWebView2ProcessFailedEventArgs.h"
#include "rules/processfailurerule.h"

namespace edge {

struct ICoreWebView2;

// Texts of the two boxes (captioned with the product name) and the log lines.
inline constexpr char kPageFailedAgainText[] =
    "This page of Loomstead stopped working again.\n\nReload it?\n(No = leave the page as it is)";
inline constexpr char kBrowserStoppedText[] =
    "The browser control that shows Loomstead has stopped.\n\nRestart Loomstead now?\n(No = close Loomstead)";
inline constexpr char kRenderFailedFormat[] = "A page's browser process failed (kind %u): reloading";
inline constexpr char kRenderFailedAgainFormat[] = "A page's browser process failed again (kind %u)";
inline constexpr char kBrowserExitedText[] = "The browser process exited";
inline constexpr char kRestartFailedFormat[] = "Restarting Loomstead failed: error %lu";

inline constexpr char kRestartNotAskedText[] = "The session is ending: no restart offered";
inline constexpr char kRestartHeldBackText[] = "The session is ending: the restart offer waits for its end";
inline constexpr char kSessionGoesOnText[] = "The session goes on after all: offering the restart now";
inline constexpr char kQuestionNotAskedText[] = "The session is ending: no question asked";

// Runs just before a restart starts the new instance, for what this instance
// must give up or keep first (the instance lock, the window's placement).
// Hooks run in the order they were added; add them before the window's
// control exists.
void AddBeforeRestart(std::function<void()> hook);

// The user's session is ending (WM_QUERYENDSESSION answered yes) or no longer
// is (WM_ENDSESSION with FALSE). While it ends, Windows ends the runtime's
// processes too: a browser exit then offers no restart, and no box of any
// kind opens (a box holds up sign-out). A browser exit held back so is
// remembered: when the session goes on after all, the control is dead, and
// OfferHeldBackRestart asks then.
void SetSessionEnding(bool ending);
bool SessionIsEnding();
// From the window's queue after the session went on (WM_ENDSESSION with
// FALSE): the restart offer of a browser exit held back while it was ending,
// with the same question and outcome as at the exit itself; nothing when
// there was none.
void OfferHeldBackRestart();
// The browser process has exited (a kind 0 failure was reported): no view
// of this run works any more.
bool BrowserProcessGone();

// What the runtime's handler left to ask the user.
enum class ProcessFailureQuestion {
    None,
    Reload,        // kPageFailedAgainText: Yes reloads
    WaitOrReload,  // kPageUnresponsiveText: Yes (the default) waits, No reloads
    Restart,       // kBrowserStoppedText
    CannotStart,   // kPageCannotStartFormat with the exit code: Yes reloads
};

// A question and what it tells.
struct ProcessFailureAsk {
    ProcessFailureQuestion question = ProcessFailureQuestion::None;
    int exitCode = 0;  // the failed process's (CannotStart)
};

// The failure's detail where the runtime gives it (ProcessFailedEventArgs2
// and 3): reason, exit code, process description and the module the failure
// came from, one line for support.
inline constexpr char kProcessFailureDetailFormat[] =
    "Process failure: reason %u (%s), exit code %d, process \"%s\", module \"%s\"";
inline constexpr char kRenderCannotStartFormat[] =
    "The page's process could not be started (exit code %d): asking, not reloading";

// Inside the runtime's handler: reads the kind, asks `rule`, logs, reloads
// `view` when that needs no question, and returns the question to ask once
// the handler has returned (AskAfterProcessFailure).
ProcessFailureAsk HandleProcessFailed(ICoreWebView2* view, ICoreWebView2ProcessFailedEventArgs* args,
                                      ProcessFailureRule& rule);

// The published name of a COREWEBVIEW2_PROCESS_FAILED_REASON ("launch
// failed"), "a later reason" past them.
const char* ProcessFailedReasonName(std::uint32_t reason);

// From the window's queue: asks `question` in a box owned by `owner`, acts on
// the answer for `view` (null: the view has gone meanwhile, nothing to reload)
// and tells `rule` it was answered. After the restart offer the run ends
// through the window's loop (w32::EndRun): with 0 once a restart was started,
// with 1 when the user declines or no new instance could be started; unless
// the session is ending, when nothing is asked.
void AskAfterProcessFailure(const ProcessFailureAsk& ask, ICoreWebView2* view, ProcessFailureRule& rule, HWND owner);

}  // namespace edge
