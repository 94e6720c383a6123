// The token a WebView2 add_ method hands back for its registration. The shell
// never removes a handler, so it never reads one.
#pragma once

#include <cstdint>

namespace edge {

struct EventRegistrationToken {
    std::int64_t value;
};
static_assert(sizeof(EventRegistrationToken) == 8);

}  // namespace edge
