// The render failure memory, as a table of failure sequences.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pkg/edge/processfailurerule.h"

namespace {

using edge::ProcessFailureAction;

// Plays sequences of process failures against RenderFailures and checks the action after each
// step. A step gives the failure's kind, its time in milliseconds and the expected answer. Order
// matters, because the answer to a render failure depends on those before it.
struct FailureStep {
    std::uint32_t kind;
    std::uint64_t atMs;
    ProcessFailureAction action;
};

struct FailureCase {
    const char* name;
    std::vector<FailureStep> steps;
};

// The minute's edge is pinned from both sides: after a failure at 1000, one at 60999 is 59999 ms
// later and asks, while one at 61000 is a full 60000 ms later and reloads. Kind 0 asks to restart
// and leaves no trace for the next render failure.
const FailureCase kFailureCases[] = {
    {"FirstRenderExitReloads", {{1, 1000, ProcessFailureAction::Reload}}},
    {"UnresponsiveReloads", {{2, 1000, ProcessFailureAction::Reload}}},
    {"UnknownKindCountsAsRender",
     {{7, 1000, ProcessFailureAction::Reload}, {7, 2000, ProcessFailureAction::AskToReload}}},
    {"SecondWithinAMinuteAsks",
     {{1, 1000, ProcessFailureAction::Reload}, {2, 60999, ProcessFailureAction::AskToReload}}},
    {"SecondAfterAMinuteReloads", {{1, 1000, ProcessFailureAction::Reload}, {1, 61000, ProcessFailureAction::Reload}}},
    {"ThirdSoonAfterAsksAgain",
     {{1, 0, ProcessFailureAction::Reload},
      {1, 10, ProcessFailureAction::AskToReload},
      {1, 20, ProcessFailureAction::AskToReload}}},
    {"BrowserExitAsksToRestart", {{0, 5, ProcessFailureAction::AskToRestart}}},
    {"BrowserExitIsNotARenderFailure",
     {{0, 5, ProcessFailureAction::AskToRestart}, {1, 6, ProcessFailureAction::Reload}}},
    // A clock that went backwards is not a repeat.
    {"ClockBackwards", {{1, 5000, ProcessFailureAction::Reload}, {1, 4000, ProcessFailureAction::Reload}}},
};

class RenderFailuresTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RenderFailuresTest, Acts) {
    // One memory for the whole sequence, new for each case, so no case sees another's failures.
    edge::RenderFailures memory;
    for (const FailureStep& step : GetParam().steps) {
        EXPECT_EQ(memory.OnFailure(step.kind, step.atMs), step.action) << "kind " << step.kind << " at " << step.atMs;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, RenderFailuresTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
