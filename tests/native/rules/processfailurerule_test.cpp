// The whole process-failure rule: what each of the ten kinds gets, an
// unresponsive page asked about only when it stays so, and one box at a time.
#include "rules/processfailurerule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using edge::FailureResponse;

struct Report {
    std::uint32_t kind;
    std::uint64_t atMs;
    FailureResponse response;
    bool answerAfter = false;  // the box it asked for is answered before the next report
    bool launchFailed = false;  // the reason the runtime gave was "launch failed"
};

struct RuleCase {
    const char* name;
    std::vector<Report> reports;
};

const std::vector<RuleCase> kCases = {
    {"BrowserExitOffersARestart", {{0, 5, FailureResponse::AskToRestart}}},
    {"FirstRenderExitReloads", {{1, 1000, FailureResponse::Reload}}},
    {"SecondRenderExitWithinAMinuteAsks",
     {{1, 1000, FailureResponse::Reload}, {1, 60999, FailureResponse::AskToReload}}},
    {"SecondRenderExitAfterAMinuteReloads", {{1, 1000, FailureResponse::Reload}, {1, 61000, FailureResponse::Reload}}},
    // An unresponsive page: one report may be a busy machine.
    {"OneUnresponsiveReportIsOnlyLogged", {{2, 1000, FailureResponse::LogOnly}}},
    {"ASecondWithinThirtySecondsAsks",
     {{2, 1000, FailureResponse::LogOnly}, {2, 30999, FailureResponse::AskWaitOrReload}}},
    {"ASecondAfterThirtySecondsStartsAfresh",
     {{2, 1000, FailureResponse::LogOnly},
      {2, 31000, FailureResponse::LogOnly},
      {2, 36000, FailureResponse::AskWaitOrReload}}},
    // The runtime keeps reporting while the box shows: never a second box.
    {"RepeatedReportsWhileTheBoxShowsAreOnlyLogged",
     {{2, 0, FailureResponse::LogOnly},
      {2, 5000, FailureResponse::AskWaitOrReload},
      {2, 10000, FailureResponse::LogOnly},
      {2, 15000, FailureResponse::LogOnly},
      {1, 16000, FailureResponse::Reload},
      {1, 17000, FailureResponse::LogOnly}}},
    // After Wait the page has to stay stuck again before it is asked about.
    {"AfterTheAnswerItHasToPersistAgain",
     {{2, 0, FailureResponse::LogOnly},
      {2, 5000, FailureResponse::AskWaitOrReload, true},
      {2, 10000, FailureResponse::LogOnly},
      {2, 15000, FailureResponse::AskWaitOrReload}}},
    {"ARestartIsOfferedEvenWhileABoxShows",
     {{2, 0, FailureResponse::LogOnly},
      {2, 1000, FailureResponse::AskWaitOrReload},
      {0, 2000, FailureResponse::AskToRestart}}},
    // An iframe's renderer, helpers the runtime restores by itself, plugins, unknown.
    {"FrameRendererExitIsOnlyLogged", {{3, 0, FailureResponse::LogOnly}, {3, 10, FailureResponse::LogOnly}}},
    {"UtilityExitIsOnlyLogged", {{4, 0, FailureResponse::LogOnly}}},
    {"SandboxHelperExitIsOnlyLogged", {{5, 0, FailureResponse::LogOnly}}},
    {"GpuExitIsOnlyLogged", {{6, 0, FailureResponse::LogOnly}, {6, 10, FailureResponse::LogOnly}}},
    {"PluginExitIsOnlyLogged", {{7, 0, FailureResponse::LogOnly}}},
    {"PluginBrokerExitIsOnlyLogged", {{8, 0, FailureResponse::LogOnly}}},
    {"UnknownProcessExitIsOnlyLogged", {{9, 0, FailureResponse::LogOnly}}},
    // They are not the page's renderer: a render exit after them reloads.
    {"HelperExitsDoNotCountAsRenderFailures",
     {{6, 0, FailureResponse::LogOnly}, {3, 5, FailureResponse::LogOnly}, {1, 10, FailureResponse::Reload}}},
    // A kind of a later runtime is taken for the page's own renderer.
    {"ALaterKindCountsAsTheRenderer", {{10, 0, FailureResponse::Reload}, {10, 10, FailureResponse::AskToReload}}},
    // A renderer that cannot launch fails again on every reload: the first
    // time already asks, and while it asks a second is only logged.
    {"ARendererThatCannotLaunchAsksAtOnce",
     {{1, 1000, FailureResponse::AskCannotStart, false, true}, {1, 2000, FailureResponse::LogOnly, false, true}}},
    {"AfterItsAnswerItAsksAgain",
     {{1, 1000, FailureResponse::AskCannotStart, true, true},
      {1, 90000, FailureResponse::AskCannotStart, false, true}}},
    {"ClockBackwardsIsNotARepeat", {{1, 5000, FailureResponse::Reload}, {1, 4000, FailureResponse::Reload}}},
};

class ProcessFailureRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ProcessFailureRuleTest, RespondsToEachReport) {
    edge::ProcessFailureRule rule;
    for (const Report& r : GetParam().reports) {
        EXPECT_EQ(rule.OnFailure(r.kind, r.atMs, r.launchFailed), r.response) << "kind " << r.kind << " at " << r.atMs;
        if (r.answerAfter) {
            rule.Answered();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, ProcessFailureRuleTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessFailureRule, AsksOnlyUntilAnswered) {
    edge::ProcessFailureRule rule;
    EXPECT_FALSE(rule.Asking());
    rule.OnFailure(1, 0);
    EXPECT_EQ(rule.OnFailure(1, 10), FailureResponse::AskToReload);
    EXPECT_TRUE(rule.Asking());
    rule.Answered();
    EXPECT_FALSE(rule.Asking());
    EXPECT_EQ(rule.OnFailure(1, 20), FailureResponse::AskToReload);
}

// The question about an unresponsive page goes away once the reports stop:
// every report, also those while the question shows, pushes that back.
TEST(ProcessFailureRule, QuietOnlyOnceTheUnresponsiveReportsStop) {
    edge::ProcessFailureRule rule;
    EXPECT_TRUE(rule.QuietFor(0, edge::kUnresponsiveRecoveredMs)) << "no report at all";
    rule.OnFailure(2, 1000);
    EXPECT_EQ(rule.OnFailure(2, 6000), FailureResponse::AskWaitOrReload);
    EXPECT_EQ(rule.OnFailure(2, 11000), FailureResponse::LogOnly) << "asking already";
    EXPECT_FALSE(rule.QuietFor(20999, edge::kUnresponsiveRecoveredMs));
    EXPECT_TRUE(rule.QuietFor(21000, edge::kUnresponsiveRecoveredMs));
    // A render process that exits starts afresh: its old reports say nothing.
    rule.OnFailure(2, 30000);
    rule.OnFailure(1, 30001);
    EXPECT_TRUE(rule.QuietFor(30002, edge::kUnresponsiveRecoveredMs));
}

TEST(ProcessFailedKindName, NamesEveryPublishedKind) {
    const std::vector<std::string> expected = {
        "browser process exited",      "render process exited",       "render process unresponsive",
        "frame render process exited", "utility process exited",      "sandbox helper process exited",
        "GPU process exited",          "PPAPI plugin process exited", "PPAPI broker process exited",
        "unknown process exited",
    };
    for (std::uint32_t kind = 0; kind < expected.size(); ++kind) {
        EXPECT_EQ(edge::ProcessFailedKindName(kind), expected[kind]) << kind;
    }
    EXPECT_EQ(edge::ProcessFailedKindName(10), "a later kind");
}

TEST(ProcessFailureTexts, TheUnresponsiveBoxAsksToWaitAndOffersAReload) {
    const std::string text = edge::kPageUnresponsiveText;
    EXPECT_NE(text.find("not responding"), std::string::npos);
    EXPECT_NE(text.find("Wait"), std::string::npos);
    EXPECT_NE(text.find("reload"), std::string::npos);
    char line[160];
    std::snprintf(line, sizeof line, edge::kProcessFailureLogFormat, 6u, edge::ProcessFailedKindName(6).data());
    EXPECT_EQ(std::string(line), "A browser process failed (kind 6, GPU process exited): nothing to do");
}

}  // namespace
