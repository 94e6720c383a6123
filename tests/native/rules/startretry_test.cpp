// Starting the control: the loader entry's codes and what follows a failed
// controller creation.
#include "rules/startretry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using edge::ControllerFailureStep;
using edge::LoaderEntryOutcome;

struct EntryCase {
    const char* name;
    bool loaded;
    std::uint32_t code;
    LoaderEntryOutcome outcome;
};

const std::vector<EntryCase> kEntryCases = {
    {"Success", true, 0x00000000, LoaderEntryOutcome::Started},
    {"NoRuntime", true, 0x80070002, LoaderEntryOutcome::MissingRuntime},
    {"NoLoader", false, 0, LoaderEntryOutcome::MissingRuntime},
    // Codes the reference lists besides file-not-found: the runtime is there.
    {"FileExists", true, 0x80070050, LoaderEntryOutcome::StartFailure},
    {"AccessDenied", true, 0x80070005, LoaderEntryOutcome::StartFailure},
    {"DiskFull", true, 0x80070070, LoaderEntryOutcome::StartFailure},
    {"ProductUninstalled", true, 0x80070666, LoaderEntryOutcome::StartFailure},
    {"Fail", true, 0x80004005, LoaderEntryOutcome::StartFailure},
    {"InvalidState", true, 0x8007139F, LoaderEntryOutcome::StartFailure},
};

class LoaderEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(LoaderEntry, ChoosesThePromptOnlyForAMissingRuntime) {
    const EntryCase& c = GetParam();
    EXPECT_EQ(edge::ClassifyLoaderEntry(c.loaded, c.code), c.outcome);
}

INSTANTIATE_TEST_SUITE_P(Codes, LoaderEntry, ::testing::ValuesIn(kEntryCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    std::uint32_t code;
    int tries;
    bool closing;
    ControllerFailureStep step;
};

const std::vector<FailureCase> kFailureCases = {
    {"FirstFailureIsTriedAgain", 0x80004005, 1, false, ControllerFailureStep::Retry},
    {"SecondFailureIsTriedAgain", 0x80004005, 2, false, ControllerFailureStep::Retry},
    {"ThirdFailureGivesUp", 0x80004005, 3, false, ControllerFailureStep::GiveUp},
    {"InvalidStateGivesUpAtOnce", 0x8007139F, 1, false, ControllerFailureStep::GiveUp},
    {"AccessDeniedIsTriedAgain", 0x80070005, 1, false, ControllerFailureStep::Retry},
    {"AbortWhileTheWindowIsUpIsTriedAgain", 0x80004004, 1, false, ControllerFailureStep::Retry},
    {"AbortAfterRetriesWhileTheWindowIsUpGivesUp", 0x80004004, 3, false, ControllerFailureStep::GiveUp},
    {"AbortWhileClosingIsTheUsersClose", 0x80004004, 1, true, ControllerFailureStep::UserClosed},
    {"AnyFailureWhileClosingIsTheUsersClose", 0x80004005, 1, true, ControllerFailureStep::UserClosed},
    {"InvalidStateWhileClosingIsTheUsersClose", 0x8007139F, 1, true, ControllerFailureStep::UserClosed},
};

class ControllerFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ControllerFailure, RetriesTwiceUnlessItCannotHelp) {
    const FailureCase& c = GetParam();
    EXPECT_EQ(edge::AfterControllerFailure(c.code, c.tries, c.closing), c.step);
}

INSTANTIATE_TEST_SUITE_P(Codes, ControllerFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IsUserClose, OnlyAClosingWindow) {
    EXPECT_FALSE(edge::IsUserClose(0x80004004, false));
    EXPECT_TRUE(edge::IsUserClose(0x80004004, true));
    EXPECT_TRUE(edge::IsUserClose(0x80070005, true));
    EXPECT_FALSE(edge::IsUserClose(0x80070005, false));
}

}  // namespace

// A profile folder still held by an ending browser process is tried again
// while the window is up, a limited number of times; no other code is.
TEST(RetryEnvironment, OnlyABusyFolderWhileTheWindowIsUpAndTriesAreLeft) {
    EXPECT_TRUE(edge::RetryEnvironment(edge::kBusyCode, 0, false));
    EXPECT_TRUE(edge::RetryEnvironment(edge::kBusyCode, edge::kBusyRetries - 1, false));
    EXPECT_FALSE(edge::RetryEnvironment(edge::kBusyCode, edge::kBusyRetries, false));
    EXPECT_FALSE(edge::RetryEnvironment(edge::kBusyCode, 0, true));
    EXPECT_FALSE(edge::RetryEnvironment(0x80004005, 0, false));
    EXPECT_FALSE(edge::RetryEnvironment(edge::kInvalidStateCode, 0, false));
}
