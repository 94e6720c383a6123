// Starting another program and letting it run on its own: the URL opener and
// the restart after the browser stopped.
#pragma once

#include <string>

#include "internal/w32/w32.h"

namespace w32 {

// Starts `program` (a full path: a bare name would be looked up in the
// current folder and on PATH) with `commandLine`, this process's environment
// and current folder, and closes the handles of the new process and its
// thread at once: the shell never waits for it. False when it could not be
// started; the thread's last-error code is then CreateProcessW's.
bool StartDetachedProcess(const std::wstring& program, std::wstring commandLine);

}  // namespace w32
