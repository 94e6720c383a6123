// The pop-up placement, as a table of requested features.
#include <gtest/gtest.h>

#include <cstdint>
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
    // A size below the usable minimum (200 by 150) is raised to it.
    {"OnePixelGetsTheMinimum", {false, true, 0, 0, 1, 1}, 0, {132, 82, 132 + 216, 82 + 189}},
    {"NarrowGetsTheMinimumWidth", {true, true, 10, 20, 50, 600}, 0, {10, 20, 10 + 216, 20 + 639}},
    {"FlatGetsTheMinimumHeight", {true, true, 10, 20, 600, 10}, 0, {10, 20, 10 + 616, 20 + 189}},
    {"TheMinimumItselfStays", {true, true, 10, 20, 200, 150}, 0, {10, 20, 10 + 216, 20 + 189}},
    {"JustBelowTheMinimum", {true, true, 10, 20, 199, 149}, 0, {10, 20, 10 + 216, 20 + 189}},
};

class PlacePopupTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlacePopupTest, Places) {
    const PlaceCase& c = GetParam();
    // As the pop-up window places a request: the size raised to the usable
    // minimum first, in the page's pixels.
    webview::PopupFeatures features = c.features;
    features.width = webview::AtLeastUsable(features.width, webview::kPopupMinClientWidth);
    features.height = webview::AtLeastUsable(features.height, webview::kPopupMinClientHeight);
    const webview::Box r = webview::PlacePopup(features, kFrame, kWork, kMain, c.cascade);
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

// The usable minimum is in CSS pixels, raised before the scaling: at 192 DPI
// a 1 by 1 request gets 400 by 300 pixels of client area.
TEST(PlacePopupTest, TheMinimumIsScaledLikeTheRestOfTheRequest) {
    webview::PopupFeatures features{true, true, 40, 60, 1, 1};
    features.width = webview::AtLeastUsable(features.width, webview::kPopupMinClientWidth);
    features.height = webview::AtLeastUsable(features.height, webview::kPopupMinClientHeight);
    const webview::Margins frame{16, 62, 16, 16};
    const webview::Box r = webview::PlacePopup(features, frame, webview::Box{0, 0, 3840, 2080},
                                               webview::Box{200, 100, 2964, 1898}, 0, 192);
    EXPECT_EQ(r, (webview::Box{80, 120, 80 + 400 + 32, 120 + 300 + 78}));
}

// At another DPI the features, the default size and the cascade step are CSS
// pixels scaled to it; the frame is given at that DPI already. A 3840x2080
// work area, a frame of 16 on the sides and bottom and 62 on top, the main
// window at (200, 100).
struct DpiPlaceCase {
    const char* name;
    webview::PopupFeatures features;
    int cascade;
    std::uint32_t dpi;
    webview::Box expected;
};

constexpr webview::Margins kFrameAt192{16, 62, 16, 16};
constexpr webview::Box kWorkAt192{0, 0, 3840, 2080};
constexpr webview::Box kMainAt192{200, 100, 2964, 1898};

const DpiPlaceCase kDpiPlaceCases[] = {
    {"DefaultAt192", {}, 0, 192, {264, 164, 264 + 1832, 164 + 1478}},
    {"SecondAt192CascadesTwoScaledSteps", {}, 1, 192, {328, 228, 328 + 1832, 228 + 1478}},
    {"RequestedSizeAt192", {false, true, 0, 0, 500, 600}, 0, 192, {264, 164, 264 + 1032, 164 + 1278}},
    {"RequestedBothAt192", {true, true, 40, 60, 500, 600}, 0, 192, {80, 120, 80 + 1032, 120 + 1278}},
    // 150 %: 900 x 1.5, 700 x 1.5; a 33-pixel request rounds to the nearest pixel, 50 (49.5).
    {"DefaultAt144", {}, 0, 144, {248, 148, 248 + 1382, 148 + 1128}},
    {"RoundedAt144", {true, true, 33, 33, 33, 33}, 0, 144, {50, 50, 50 + 82, 50 + 128}},
    // Too large for the work area at 192: shrunk to it, as at 96.
    {"LargerThanTheWorkAreaAt192", {true, true, 0, 0, 3000, 3000}, 0, 192, {0, 0, 3840, 2080}},
    // A DPI of 0 (a monitor that cannot say) counts as 96.
    {"ZeroDpiIs96", {true, true, 10, 20, 600, 500}, 0, 0, {10, 20, 10 + 632, 20 + 578}},
};

class PlacePopupAtDpiTest : public ::testing::TestWithParam<DpiPlaceCase> {};

TEST_P(PlacePopupAtDpiTest, Places) {
    const DpiPlaceCase& c = GetParam();
    const webview::Box r = webview::PlacePopup(c.features, kFrameAt192, kWorkAt192, kMainAt192, c.cascade, c.dpi);
    EXPECT_EQ(r, c.expected) << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

INSTANTIATE_TEST_SUITE_P(Dpis, PlacePopupAtDpiTest, ::testing::ValuesIn(kDpiPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
