// Which bracketed hosts are IPv6 addresses: the only text an address may
// hold between '[' and ']' as its host. Portable, tested natively.
#pragma once

#include <string_view>

namespace edge {

// True when `host` is '[', then only hexadecimal digits, ':' and '.' (an
// IPv4 tail, as in "[::ffff:192.0.2.1]") with at least one ':', then ']'.
// Anything else between brackets ("[%USERNAME%]", "[evil.example]", a zone
// "[fe80::1%25eth0]", an empty "[]") is no host a browser would go to as
// written, and a URL handler may read it as something else.
bool IsBracketedIpv6Literal(std::string_view host);

}  // namespace edge
