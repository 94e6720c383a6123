#include "rules/origin.h"

#include "rules/ipv6literal.h"

namespace edge {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerText(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = Lower(c);
    }
    return out;
}

bool IsHostChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'; }

}  // namespace

std::optional<Origin> OriginOf(std::string_view address) {
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    Origin o;
    o.scheme = LowerText(address.substr(0, colon));
    if (o.scheme == "https") {
        o.port = 443;
    } else if (o.scheme == "http") {
        o.port = 80;
    } else {
        return std::nullopt;
    }
    std::string_view rest = address.substr(colon + 1);
    if (rest.substr(0, 2) != "//") {
        return std::nullopt;
    }
    rest.remove_prefix(2);
    // The authority ends at the first '/', '?' or '#'; a backslash counts as
    // '/' here, as browsers treat it in http(s) addresses.
    const std::size_t end = rest.find_first_of("/?#\\");
    std::string_view authority = rest.substr(0, end);
    // Drop user information: "user:pass@host" names host, not user.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return std::nullopt;
            }
            port = after.substr(1);
        }
    } else if (const std::size_t c = authority.rfind(':'); c != std::string_view::npos) {
        host = authority.substr(0, c);
        port = authority.substr(c + 1);
    }
    o.host = LowerText(host);
    if (o.host.empty()) {
        return std::nullopt;
    }
    if (o.host.front() == '[') {
        if (!IsBracketedIpv6Literal(o.host)) {
            return std::nullopt;  // brackets hold an IPv6 address or nothing a browser would go to
        }
    } else {
        for (char c : o.host) {
            if (!IsHostChar(c)) {
                return std::nullopt;  // percent-escapes and other oddities: not ours to guess at
            }
        }
        // A trailing dot stays: browsers keep "example.com." as a host of its
        // own, with its own origin, cookies and storage, so it is not the app's.
    }
    if (!port.empty()) {
        unsigned value = 0;
        for (char c : port) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 65535) {
                return std::nullopt;
            }
        }
        o.port = value;
    }
    return o;
}

bool SameOrigin(std::string_view a, std::string_view b) {
    const auto oa = OriginOf(a);
    const auto ob = OriginOf(b);
    return oa && ob && *oa == *ob;
}

}  // namespace edge
