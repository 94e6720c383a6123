// The completions of the shell's own navigations: with navigation-result lines
// in the scenario, every Navigate and NavigateToString is followed by a
// NavigationCompleted event, as the runtime raises one for every navigation.
#pragma once

#include <cstddef>

namespace runtime_double {

struct Session;

// Delivery-window message of a navigation's completion; wParam: its index.
inline constexpr unsigned kDeliverNavigationMessage = 0x0400 + 3;  // WM_USER+3

enum class NavigationKind { Navigate, String };

// Called by Navigate and NavigateToString once they started a navigation: a
// navigation still pending is cancelled (it completes with OPERATION_CANCELED),
// and this one's completion is posted.
void StartNavigation(Session& s, NavigationKind kind);
// The delivery window took the completion's message.
void DeliverNavigation(Session& s, std::size_t index);

}  // namespace runtime_double
