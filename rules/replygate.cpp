/*
 * Pairs each reply with the document count it was asked under, and queues replies while any
 * navigation is pending.
 */
#include "rules/replygate.h"

#include <utility>

namespace edge {

ReplyStep ReplyGate::Reply(std::uint64_t document, const HeldReply& reply) {
    // Tested before the pending check, so a reply to a replaced document is never queued.
    if (document != documents_) {
        return ReplyStep::Drop;
    }
    if (!pending_.empty()) {
        held_.push_back(reply);
        return ReplyStep::Hold;
    }
    return ReplyStep::Send;
}

namespace {

void Remove(std::vector<std::uint64_t>& ids, std::uint64_t id) { std::erase(ids, id); }

}  // namespace

void ReplyGate::Started(std::uint64_t navigationId) {
    // A redirect starts the same navigation again.
    Remove(pending_, navigationId);
    pending_.push_back(navigationId);
}

std::vector<HeldReply> ReplyGate::ContentLoading(std::uint64_t navigationId) {
    Remove(pending_, navigationId);
    ++documents_;
    return std::exchange(held_, {});
}

std::vector<HeldReply> ReplyGate::Completed(std::uint64_t navigationId) {
    Remove(pending_, navigationId);
    // With 5 and 6 pending, completing 5 returns nothing; completing 6 then releases the queue.
    if (!pending_.empty()) {
        return {};
    }
    return std::exchange(held_, {});
}

}  // namespace edge
