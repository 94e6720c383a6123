// The pop-up placement, as a table of requested features.
#include <gtest/gtest.h>

#include <string>

#include "webview/popupplace.h"

namespace {

struct PlaceCase {
    const char* name;
    webview::PopupFeatures features;
    int cascade;
    webview::Box expected;
};

// A 1920x1040 work area, a frame of 8 on the sides and bottom and 31 on top,
// the main window at (100, 50).
constexpr webview::Margins kFrame{8, 31, 8, 8};
constexpr webview::Box kWork{0, 0, 1920, 1040};
constexpr webview::Box kMain{100, 50, 1482, 949};

const PlaceCase kPlaceCases[] = {
    {"DefaultCascadesFromTheMainWindow", {}, 0, {132, 82, 132 + 916, 82 + 739}},
    {"SecondCascadesFurther", {}, 1, {164, 114, 164 + 916, 114 + 739}},
    {"RequestedSizeIsTheClientArea", {false, true, 0, 0, 500, 400}, 0, {132, 82, 132 + 516, 82 + 439}},
    {"RequestedPosition", {true, false, 300, 200, 0, 0}, 0, {300, 200, 300 + 916, 200 + 739}},
    {"RequestedBoth", {true, true, 10, 20, 600, 500}, 0, {10, 20, 626, 559}},
    {"PushedBackIntoTheWorkArea", {true, true, 1800, 1000, 600, 500}, 0, {1920 - 616, 1040 - 539, 1920, 1040}},
    {"LargerThanTheWorkAreaShrinks", {true, true, 0, 0, 5000, 5000}, 0, {0, 0, 1920, 1040}},
    {"HugeValuesStayInside", {true, true, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu}, 0, {0, 0, 1920, 1040}},
    {"ZeroSizeTakesTheDefault", {false, true, 0, 0, 0, 0}, 0, {132, 82, 132 + 916, 82 + 739}},
};

class PlacePopupTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlacePopupTest, Places) {
    const PlaceCase& c = GetParam();
    const webview::Box r = webview::PlacePopup(c.features, kFrame, kWork, kMain, c.cascade);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
}

INSTANTIATE_TEST_SUITE_P(Features, PlacePopupTest, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlacePopupTest, WorkAreaAwayFromTheOrigin) {
    const webview::Box work{-1280, 100, 0, 1124};
    const webview::Box r = webview::PlacePopup({true, true, 50, 50, 300, 200}, kFrame, work, kMain, 0);
    EXPECT_EQ(r.left, -316);  // pushed left until its right edge is the work area's
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right - r.left, 316);
    EXPECT_EQ(r.bottom - r.top, 239);
}

}  // namespace
