// The built loomstead.exe on a 3840x2160 screen at 96 and at 192 DPI (the
// prefix's LogPixels): its client area is 1366x860 at 96 DPI scaled to the
// DPI, its frame inside the work area; a placement saved at one DPI is
// scaled when the next start finds another.
#include <gtest/gtest.h>

#include "tests/e2e/window_runs.h"

namespace e2e {
namespace {

const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};

window::Report StartAt(DWORD dpi, const std::string& actions, std::wstring_view stem) {
    window::SetLogPixels(dpi);
    auto done = window::RunToEnd(
        kPaths, "step after=navigate\nwindow-report tag=start\n" + actions + window::kCloseAtTheEnd, stem);
    EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.err->Text());
    if (!done.ok()) return {};
    EXPECT_EQ(done.value.exitCode, 0u);
    const auto start = window::ReportTagged(done.value.log, "start");
    EXPECT_TRUE(start) << done.value.report;
    return start.value_or(window::Report{});
}

struct DpiCase {
    const char* name;
    DWORD dpi;
    LONG clientWidth, clientHeight;
};

class AtDpi : public ::testing::TestWithParam<DpiCase> {};

TEST_P(AtDpi, TheClientAreaIsTheScaledSizeAndTheFrameLiesInTheWorkArea) {
    const auto& c = GetParam();
    window::ForgetPlacement();

    const auto start = StartAt(c.dpi, "", L"dpi");

    EXPECT_EQ(start.dpi, c.dpi);
    EXPECT_EQ(start.client.right, c.clientWidth);
    EXPECT_EQ(start.client.bottom, c.clientHeight);
    EXPECT_TRUE(window::Inside(start.rect, start.work))
        << window::Show(start.rect) << " in " << window::Show(start.work);
}

INSTANTIATE_TEST_SUITE_P(Dpis, AtDpi,
                         ::testing::Values(DpiCase{"At96", 96, 1366, 860}, DpiCase{"At192", 192, 2732, 1720}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DpiBetweenRuns, APlacementSavedAt96OpensAtTwiceTheSizeAt192WithItsCornerKept) {
    window::ForgetPlacement();
    const auto at96 = StartAt(96, "window-move x=100 y=100\n", L"between-1");
    const LONG width = at96.rect.right - at96.rect.left;
    const LONG height = at96.rect.bottom - at96.rect.top;

    const auto at192 = StartAt(192, "", L"between-2");

    EXPECT_EQ(at192.rect.left, 100);
    EXPECT_EQ(at192.rect.top, 100);
    EXPECT_EQ(at192.rect.right - at192.rect.left, 2 * width);
    EXPECT_EQ(at192.rect.bottom - at192.rect.top, 2 * height);
    window::SetLogPixels(96);
}

}  // namespace
}  // namespace e2e
