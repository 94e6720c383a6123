// The log's start: the debugger as a destination and the first line of the
// run, naming the shell's version and the Windows build. Called by wWinMain.
#pragma once

namespace shell {

// Product name, the version resource's file version, then the Windows
// version RtlGetVersion reports (which, unlike GetVersionExW, is not capped
// by the manifest's supportedOS list).
inline constexpr char kStartLineFormat[] = "%s %s on Windows %lu.%lu build %lu";

void StartLog();

}  // namespace shell
