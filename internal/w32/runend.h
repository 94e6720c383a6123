// How a run ends when nothing in the shell has failed: at the user's answer
// (No to the restart offer, OK on the start-failure box), once a restart has
// started the new instance, or when the window was closed before the browser
// control came up. Not with std::exit from inside a handler, after which
// nothing runs and no destructor does: the main window closes as at the
// user's hand (its pop-ups and control closed, its placement saved), its
// message loop returns the exit code, and wWinMain returns it.
#pragma once

#include "internal/w32/w32.h"

namespace w32 {

// The message posted to the run's window, the exit code as its wParam: the
// window closes as a WM_CLOSE closes it, and the quit message that follows
// its destruction carries the code. A registered message, so that it is no
// value any other window (or a page's control) gives a meaning of its own.
UINT EndRunMessage();

// The window whose close ends the run: the main window, once it exists.
void SetRunWindow(HWND window);

// Ends the run with `code` through the message loop: posts EndRunMessage to
// the run's window, or, when there is none (not made yet, or gone already),
// the quit message with `code` itself. Returns at once; the caller returns to
// the loop.
void EndRun(int code);

}  // namespace w32
