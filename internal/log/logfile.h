// The logger's Windows destinations: the debugger's output and the log file in
// the profile folder. The launch sequence attaches them at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/log/rotation.h"  // kMaxLogBytes: a larger log at start-up is moved aside to kOldLogFileName

namespace logger {

inline constexpr std::string_view kLogFileName = "loomstead.log";
inline constexpr std::string_view kOldLogFileName = "loomstead.log.1";

inline constexpr char kLogFileUnusableFormat[] = "log file %s cannot be opened: %s";

// Every line, from the first held one on, also goes to OutputDebugStringW.
void AttachDebugOutput();

// Moves an oversized log aside, opens folder\loomstead.log for appending
// (others may read it and append while the shell runs) and hands it every
// line, the held ones first; then stops holding lines. While the shell runs,
// a run of one repeated message is written as its first line and a count
// (at Flush at the latest), and the file is moved aside again before a line
// would take it past kMaxLogBytes. A log that cannot be
// opened is reported in the log's other destinations and otherwise ignored.
void AttachLogFile(const std::string& folder);

}  // namespace logger
