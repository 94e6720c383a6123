// A process that is slow to end: with a process-exit line in the scenario the
// double holds the shell's process in the double's own detach, after the
// shell has called ExitProcess, while its windows and its handles still exist.
#pragma once

namespace runtime_double {

// Every session sets it from its scenario; the last one started counts.
void SetExitDelay(int milliseconds);

}  // namespace runtime_double
