// The built loomstead.exe on a 1280x720 screen, smaller than its 1366x860
// window: the frame is fitted inside the work area, so that its title bar can
// be grabbed, keeping the window's proportions.
#include <gtest/gtest.h>

#include "tests/e2e/window_runs.h"

namespace e2e {
namespace {

const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};

TEST(SmallScreen, TheFrameIsFittedInsideTheWorkAreaWithTheWindowsProportions) {
    window::ForgetPlacement();
    ASSERT_EQ(::GetSystemMetrics(SM_CXSCREEN), 1280);
    ASSERT_EQ(::GetSystemMetrics(SM_CYSCREEN), 720);

    auto done = window::RunToEnd(
        kPaths, std::string("step after=navigate\nwindow-report tag=start\n") + window::kCloseAtTheEnd, L"small");
    ASSERT_TRUE(done.ok()) << done.err->Text();
    const auto start = window::ReportTagged(done.value.log, "start");
    ASSERT_TRUE(start) << done.value.report;

    EXPECT_TRUE(window::Inside(start->rect, start->work))
        << window::Show(start->rect) << " in " << window::Show(start->work);
    EXPECT_GE(start->rect.top, 0);
    // The client area is as large as the work area allows, 1366:860 kept.
    const double aspect = static_cast<double>(start->client.right) / start->client.bottom;
    EXPECT_NEAR(aspect, 1366.0 / 860.0, 0.01);
    EXPECT_EQ(start->rect.bottom - start->rect.top, start->work.bottom - start->work.top);
    EXPECT_TRUE(start->host.right == start->client.right && start->host.bottom == start->client.bottom);
    EXPECT_EQ(done.value.exitCode, 0u);
}

}  // namespace
}  // namespace e2e
