// Starting another program and letting it run on its own: the URL opener and
// the restart after the browser stopped.
#pragma once

#include <string>

#include "internal/w32/w32.h"

namespace w32 {

// Starts `program` (a full path: a bare name would be looked up in the
// current folder and on PATH) with `commandLine`, this process's current
// folder, and `environment` (a block of "NAME=value" entries, each ended by a
// NUL, then one more NUL) or, when none is given, this process's environment;
// then closes the handles of the new process and its thread at once: the
// shell never waits for it. False when it could not be started; the thread's
// last-error code is then CreateProcessW's.
bool StartDetachedProcess(const std::wstring& program, std::wstring commandLine,
                          const std::wstring* environment = nullptr);

}  // namespace w32
