/*
 * Checks how an address is split into scheme, host and port, and when two addresses count as the
 * same origin. SameOrigin is run over a table against one fixed application address, then OriginOf
 * is checked for the parts it returns and for malformed input, which must give no value.
 */
#include "pkg/edge/origin.h"

#include <gtest/gtest.h>

namespace {

struct OriginCase {
    const char* address;
    bool same;  // same origin as https://www.tamberlyn.com/ls/
};

class SameOriginTest : public ::testing::TestWithParam<OriginCase> {};

TEST_P(SameOriginTest, ComparedWithTheApplication) {
    EXPECT_EQ(edge::SameOrigin(GetParam().address, "https://www.tamberlyn.com/ls/"), GetParam().same)
        << GetParam().address;
}

// Letter case, the default port 443 and a trailing dot on the host make no difference. Text before
// an @ is user information, so in that row the host is the part after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SameOriginTest,
    ::testing::Values(OriginCase{"https://www.tamberlyn.com/ls/", true},
                      OriginCase{"https://www.tamberlyn.com/", true},
                      OriginCase{"https://www.tamberlyn.com", true},
                      OriginCase{"https://WWW.Tamberlyn.COM/ls/x?y#z", true},
                      OriginCase{"HTTPS://www.tamberlyn.com:443/ls/", true},
                      OriginCase{"https://www.tamberlyn.com./ls/", true},
                      OriginCase{"https://www.tamberlyn.com:8443/ls/", false},
                      OriginCase{"http://www.tamberlyn.com/ls/", false},
                      OriginCase{"https://tamberlyn.com/ls/", false},
                      OriginCase{"https://www.tamberlyn.com.evil.example/ls/", false},
                      OriginCase{"https://www.tamberlyn.com@evil.example/", false},
                      OriginCase{"https://evil.example/?https://www.tamberlyn.com/", false},
                      OriginCase{"https://evil.example\\@www.tamberlyn.com/", false},
                      OriginCase{"https://www.tamberlyn.com%2eevil.example/", false},
                      OriginCase{"file:///C:/ls/", false}, OriginCase{"about:blank", false},
                      OriginCase{"", false}, OriginCase{"www.tamberlyn.com/ls/", false}));

TEST(OriginTest, Parts) {
    const auto o = edge::OriginOf("https://user:pw@[::1]:8080/x");
    // Must stop the test on failure, because the next lines dereference the optional.
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->scheme, "https");
    EXPECT_EQ(o->host, "[::1]");
    EXPECT_EQ(o->port, 8080u);
    EXPECT_EQ(edge::OriginOf("http://a.example")->port, 80u);
}

TEST(OriginTest, MalformedHasNone) {
    // The port 99999 is above 65535, the largest possible; the ftp address is well formed but has
    // an unsupported scheme.
    for (const char* bad : {"https://", "https://:443/", "https://a:99999/", "https://a:8x/", "https://[::1/",
                            "https//a/", "ftp://a/"}) {
        EXPECT_FALSE(edge::OriginOf(bad).has_value()) << bad;
    }
}

TEST(OriginTest, NoOriginIsNeverTheSame) {
    // Two empty std::optional values compare equal, so comparing the parsed origins alone would
    // wrongly answer true here.
    EXPECT_FALSE(edge::SameOrigin("", ""));
    EXPECT_FALSE(edge::SameOrigin("about:blank", "about:blank"));
}

}  // namespace
