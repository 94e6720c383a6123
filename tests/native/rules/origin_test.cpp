#include "rules/origin.h"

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

INSTANTIATE_TEST_SUITE_P(
    Cases, SameOriginTest,
    ::testing::Values(
        OriginCase{"https://www.tamberlyn.com/ls/", true}, OriginCase{"https://www.tamberlyn.com/", true},
        OriginCase{"https://www.tamberlyn.com", true}, OriginCase{"https://WWW.Tamberlyn.COM/ls/x?y#z", true},
        OriginCase{"HTTPS://www.tamberlyn.com:443/ls/", true}, OriginCase{"https://www.tamberlyn.com./ls/", false},
        OriginCase{"https://www.tamberlyn.com:8443/ls/", false}, OriginCase{"http://www.tamberlyn.com/ls/", false},
        OriginCase{"https://tamberlyn.com/ls/", false}, OriginCase{"https://www.tamberlyn.com.evil.example/ls/", false},
        OriginCase{"https://www.tamberlyn.com@evil.example/", false},
        OriginCase{"https://evil.example/?https://www.tamberlyn.com/", false},
        OriginCase{"https://evil.example\\@www.tamberlyn.com/", false},
        OriginCase{"https://www.tamberlyn.com%2eevil.example/", false}, OriginCase{"file:///C:/ls/", false},
        OriginCase{"about:blank", false}, OriginCase{"", false}, OriginCase{"www.tamberlyn.com/ls/", false},
        // ports: the default one written out, with leading zeros, or another
        OriginCase{"https://www.tamberlyn.com:0443/ls/", true}, OriginCase{"https://www.tamberlyn.com:/ls/", true},
        OriginCase{"https://www.tamberlyn.com:80/ls/", false}, OriginCase{"http://www.tamberlyn.com:443/ls/", false},
        OriginCase{"https://www.tamberlyn.com:444/", false},
        // case of scheme and host
        OriginCase{"hTTpS://wWw.TaMbErLyN.cOm/", true},
        // user information names no host of its own
        OriginCase{"https://user@www.tamberlyn.com/ls/", true},
        OriginCase{"https://user:secret@www.tamberlyn.com:443/", true},
        OriginCase{"https://www.tamberlyn.com:443@evil.example/", false},
        OriginCase{"https://www.tamberlyn.com%40evil.example/", false},
        // IDN hosts: the runtime hands out the ASCII (punycode)
        // form; a raw Unicode host has no origin here, so it is
        // never taken for the app's
        OriginCase{"https://xn--tmberlyn-9za.com/", false}, OriginCase{"https://www.t\xc3\xa4mberlyn.com/", false},
        // trailing dots: browsers keep them, so each makes another host
        OriginCase{"https://www.tamberlyn.com.:443/", false}, OriginCase{"https://www.tamberlyn.com../", false},
        OriginCase{"https://www.tamberlyn.com./", false}, OriginCase{"https://WWW.TAMBERLYN.COM./ls/", false},
        OriginCase{"https://user@www.tamberlyn.com./ls/", false}, OriginCase{"https://.www.tamberlyn.com/", false}));

// IDN hosts in their ASCII form compare like any host name, case included.
TEST(OriginTest, PunycodeHostsCompareWithoutCase) {
    EXPECT_TRUE(edge::SameOrigin("https://XN--BCHER-KVA.example/", "https://xn--bcher-kva.example/x"));
    EXPECT_FALSE(edge::SameOrigin("https://xn--bcher-kva.example/", "https://bucher.example/"));
    EXPECT_FALSE(edge::OriginOf("https://b\xc3\xbc"
                                "cher.example/")
                     .has_value());
}

// The host with a trailing dot is a host of its own, equal to itself.
TEST(OriginTest, TrailingDotIsKept) {
    EXPECT_EQ(edge::OriginOf("https://A.example./x")->host, "a.example.");
    EXPECT_TRUE(edge::SameOrigin("https://a.example./x", "https://A.EXAMPLE.:443/y"));
    EXPECT_FALSE(edge::SameOrigin("https://a.example./", "https://a.example/"));
}

TEST(OriginTest, Parts) {
    const auto o = edge::OriginOf("https://user:pw@[::1]:8080/x");
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->scheme, "https");
    EXPECT_EQ(o->host, "[::1]");
    EXPECT_EQ(o->port, 8080u);
    EXPECT_EQ(edge::OriginOf("http://a.example")->port, 80u);
}

TEST(OriginTest, MalformedHasNone) {
    for (const char* bad :
         {"https://", "https://:443/", "https://a:99999/", "https://a:8x/", "https://[::1/", "https//a/", "ftp://a/"}) {
        EXPECT_FALSE(edge::OriginOf(bad).has_value()) << bad;
    }
}

TEST(OriginTest, NoOriginIsNeverTheSame) {
    EXPECT_FALSE(edge::SameOrigin("", ""));
    EXPECT_FALSE(edge::SameOrigin("about:blank", "about:blank"));
}

}  // namespace
