// The window's size and place at start: 96-DPI sizes scaled to the monitor's
// DPI, fitted and centred in its work area, then enlarged to the client size.
#include "webview/frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using webview::Box;
using webview::Extent;
using webview::Margins;

constexpr Extent kShellSize{1366, 860};

// A Windows 10 frame of WS_OVERLAPPEDWINDOW: 8 pixels on three sides and a
// 31-pixel top at 96 DPI, scaled like the system scales it.
Margins FrameMargins(std::uint32_t dpi) {
    const std::int32_t side = webview::ScaleForDpi(8, dpi);
    return Margins{side, webview::ScaleForDpi(31, dpi), side, side};
}

// ---- the whole start-up rule over a table of desktops -----------------------

struct Desk {
    const char* name;
    std::int32_t left, top;  // where the work area starts: where the task bar is not
};

// The task bar below or at the right leaves the work area at the monitor's
// origin; above or at the left it moves it. A monitor left of the primary one
// has negative coordinates.
const Desk kDesks[] = {
    {"TaskBarBelowOrRight", 0, 0},
    {"TaskBarAbove", 0, 40},
    {"TaskBarLeft", 62, 0},
    {"MonitorLeftOfThePrimary", -2560, 0},
};
const Extent kWorkAreas[] = {{1280, 720}, {1366, 768}, {1920, 1040}, {2560, 1400}, {3840, 2100}};
const std::uint32_t kDpis[] = {96, 120, 144, 192, 288};

struct StartCase {
    std::uint32_t dpi;
    Extent work;
    Desk desk;
};

std::vector<StartCase> AllStartCases() {
    std::vector<StartCase> cases;
    for (std::uint32_t dpi : kDpis)
        for (Extent work : kWorkAreas)
            for (const Desk& desk : kDesks) cases.push_back({dpi, work, desk});
    return cases;
}

std::string StartCaseName(const ::testing::TestParamInfo<StartCase>& info) {
    const auto& c = info.param;
    return std::to_string(c.dpi) + "Dpi" + std::to_string(c.work.width) + "x" + std::to_string(c.work.height) +
           c.desk.name;
}

class StartUp : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartUp, FrameStaysInsideTheWorkAreaWithTheScaledClientSizeWheneverItFits) {
    const auto& c = GetParam();
    const Box work{c.desk.left, c.desk.top, c.desk.left + c.work.width, c.desk.top + c.work.height};
    const Margins m = FrameMargins(c.dpi);

    const Box created = webview::CentredFrame(kShellSize, c.dpi, work);
    const Box final = webview::ClientSizedFrame(created, kShellSize, c.dpi, m, work);

