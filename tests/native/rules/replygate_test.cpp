// Replies follow documents: sent at once with no navigation pending, held
// while one is, dropped by a new document, sent to the old one when the
// navigation ends without one.
#include "rules/replygate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using edge::HeldReply;
using edge::ReplyGate;
using edge::ReplyStep;

const HeldReply kOne{"1", "window._rpc[1].resolve(null)"};
const HeldReply kTwo{"2", "window._rpc[2].resolve(null)"};

TEST(ReplyGate, WithNoNavigationPendingAReplyGoesOut) {
    ReplyGate gate;
    EXPECT_EQ(gate.Reply(gate.Document(), kOne), ReplyStep::Send);
}

TEST(ReplyGate, ANewDocumentDropsTheHeldRepliesAndLaterOnesOfTheOldDocument) {
    ReplyGate gate;
    const auto old = gate.Document();
    gate.Started(5);
    EXPECT_EQ(gate.Reply(old, kOne), ReplyStep::Hold);
    EXPECT_EQ(gate.ContentLoading(5), std::vector<HeldReply>{kOne});
    EXPECT_EQ(gate.Reply(old, kTwo), ReplyStep::Drop) << "its document has gone";
    EXPECT_TRUE(gate.Completed(5).empty());
    EXPECT_EQ(gate.Reply(gate.Document(), kTwo), ReplyStep::Send);
}

struct EndCase {
    const char* name;
    int redirects;  // NavigationStarting again, same id
};

class NavigationWithoutADocumentTest : public ::testing::TestWithParam<EndCase> {};

// A download, a cancelled navigation or a failed redirect keep the old
// document: its replies go to it once the navigation has ended.
TEST_P(NavigationWithoutADocumentTest, SendsTheHeldRepliesToTheDocumentThatIsStillThere) {
    ReplyGate gate;
    const auto doc = gate.Document();
    gate.Started(9);
    for (int i = 0; i < GetParam().redirects; ++i) {
        gate.Started(9);
    }
    EXPECT_EQ(gate.Reply(doc, kOne), ReplyStep::Hold);
    EXPECT_EQ(gate.Reply(doc, kTwo), ReplyStep::Hold);
    EXPECT_EQ(gate.Completed(9), (std::vector<HeldReply>{kOne, kTwo}));
    EXPECT_EQ(gate.Document(), doc);
    EXPECT_FALSE(gate.Pending());
    EXPECT_EQ(gate.Reply(doc, kOne), ReplyStep::Send);
}

INSTANTIATE_TEST_SUITE_P(Ends, NavigationWithoutADocumentTest,
                         ::testing::Values(EndCase{"NoRedirect", 0}, EndCase{"ThreeRedirects", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyGate, AnOvertakenNavigationKeepsThemHeldUntilTheNewerOneEnds) {
    ReplyGate gate;
    const auto doc = gate.Document();
    gate.Started(1);
    gate.Started(2);
    EXPECT_EQ(gate.Reply(doc, kOne), ReplyStep::Hold);
    EXPECT_TRUE(gate.Completed(1).empty()) << "the newer navigation is still pending";
    EXPECT_EQ(gate.ContentLoading(2), std::vector<HeldReply>{kOne});
}

}  // namespace
