// The built loomstead.exe under Wine with the WebView2 runtime double: a
// navigation that turns into a download completes with status 9 and leaves
// the page where it is, and a blank page of the page's own is no sign that
// the application is back: the offline page's retries go on.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/shell_with_double.h"

namespace e2e {
namespace {

using doublelog::Log;

const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};

TEST(Download, LeavesThePageAlone) {
    // Long enough for a retry that would come after five seconds.
    auto started =
        ShellWithDouble::Start(kPaths, "navigation-result download=1\nstep after=6500ms\nclose\n", L"download");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 0u);
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    // The download's only: the view never showed a page, so the close has
    // none to ask and closes at once.
    ASSERT_EQ(log.value.All("note", "navigation-completed").size(), 1u) << run.Report();
    EXPECT_TRUE(PageNavigations(log.value).size() == log.value.Calls("ICoreWebView2.Navigate").size())
        << "no navigation to about:blank" << run.Report();
    EXPECT_EQ(log.value.First("note", "navigation-completed")->In("status"), std::optional<std::string>("9"));
    EXPECT_TRUE(log.value.Calls("ICoreWebView2.NavigateToString").empty()) << "no offline page" << run.Report();
    EXPECT_EQ(PageNavigations(log.value).size(), 1u) << "no retry" << run.Report();
}

TEST(Download, ABlankPageOfThePageItselfKeepsTheRetries) {
    // The application cannot be reached; the offline page shows; then the
    // page itself goes to about:blank. The retry after five seconds still comes.
    auto started =
        ShellWithDouble::Start(kPaths,
                               "navigation-result success=0 status=13\n"
                               "step after=navigate\nstep after=1000ms\npage-navigation uri=\"about:blank\"\n"
                               "step after=7000ms\nclose\n",
                               L"blank-keeps-retries");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    EXPECT_EQ(log.value.Calls("ICoreWebView2.NavigateToString").size(), 1u) << run.Report();
    EXPECT_EQ(PageNavigations(log.value).size(), 2u) << "the first, and one retry" << run.Report();
}

}  // namespace
}  // namespace e2e
