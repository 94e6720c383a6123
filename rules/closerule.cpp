/*
 * Follows one close request through the view's navigations: Request starts the asking, Started
 * ties it to a navigation id, and Completed ends it with that navigation's result.
 */
#include "rules/closerule.h"

namespace edge {

CloseStep CloseRule::Request(const CloseFacts& facts) {
    // asking_ still set here means a second request; the reset makes a late completion of the
    // first one return None.
    if (asking_ || facts.sessionEnding || facts.browserGone || facts.offlinePage || facts.noView || facts.noPage) {
        asking_ = false;
        idKnown_ = false;
        return CloseStep::CloseNow;
    }
    asking_ = true;
    idKnown_ = false;
    return CloseStep::AskPage;
}

void CloseRule::Started(std::uint64_t navigationId, std::string_view uri) {
    // Only the first matching start is bound; a later one to the same address leaves id_ alone.
    if (asking_ && !idKnown_ && uri == kCloseAddress) {
        idKnown_ = true;
        id_ = navigationId;
    }
}

CloseOutcome CloseRule::Completed(std::uint64_t navigationId, bool success) {
    // Other navigations may complete while the page is asked, and must not settle the close.
    if (!asking_ || !idKnown_ || navigationId != id_) {
        return CloseOutcome::None;
    }
    asking_ = false;
    idKnown_ = false;
    return success ? CloseOutcome::Close : CloseOutcome::Stay;
}

bool CloseRule::IsShellClose(std::uint64_t navigationId, std::string_view uri) const {
    if (!asking_) {
        return false;
    }
    return idKnown_ ? navigationId == id_ : uri == kCloseAddress;
}

const char* CloseAtOnceReason(const CloseFacts& facts, bool secondRequest) {
    if (secondRequest) {
        return "asked again";
    }
    if (facts.sessionEnding) {
        return "the session is ending";
    }
    if (facts.browserGone) {
        return "the browser process has gone";
    }
    if (facts.offlinePage) {
        return "the offline page shows";
    }
    if (facts.noPage && !facts.noView) {
        return "no page shown yet";
    }
    return "no page to ask";
}

}  // namespace edge
