// Who may use the bridge, and how often a refusal is logged.
#include "rules/bridgesource.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr char kApp[] = "https://www.tamberlyn.com/ls/";

// Path, query, letter case and the default port 443 make no difference; another scheme, another
// port or a dot after the host does.
TEST(BridgeSourceTest, OnlyTheApplicationsOrigin) {
    const struct {
        const char* source;
        bool accepted;
    } cases[] = {
        {"https://www.tamberlyn.com/ls/", true},
        {"https://www.tamberlyn.com/other?x#y", true},
        {"https://WWW.tamberlyn.com:443/", true},
        {"http://www.tamberlyn.com/ls/", false},
        {"https://www.tamberlyn.com:8443/ls/", false},
        {"https://www.tamberlyn.com./ls/", false},
        {"https://evil.example/", false},
        {"about:blank", false},
        {"data:text/html,x", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(edge::BridgeAccepts(c.source, kApp), c.accepted) << c.source;
    }
}

// The key is the pair of document and address, so changing either one earns a new line.
TEST(BridgeSourceTest, OneLinePerDocumentAndAddressUpToTheCap) {
    edge::RefusedSenders senders;
    EXPECT_TRUE(senders.FirstOf(1, "https://evil.example/"));
    EXPECT_FALSE(senders.FirstOf(1, "https://evil.example/"));
    EXPECT_TRUE(senders.FirstOf(1, "https://other.example/"));
    EXPECT_TRUE(senders.FirstOf(2, "https://evil.example/")) << "a new document";
    // The three accepted calls above already count towards the cap.
    std::size_t logged = 3;
    // A fresh document each round, so that no call is refused as a repeat.
    for (std::uint64_t document = 3; logged < edge::RefusedSenders::kMaxLogged; ++document, ++logged) {
        EXPECT_TRUE(senders.FirstOf(document, "https://evil.example/"));
    }
    // The loop's last document is kMaxLogged - 1, so 1000 is new while the cap is at most 1000,
    // and only the cap can refuse it.
    EXPECT_FALSE(senders.FirstOf(1000, "https://evil.example/")) << "past the cap";
}

}  // namespace
