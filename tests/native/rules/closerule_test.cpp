// Closing at the user's hand: when the page is asked first, when the window
// closes at once, and which navigation is the shell's own close.
#include "rules/closerule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using edge::CloseFacts;
using edge::CloseOutcome;
using edge::CloseRule;
using edge::CloseStep;

constexpr char kApp[] = "https://www.tamberlyn.com/ls/";

// One row sets at most one fact, so each fact is shown to be enough by itself.
struct FactsCase {
    const char* name;
    CloseFacts facts;
    CloseStep step;
};

class CloseRequestTest : public ::testing::TestWithParam<FactsCase> {};

TEST_P(CloseRequestTest, AsksThePageOnlyWhenThereIsOneToAsk) {
    CloseRule rule;
    EXPECT_EQ(rule.Request(GetParam().facts), GetParam().step);
    // The rule must wait for an answer only if it asked; a CloseNow leaves nothing pending.
    EXPECT_EQ(rule.Asking(), GetParam().step == CloseStep::AskPage);
}

// The facts are given by position, so the rows depend on the order of CloseFacts' fields. Rows
// with four values leave the fifth at its default.
INSTANTIATE_TEST_SUITE_P(
    Facts, CloseRequestTest,
    ::testing::Values(FactsCase{"APageToAsk", CloseFacts{}, CloseStep::AskPage},
                      FactsCase{"TheSessionEnds", CloseFacts{true, false, false, false}, CloseStep::CloseNow},
                      FactsCase{"TheBrowserHasGone", CloseFacts{false, true, false, false}, CloseStep::CloseNow},
                      FactsCase{"TheOfflinePageShows", CloseFacts{false, false, true, false}, CloseStep::CloseNow},
                      FactsCase{"NoView", CloseFacts{false, false, false, true}, CloseStep::CloseNow},
                      FactsCase{"NoPageShownYet", CloseFacts{false, false, false, false, true}, CloseStep::CloseNow}),
    [](const auto& info) { return std::string(info.param.name); });

// A page that does not answer cannot hold the window: the second request gives up on the first
// one's answer and ends the asking.
TEST(CloseRule, ASecondRequestWhileAskingClosesAtOnce) {
    CloseRule rule;
    ASSERT_EQ(rule.Request({}), CloseStep::AskPage);
    EXPECT_EQ(rule.Request({}), CloseStep::CloseNow);
    EXPECT_FALSE(rule.Asking());
}

struct OutcomeCase {
    const char* name;
    bool success;
    CloseOutcome outcome;
};

class CloseOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

// Only a successful end of the close navigation closes; the outcome of one
// the user stayed for is not documented, so every other end keeps the window.
TEST_P(CloseOutcomeTest, OnlyASuccessfulCloseNavigationCloses) {
    CloseRule rule;
    ASSERT_EQ(rule.Request({}), CloseStep::AskPage);
    // It starts while the rule is asking, so taking whichever navigation starts next would pick
    // the wrong id. The address tells them apart.
    rule.Started(7, kApp);  // the page's own navigation, before the close's start
    rule.Started(8, edge::kCloseAddress);
    // A success under another id must neither close the window nor use up the pending question.
    EXPECT_EQ(rule.Completed(7, true), CloseOutcome::None) << "not the close navigation";
    EXPECT_TRUE(rule.Asking());
    EXPECT_EQ(rule.Completed(8, GetParam().success), GetParam().outcome);
    EXPECT_FALSE(rule.Asking());
    // The id is forgotten after its first end, so a repeated completion cannot close a window the
    // user stayed in.
    EXPECT_EQ(rule.Completed(8, true), CloseOutcome::None) << "answered once";
}

INSTANTIATE_TEST_SUITE_P(Outcomes, CloseOutcomeTest,
                         ::testing::Values(OutcomeCase{"TheUserLeft", true, CloseOutcome::Close},
                                           OutcomeCase{"TheUserStayed", false, CloseOutcome::Stay}),
                         [](const auto& info) { return std::string(info.param.name); });

// A redirect reports a second start under the same id. The first id seen for the close address
// stays the one waited for, so 4 cannot replace 3.
TEST(CloseRule, ARedirectKeepsTheCloseNavigationsId) {
    CloseRule rule;
    ASSERT_EQ(rule.Request({}), CloseStep::AskPage);
    rule.Started(3, edge::kCloseAddress);
    rule.Started(3, edge::kCloseAddress);
    rule.Started(4, edge::kCloseAddress);  // someone else's about:blank, later
    // Checked before 3, to show that the foreign completion leaves the close still pending.
    EXPECT_EQ(rule.Completed(4, true), CloseOutcome::None);
    EXPECT_EQ(rule.Completed(3, true), CloseOutcome::Close);
}

// Until Started has given an id, the address alone decides; from then on the id must match too. A
// completion ends both, even a failed one.
TEST(CloseRule, TheShellsOwnCloseNavigationIsKnownFromItsStartToItsEnd) {
    CloseRule rule;
    EXPECT_FALSE(rule.IsShellClose(1, edge::kCloseAddress)) << "nothing asked yet";
    ASSERT_EQ(rule.Request({}), CloseStep::AskPage);
    EXPECT_TRUE(rule.IsShellClose(5, edge::kCloseAddress)) << "at its start, before its id is known";
    EXPECT_FALSE(rule.IsShellClose(5, kApp));
    rule.Started(5, edge::kCloseAddress);
    EXPECT_TRUE(rule.IsShellClose(5, edge::kCloseAddress));
    EXPECT_FALSE(rule.IsShellClose(6, edge::kCloseAddress)) << "another about:blank is not the shell's";
    EXPECT_EQ(rule.Completed(5, false), CloseOutcome::Stay);
    EXPECT_FALSE(rule.IsShellClose(5, edge::kCloseAddress));
}

TEST(CloseRule, ARefusedNavigationEndsTheAsking) {
    CloseRule rule;
    ASSERT_EQ(rule.Request({}), CloseStep::AskPage);
    // No Started came before, so the asking must end without an id ever being known.
    rule.NavigationRefused();
    EXPECT_FALSE(rule.Asking());
    EXPECT_EQ(rule.Request({}), CloseStep::AskPage) << "the next close asks again";
}

// Two rows set two facts at once and so fix the order: the ending session is named before the lost
// browser, and the missing page before the page not shown yet.
TEST(CloseAtOnceReason, NamesWhy) {
    // The second argument says that the page was already being asked; no fact is needed for this
    // reason.
    EXPECT_STREQ(edge::CloseAtOnceReason({}, true), "asked again");
    EXPECT_STREQ(edge::CloseAtOnceReason({true, true, false, false}, false), "the session is ending");
    EXPECT_STREQ(edge::CloseAtOnceReason({false, true, false, false}, false), "the browser process has gone");
    EXPECT_STREQ(edge::CloseAtOnceReason({false, false, true, false}, false), "the offline page shows");
    EXPECT_STREQ(edge::CloseAtOnceReason({false, false, false, true}, false), "no page to ask");
    EXPECT_STREQ(edge::CloseAtOnceReason({false, false, false, false, true}, false), "no page shown yet");
    EXPECT_STREQ(edge::CloseAtOnceReason({false, false, false, true, true}, false), "no page to ask");
}

}  // namespace
