#include "rules/replygate.h"

#include <utility>

namespace edge {

ReplyStep ReplyGate::Reply(std::uint64_t document, const HeldReply& reply) {
    if (document != documents_) {
        return ReplyStep::Drop;
    }
    if (!pending_.empty()) {
        held_.push_back(reply);
        return ReplyStep::Hold;
    }
    return ReplyStep::Send;
}

void ReplyGate::Started(std::uint64_t navigationId) { pending_.insert(navigationId); }

std::vector<HeldReply> ReplyGate::ContentLoading(std::uint64_t navigationId) {
    pending_.erase(navigationId);
    ++documents_;
    return std::exchange(held_, {});
}

std::vector<HeldReply> ReplyGate::Completed(std::uint64_t navigationId) {
    pending_.erase(navigationId);
    if (!pending_.empty()) {
        return {};
    }
    return std::exchange(held_, {});
}

}  // namespace edge
