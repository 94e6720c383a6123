/*
 * Chooses the answer to one failure from its kind and the time since the last.
 */
#include "pkg/edge/processfailurerule.h"

namespace edge {

ProcessFailureAction RenderFailures::OnFailure(std::uint32_t kind, std::uint64_t nowMs) {
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        return ProcessFailureAction::AskToRestart;
    }
    const bool repeated = last_.has_value() && nowMs >= *last_ && nowMs - *last_ < kRepeatedFailureMs;
    // Stored for repeats too, so failures at 0, 50000 and 100000 ms ask twice.
    last_ = nowMs;
    return repeated ? ProcessFailureAction::AskToReload : ProcessFailureAction::Reload;
}

}  // namespace edge
