/*
 * Compares origins for the bridge, and remembers refusals so that a sender that keeps posting
 * takes one log line.
 */
#include "rules/bridgesource.h"

#include <algorithm>

#include "rules/origin.h"

namespace edge {

bool BridgeAccepts(std::string_view source, std::string_view appAddress) { return SameOrigin(source, appAddress); }

bool RefusedSenders::FirstOf(std::uint64_t document, std::string_view source) {
    const bool seen = std::any_of(logged_.begin(), logged_.end(),
                                  [&](const Sender& s) { return s.document == document && s.source == source; });
    // At the cap nothing is evicted or added, which bounds both the list and the search.
    if (seen || logged_.size() == kMaxLogged) {
        return false;
    }
    logged_.push_back(Sender{document, std::string(source)});
    return true;
}

}  // namespace edge
