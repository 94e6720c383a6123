// The replies to page calls follow documents, not navigation starts. A reply
// is meant for the document that posted the call: while a main-frame
// navigation of the view is pending the old document is still there (a
// redirect, a download or a cancelled navigation keep it), and a script run
// then would go to the document the navigation is about to commit. So while
// a navigation is pending replies are held; the navigation's ContentLoading
// (a new document) drops them, its completion without one sends them to the
// document that is still there. Portable: the host's document tracker
// (documents.cpp) feeds it the view's events, native tests check it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace edge {

// A reply not sent because the document that made the call has gone; the
// call's number as the page wrote it.
inline constexpr char kReplyDroppedFormat[] = "reply to call %s dropped: the page has navigated since";
// Held while a navigation was pending, and sent once it ended without a new document.
inline constexpr char kReplyHeldFormat[] = "reply to call %s held: a navigation is pending";

// One reply: the call's number as the page sent it (for the log) and the
// script that settles it.
struct HeldReply {
    std::string callId;
    std::string script;

    bool operator==(const HeldReply&) const = default;
};

enum class ReplyStep {
    Send,  // run the script now
    Hold,  // kept until the pending navigation ends
    Drop,  // the document that asked is gone (logged with kReplyDroppedFormat)
};

class ReplyGate {
public:
    // The document a message that arrives now comes from: a count of the
    // new documents the view has started loading.
    std::uint64_t Document() const { return documents_; }

    // A reply for `document` is ready. Held replies are kept here.
    ReplyStep Reply(std::uint64_t document, const HeldReply& reply);

    // NavigationStarting of the main frame (a redirect raises it again with
    // the same id).
    void Started(std::uint64_t navigationId);
    // ContentLoading: a new document replaces the old one; the held replies
    // were the old document's and are returned to be dropped.
    std::vector<HeldReply> ContentLoading(std::uint64_t navigationId);
    // NavigationCompleted: once no navigation is pending, the held replies
    // are returned to be sent to the document that is still there.
    std::vector<HeldReply> Completed(std::uint64_t navigationId);

    bool Pending() const { return !pending_.empty(); }

private:
    std::uint64_t documents_ = 0;
    std::vector<std::uint64_t> pending_;  // started, neither loading nor completed
    std::vector<HeldReply> held_;
};

}  // namespace edge