    EXPECT_TRUE(webview::Inside(created, work));
    EXPECT_TRUE(webview::Inside(final, work));
    const Extent client{final.Width() - m.left - m.right, final.Height() - m.top - m.bottom};
    const Extent scaled{webview::ScaleForDpi(kShellSize.width, c.dpi), webview::ScaleForDpi(kShellSize.height, c.dpi)};
    const bool fits =
        scaled.width + m.left + m.right <= work.Width() && scaled.height + m.top + m.bottom <= work.Height();
    if (fits) {
        EXPECT_EQ(client, scaled);
    } else {
        // Shrunk, keeping the aspect to within the pixel lost to rounding,
        // and filling the work area in the direction that limits it.
        EXPECT_LT(client.width, scaled.width);
        EXPECT_LT(client.height, scaled.height);
        EXPECT_LE(
            std::abs(std::int64_t{client.width} * kShellSize.height - std::int64_t{client.height} * kShellSize.width),
            std::int64_t{kShellSize.width});
        EXPECT_TRUE(final.Width() == work.Width() || final.Height() == work.Height())
            << final.Width() << "x" << final.Height();
    }
    // Created centred; the enlargement keeps the top-left corner unless that
    // would take the frame past the work area.
    const bool cornerFits = created.left + final.Width() <= work.right && created.top + final.Height() <= work.bottom;
    if (cornerFits) {
        EXPECT_EQ(final.left, created.left);
        EXPECT_EQ(final.top, created.top);
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, StartUp, ::testing::ValuesIn(AllStartCases()), StartCaseName);

// ---- exact outcomes a reader can check by hand ----------------------------

struct ExactCase {
    const char* name;
    std::uint32_t dpi;
    Box work;
    Box created;
    Box final;
};

class Exact : public ::testing::TestWithParam<ExactCase> {};

TEST_P(Exact, CreatedAndFinalFrames) {
    const auto& c = GetParam();
    const Box created = webview::CentredFrame(kShellSize, c.dpi, c.work);
    EXPECT_EQ(created, c.created);
    EXPECT_EQ(webview::ClientSizedFrame(created, kShellSize, c.dpi, FrameMargins(c.dpi), c.work), c.final);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Exact,
    ::testing::Values(
        // Today's placement on a full-HD screen: centred, then enlarged by the
        // frame with the corner kept.
        ExactCase{"FullHdAt96", 96, {0, 0, 1920, 1080}, {277, 110, 1643, 970}, {277, 110, 1659, 1009}},
        // 1366x860 does not fit 1280x720: the height limits it (720 * 1366 / 860
        // = 1143.6), and the client area again (681 * 1366 / 860 = 1081.7).
        ExactCase{"Hd720At96", 96, {0, 0, 1280, 720}, {68, 0, 1211, 720}, {68, 0, 68 + 1081 + 16, 720}},
        // 200 %: 2732x1720 and a frame of 16, 62, 16, 16 on a 3840x2100 work area.
        ExactCase{"FourKAt192", 192, {0, 0, 3840, 2100}, {554, 190, 3286, 1910}, {554, 190, 554 + 2764, 190 + 1798}},
        // The enlarged frame would reach past the bottom from the centred
        // corner (20 + 899 > 900), so it moves up just enough.
        ExactCase{"ShortWorkArea", 96, {0, 0, 1920, 900}, {277, 20, 1643, 880}, {277, 1, 1659, 900}},
        // A task bar on the left moves everything right by its width.
        ExactCase{"TaskBarLeftAt96", 96, {62, 0, 1982, 1040}, {339, 90, 1705, 950}, {339, 90, 339 + 1382, 90 + 899}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the pieces ---------------------------------------------------------

struct ScaleCase {
    std::int32_t value;
    std::uint32_t dpi;
    std::int32_t want;
};

class Scale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Scale, RoundsToTheNearestPixel) {
    const auto& c = GetParam();
    EXPECT_EQ(webview::ScaleForDpi(c.value, c.dpi), c.want) << c.value << " at " << c.dpi;
}

INSTANTIATE_TEST_SUITE_P(Values, Scale,
                         ::testing::Values(ScaleCase{1366, 96, 1366}, ScaleCase{1366, 120, 1708},  // 1707.5
                                           ScaleCase{860, 144, 1290}, ScaleCase{31, 120, 39},      // 38.75
                                           ScaleCase{8, 144, 12}, ScaleCase{1366, 288, 4098}, ScaleCase{-7, 144, -11},
                                           ScaleCase{0, 192, 0}));

struct ShrinkCase {
    const char* name;
    Extent want, room, got;
};

class Shrink : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(Shrink, KeepsTheAspectAndNeverGrows) {
    const auto& c = GetParam();
    EXPECT_EQ(webview::ShrinkToFit(c.want, c.room), c.got);
}

INSTANTIATE_TEST_SUITE_P(Cases, Shrink,
                         ::testing::Values(ShrinkCase{"Fits", {1366, 860}, {1920, 1080}, {1366, 860}},
                                           ShrinkCase{"ExactFit", {1366, 860}, {1366, 860}, {1366, 860}},
                                           ShrinkCase{"WidthLimits", {1366, 860}, {1000, 1000}, {1000, 629}},
                                           ShrinkCase{"HeightLimits", {1366, 860}, {1366, 768}, {1219, 768}},
                                           ShrinkCase{"NoRoomAtAll", {1366, 860}, {0, -5}, {1, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
