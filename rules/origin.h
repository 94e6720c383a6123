// Web origins (scheme, host, port) of absolute addresses, for deciding whose
// permission requests the shell answers. Portable: tested natively.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace edge {

struct Origin {
    std::string scheme;  // lower case
    std::string host;    // lower case, as written otherwise (a trailing dot too); an IPv6 literal keeps its brackets
    unsigned port = 0;   // the scheme's default port when the address names none

    bool operator==(const Origin&) const = default;
};

// The origin of an absolute http or https address; none for anything else
// (other schemes, relative or malformed addresses).
std::optional<Origin> OriginOf(std::string_view address);

// True when both addresses have an origin and it is the same one.
bool SameOrigin(std::string_view a, std::string_view b);

}  // namespace edge
