// The token a WebView2 add_ method hands back for its registration, and the
// one its remove_ method takes. A component keeps the tokens of what it
// registered; the main host's own registrations are never removed, so it
// reads none.
#pragma once

#include <cstdint>

namespace edge {

struct EventRegistrationToken {
    std::int64_t value;
};
static_assert(sizeof(EventRegistrationToken) == 8);

}  // namespace edge
