// What the shell does when a browser process of a view fails: reload once,
// ask the user after a second failure of the same view within a minute, ask
// to restart when the browser process itself is gone. Portable: the host's
// process-failure handler (processfailure.cpp) calls it, native tests check it.
#pragma once

#include <cstdint>
#include <optional>

namespace edge {

// COREWEBVIEW2_PROCESS_FAILED_KIND, as published. Later SDKs add further
// kinds; those are taken for a failure of the page's own process.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : std::uint32_t {
    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
};

// A second render failure of one view this soon after the one before is not
// reloaded on its own: the page would likely fail again.
inline constexpr std::uint64_t kRepeatedFailureMs = 60000;

enum class ProcessFailureAction {
    Reload,        // reload the page without asking
    AskToReload,   // offer to reload the page (Yes) or leave it (No)
    AskToRestart,  // the browser control is gone: offer to restart the program
};

// One view's memory of its render failures.
class RenderFailures {
public:
    // The action for a failure of `kind` at `nowMs` (a monotonic clock).
    ProcessFailureAction OnFailure(std::uint32_t kind, std::uint64_t nowMs);

private:
    std::optional<std::uint64_t> last_;
};

}  // namespace edge
