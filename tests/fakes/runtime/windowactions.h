// Timeline actions on the shell's own window, run from inside its process as
// the user or the system would act on it: moves, sizes, maximise and
// minimise, activation, a DPI change, a drag by the caption through the input
// queue, and a report of where the window and the focus are. timeline.cpp calls them.
#pragma once

#include "scenario.h"

namespace runtime_double {

struct Session;

bool IsWindowAction(ActionKind kind);
void RunWindowAction(Session& s, const Action& a);

}  // namespace runtime_double
