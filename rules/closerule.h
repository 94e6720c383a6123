// Closing a view at the user's hand: the page gets its say first. A close the
// user asks for navigates the view to about:blank, which runs the page's
// beforeunload and, when the page asks for it, the runtime's own "Leave
// site?" dialog; the window closes only when that navigation completes
// successfully. Portable: the host's close guard (closeguard.cpp) asks it,
// native tests check it.
#pragma once

#include <cstdint>
#include <string_view>

namespace edge {

// The address the view is sent to before it closes.
inline constexpr std::string_view kCloseAddress = "about:blank";

// What is true when the user asks to close.
struct CloseFacts {
    bool sessionEnding = false;  // Windows ends the session: nothing may hold it up
    bool browserGone = false;    // the browser process exited: no page to ask
    bool offlinePage = false;    // the shell's own page shows: nothing of the user's to lose
    bool noView = false;         // the control is not up, or closed
    // No document of the page has started loading yet (a close right at the
    // start): nothing of the user's to lose, and the first page's navigation,
    // still to come, would overtake the close's and keep the window open.
    bool noPage = false;
};

enum class CloseStep {
    CloseNow,  // close as before, at once
    AskPage,   // navigate to kCloseAddress and wait for its completion
};

enum class CloseOutcome {
    None,   // not the close navigation: nothing to do
    Close,  // the page let the view go: close now
    Stay,   // the user stayed (or the navigation ended any other way): keep the window
};

class CloseRule {
public:
    // The user asked to close. A second request while the page is being
    // asked closes at once, as does every fact of CloseFacts.
    CloseStep Request(const CloseFacts& facts);
    // The close navigation could not be started: close at once.
    void NavigationRefused() { asking_ = false; }

    // NavigationStarting of the view: the close navigation's start, once
    // asked, is remembered by its id (a redirect keeps it).
    void Started(std::uint64_t navigationId, std::string_view uri);
    // NavigationCompleted of the view. The outcome of a close navigation
    // that did not succeed is not documented: every other end means "stay".
    CloseOutcome Completed(std::uint64_t navigationId, bool success);

    // Whether the page is being asked (the close navigation asked for and
    // not completed yet).
    bool Asking() const { return asking_; }
    // Whether the navigation `navigationId` to `uri` is the shell's own close
    // navigation: the one asked for, at its start (before Started has seen
    // it) or by its id afterwards.
    bool IsShellClose(std::uint64_t navigationId, std::string_view uri) const;

private:
    bool asking_ = false;
    bool idKnown_ = false;
    std::uint64_t id_ = 0;
};

// ---- words ----
inline constexpr char kCloseAskingText[] = "Close asked for: asking the page first";
inline constexpr char kCloseAtOnceFormat[] = "Close asked for: closing at once (%s)";
inline constexpr char kCloseLeftText[] = "The page let the window close";
inline constexpr char kCloseStayedText[] = "The page kept the window open: not closing";

// Why a close went at once, for kCloseAtOnceFormat.
const char* CloseAtOnceReason(const CloseFacts& facts, bool secondRequest);

}  // namespace edge
