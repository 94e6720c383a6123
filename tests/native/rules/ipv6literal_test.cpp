// Which bracketed hosts are IPv6 addresses, as a table, and what an address
// with brackets that hold none is to the origin rule.
#include "rules/ipv6literal.h"

#include <gtest/gtest.h>

#include "rules/origin.h"

namespace {

struct Case {
    const char* host;
    bool literal;
};

const Case kCases[] = {
    {"[::1]", true},
    {"[2001:db8::1]", true},
    {"[2001:DB8:0:0:0:0:0:1]", true},
    {"[::ffff:192.0.2.1]", true},
    {"[::]", true},
    {"[%USERNAME%]", false},
    {"[evil.example]", false},
    {"[192.0.2.1]", false},  // no ':'
    {"[fe80::1%25eth0]", false},
    {"[]", false},
    {"[:]", true},  // only the characters are checked; the browser refuses it
    {"[::1", false},
    {"::1]", false},
    {"[ ::1]", false},
    {"[::g]", false},
    {"", false},
};

TEST(Ipv6LiteralTest, Table) {
    for (const Case& c : kCases) {
        EXPECT_EQ(edge::IsBracketedIpv6Literal(c.host), c.literal) << c.host;
    }
}

TEST(Ipv6LiteralTest, BracketsThatHoldNoAddressGiveNoOrigin) {
    EXPECT_FALSE(edge::OriginOf("https://[%USERNAME%]/x").has_value());
    EXPECT_FALSE(edge::OriginOf("https://[evil.example]/x").has_value());
    EXPECT_FALSE(edge::OriginOf("https://[]/").has_value());
    const auto v6 = edge::OriginOf("https://[2001:DB8::1]:8443/x");
    ASSERT_TRUE(v6.has_value());
    EXPECT_EQ(v6->host, "[2001:db8::1]");
    EXPECT_EQ(v6->port, 8443u);
}

}  // namespace
