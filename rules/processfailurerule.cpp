#include "rules/processfailurerule.h"

#include <iterator>

namespace edge {

namespace {

// Within `window` after `earlier`; a clock that went backwards is not soon.
bool Soon(const std::optional<std::uint64_t>& earlier, std::uint64_t nowMs, std::uint64_t window) {
    return earlier.has_value() && nowMs >= *earlier && nowMs - *earlier < window;
}

}  // namespace

FailureResponse ProcessFailureRule::ask(FailureResponse box) {
    if (asking_) {
        return FailureResponse::LogOnly;  // one box at a time
    }
    asking_ = true;
    return box;
}

FailureResponse ProcessFailureRule::OnFailure(std::uint32_t kind, std::uint64_t nowMs, bool launchFailed) {
    switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: asking_ = true; return FailureResponse::AskToRestart;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        lastUnresponsive_ = nowMs;
        if (!Soon(firstUnresponsive_, nowMs, kUnresponsivePersistsMs)) {
            firstUnresponsive_ = nowMs;  // the first of a run of reports, or one long after the last
            return FailureResponse::LogOnly;
        }
        return ask(FailureResponse::AskWaitOrReload);
    // The page itself lives on: an iframe's renderer, or a process the
    // runtime restores by itself (the GPU process is the most common).
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED: return FailureResponse::LogOnly;
    default: break;  // the page's own renderer exited (1), or a kind of a later runtime
    }
    const bool repeated = Soon(lastRenderFailure_, nowMs, kRepeatedFailureMs);
    lastRenderFailure_ = nowMs;
    firstUnresponsive_.reset();  // a new renderer: its reports start afresh
    lastUnresponsive_.reset();
    if (launchFailed) {
        // A reload would fail the same way (security software is a known cause).
        return ask(FailureResponse::AskCannotStart);
    }
    return repeated ? ask(FailureResponse::AskToReload) : FailureResponse::Reload;
}

bool ProcessFailureRule::QuietFor(std::uint64_t nowMs, std::uint64_t ms) const {
    return !Soon(lastUnresponsive_, nowMs, ms);
}

void ProcessFailureRule::Answered() {
    asking_ = false;
    // After an answer the page has to stay stuck again before it is asked about.
    firstUnresponsive_.reset();
}

std::string_view ProcessFailedKindName(std::uint32_t kind) {
    constexpr std::string_view kNames[] = {
        "browser process exited",      "render process exited",       "render process unresponsive",
        "frame render process exited", "utility process exited",      "sandbox helper process exited",
        "GPU process exited",          "PPAPI plugin process exited", "PPAPI broker process exited",
        "unknown process exited",
    };
    return kind < std::size(kNames) ? kNames[kind] : "a later kind";
}

}  // namespace edge
