/*
 * Tests a host's brackets and characters in one pass, without parsing the address.
 */
#include "rules/ipv6literal.h"

namespace edge {

bool IsBracketedIpv6Literal(std::string_view host) {
    if (host.size() < 3 || host.front() != '[' || host.back() != ']') {
        return false;
    }
    bool colon = false;
    for (char c : host.substr(1, host.size() - 2)) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (c == ':') {
            colon = true;
        } else if (!hex && c != '.') {
            return false;
        }
    }
    return colon;
}

}  // namespace edge
