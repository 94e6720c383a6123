// The end of a run whose browser control could not be started after the
// window is up: the log line, one warning box owned by the window, and the
// run's end with exit status 1 through the window's loop (w32::EndRun). The
// host's creation callbacks call it.
#pragma once

#include <cstdint>
#include <string_view>

#include "internal/w32/w32.h"

namespace edge {

// Logs `logFormat` (which takes the code as "%08x"), shows the box with
// StartFailureMessage when `owner` is still a window (a window the user
// already closed gets no box), and ends the run with exit status 1: the
// window closes (its placement saved) once the caller has returned to the
// loop. `dataFolder` is the profile folder the access-denied advice names.
void StartFailed(HWND owner, const char* logFormat, std::uint32_t code, std::string_view dataFolder);

}  // namespace edge
