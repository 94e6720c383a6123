// The scenario's timeline of page events, run once the view exists. Each step is
// one posted message to the delivery window; its actions run one after another
// inside that one dispatch.
#pragma once

#include <cstddef>

#include "interfaces.h"

namespace runtime_double {

struct ComObject;

struct Session;

// Delivery-window messages and timers.
inline constexpr unsigned kDeliverCompletionMessage = 0x0400 + 1;  // WM_USER+1, wParam: index
inline constexpr unsigned kDeliverStepMessage = 0x0400 + 2;        // WM_USER+2, wParam: step
inline constexpr unsigned long long kStepTimer = 0x10000;          // completion timers: 1 + index
// Delivers the next message held back while a handler of the shell ran.
inline constexpr unsigned kFlushMessage = 0x0400 + 5;  // WM_USER+5
// A repeated process failure's next report: this plus its index.
inline constexpr unsigned long long kRepeatTimerBase = 0x30000;

// The controller completion has returned: the view is ready.
void StartTimeline(Session& s);
void RunStep(Session& s, std::size_t index);
void StepTimerFired(Session& s);
// Called by ICoreWebView2.Navigate: a step waiting for it is posted.
void NoteNavigate(Session& s);
// Called when a new-window request was settled: a step waiting for every
// request raised so far to be settled is posted.
void NoteNewWindowSettled(Session& s);

struct Action;
struct WebView;
struct NavigationStartingArgs;
struct ComObject;
// Raises a NavigationCompleted event on the view whose arguments answer from `a`.
void RaiseNavigationCompleted(Session& s, WebView& view, const Action& a);
void RaiseNavigationStarting(Session& s, WebView& view, NavigationStartingArgs* args);
// Raises FrameNavigationStarting on the view (frame_navigation.cpp).
void RaiseFrameNavigationStarting(Session& s, WebView& view, NavigationStartingArgs* args, const Action& a);
// A repeated process failure is due again.
void RepeatDue(Session& s, std::size_t index);

// Raises an event to every handler of `kind` registered on `sender`, in
// registration order (a `note event kind=<event>` line first).
void RaiseEvent(Session& s, Handler kind, ComObject* sender, ComObject* args, int line, const char* event);

}  // namespace runtime_double
