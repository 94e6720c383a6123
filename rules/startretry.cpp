#include "rules/startretry.h"

namespace edge {

LoaderEntryOutcome ClassifyLoaderEntry(bool loaderLoaded, std::uint32_t code) {
    if (!loaderLoaded || code == kRuntimeNotFound) {
        return LoaderEntryOutcome::MissingRuntime;
    }
    return (code & 0x80000000u) != 0 ? LoaderEntryOutcome::StartFailure : LoaderEntryOutcome::Started;
}

// E_ABORT is what a creation completes with when its parent window is
// destroyed first; the same code while the window is still up is a creation
// that failed, and is tried again like any other.
bool IsUserClose(std::uint32_t /*code*/, bool windowClosing) { return windowClosing; }

bool RetryEnvironment(std::uint32_t code, int busyTries, bool windowClosing) {
    return !windowClosing && code == kBusyCode && busyTries < kBusyRetries;
}

ControllerFailureStep AfterControllerFailure(std::uint32_t code, int tries, bool windowClosing) {
    if (IsUserClose(code, windowClosing)) {
        return ControllerFailureStep::UserClosed;
    }
    if (code == kInvalidStateCode || tries > kControllerRetries) {
        return ControllerFailureStep::GiveUp;
    }
    return ControllerFailureStep::Retry;
}

}  // namespace edge
