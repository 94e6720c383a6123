// The navigations of a view: the shell's own (Navigate, NavigateToString) and
// the page's (a timeline action). Each one raises NavigationStarting, then its
// document commits (get_Source changes, the scripts that are ready by then run
// in it), then it completes: with navigation-result lines in the scenario,
// every navigation of the shell is followed by a NavigationCompleted event, as
// the runtime raises one for every navigation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace runtime_double {

struct Session;
struct WebView;
struct Action;

// Delivery-window messages of a navigation; wParam: its index.
inline constexpr unsigned kDeliverNavigationMessage = 0x0400 + 3;       // WM_USER+3: commit (if due) and complete
inline constexpr unsigned kDeliverNavigationStartMessage = 0x0400 + 4;  // WM_USER+4: NavigationStarting
// A navigation with a delay commits and completes on this timer (plus its index).
inline constexpr unsigned long long kNavigationTimerBase = 0x20000;

enum class NavigationKind { Navigate, String };

// Called by Navigate and NavigateToString once they accepted the call: a
// navigation of the view whose document has not committed yet is cancelled
// (it completes with OPERATION_CANCELED), and this one's start is posted.
void StartNavigation(Session& s, WebView& view, NavigationKind kind, const std::wstring& uri);
// A navigation the page starts (page-navigation): it always completes, with
// the action's outcome.
void StartPageNavigation(Session& s, WebView& view, const Action& a);
// The delivery window took a navigation's start message.
void BeginNavigation(Session& s, std::size_t index);
// The delivery window took the completion's message (or its timer fired).
void DeliverNavigation(Session& s, std::size_t index);

// The document a script run now goes to: the one a started navigation is
// about to commit, else the current one (named by its navigation's id).
std::uint64_t ScriptTarget(const WebView& view);

}  // namespace runtime_double
