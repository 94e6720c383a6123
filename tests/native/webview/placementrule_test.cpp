// The saved placement's text and the rule for using it at the next start.
#include "webview/placementrule.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using webview::Box;
using webview::SavedPlacement;

// ---- the text -------------------------------------------------------------

struct RoundTripCase {
    const char* name;
    SavedPlacement placement;
    const char* text;
};

class Text : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(Text, IsWrittenAndReadBackExactly) {
    const auto& c = GetParam();
    EXPECT_EQ(webview::FormatPlacement(c.placement), c.text);
    EXPECT_EQ(webview::ParsePlacement(c.text), c.placement);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Text,
    ::testing::Values(
        RoundTripCase{"Normal", {{277, 110, 1659, 1009}, false, 96}, "1,277,110,1659,1009,0,96"},
        RoundTripCase{"MaximisedAt200Percent", {{554, 190, 3318, 1988}, true, 192}, "1,554,190,3318,1988,1,192"},
        // A monitor left of or above the primary one.
        RoundTripCase{"NegativeCoordinates", {{-1800, -40, -200, 900}, false, 120}, "1,-1800,-40,-200,900,0,120"},
        RoundTripCase{"Zero", {{0, 0, 1, 1}, false, 48}, "1,0,0,1,1,0,48"},
        // Read back as written; the rule then does not use its size.
        RoundTripCase{"OnePixelStub", {{100, 100, 101, 101}, false, 96}, "1,100,100,101,101,0,96"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadTextCase {
    const char* name;
    std::string_view text;
};

constexpr char kWithNul[] =
    "1,277,110,1659,1009,0,9\0"
    "6";

class Malformed : public ::testing::TestWithParam<BadTextCase> {};

TEST_P(Malformed, IsRejected) { EXPECT_EQ(webview::ParsePlacement(GetParam().text), std::nullopt) << GetParam().name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, Malformed,
    ::testing::Values(
        BadTextCase{"Empty", ""}, BadTextCase{"TooFewFields", "1,277,110,1659,1009,0"},
        BadTextCase{"TooManyFields", "1,277,110,1659,1009,0,96,7"},
        BadTextCase{"OtherVersion", "2,277,110,1659,1009,0,96"}, BadTextCase{"EmptyField", "1,277,,1659,1009,0,96"},
        BadTextCase{"Blank", "1, 277,110,1659,1009,0,96"},
        BadTextCase{"TrailingLineFeed", "1,277,110,1659,1009,0,96\n"},
        BadTextCase{"PlusSign", "1,+277,110,1659,1009,0,96"}, BadTextCase{"LeadingZero", "1,0277,110,1659,1009,0,96"},
        BadTextCase{"MinusZero", "1,-0,110,1659,1009,0,96"}, BadTextCase{"Hex", "1,0x10,110,1659,1009,0,96"},
        BadTextCase{"Overflowing", "1,99999999999,110,1659,1009,0,96"},
        BadTextCase{"CoordinateTooFar", "1,1000001,110,1001001,1009,0,96"},
        BadTextCase{"NoWidth", "1,277,110,277,1009,0,96"}, BadTextCase{"Inverted", "1,1659,110,277,1009,0,96"},
        BadTextCase{"TooWide", "1,0,0,100001,1009,0,96"}, BadTextCase{"MaximisedTwo", "1,277,110,1659,1009,2,96"},
        BadTextCase{"DpiZero", "1,277,110,1659,1009,0,0"}, BadTextCase{"DpiTooHigh", "1,277,110,1659,1009,0,961"},
        BadTextCase{"Nul", std::string_view(kWithNul, sizeof kWithNul - 1)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the rule -------------------------------------------------------------

constexpr Box kWork{0, 0, 1920, 1040};
constexpr std::int32_t kCaption = 31;
// The system's minimum tracking size at 96 DPI, and a first start's frame:
// 1366 by 860 of client area and a frame of 8, 31, 8, 8.
constexpr webview::UsableSize kUsable96{{136, 39}, {1382, 899}};

struct RestoreCase {
    const char* name;
    SavedPlacement saved;
    std::uint32_t dpi;  // the monitor's now
    std::optional<Box> want;
    webview::UsableSize usable = kUsable96;
};

class Restore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(Restore, UsesTheFrameOnlyWhenItsTitleBarLiesInTheWorkArea) {
    const auto& c = GetParam();
    const auto got = webview::RestoredFrame(c.saved, kCaption, kWork, c.dpi, c.usable);
    EXPECT_EQ(got, c.want);
    if (got) {
        EXPECT_TRUE(webview::Inside(*got, kWork));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Restore,
    ::testing::Values(
        RestoreCase{"WhereItWas", {{100, 50, 1482, 949}, false, 96}, 96, Box{100, 50, 1482, 949}},
        RestoreCase{"TitleBarAtTheWorkAreasEdges", {{0, 0, 1920, 600}, false, 96}, 96, Box{0, 0, 1920, 600}},
        // The lower part of the frame may hang below the work area; it is
        // pulled up so that all of it shows.
        RestoreCase{"BottomBelowTheWorkArea", {{100, 900, 1100, 1500}, false, 96}, 96, Box{100, 440, 1100, 1040}},
        RestoreCase{"TitleBarAbove", {{100, -1, 1100, 700}, false, 96}, 96, std::nullopt},
        RestoreCase{"TitleBarBelowTheWorkArea", {{100, 1020, 1100, 1700}, false, 96}, 96, std::nullopt},
        RestoreCase{"PartlyOffTheLeft", {{-10, 100, 1000, 700}, false, 96}, 96, std::nullopt},
        RestoreCase{"PartlyOffTheRight", {{1000, 100, 1921, 700}, false, 96}, 96, std::nullopt},
        RestoreCase{"OnAnotherMonitor", {{2000, 100, 3000, 700}, false, 96}, 96, std::nullopt},
        // From 200 % to 100 %: half the size, the corner kept.
        RestoreCase{"SavedAtTwiceTheDpi", {{100, 100, 1900, 1000}, false, 192}, 96, Box{100, 100, 1000, 550}},
        // From 100 % to 150 %: 2073x1349, shrunk to the work area's height
        // (aspect kept: 1598x1040) and moved up just enough to lie inside it.
        RestoreCase{"SavedAtLowerDpi", {{200, 100, 1582, 999}, false, 96}, 144, Box{200, 0, 1798, 1040}},
        RestoreCase{"MaximisedKeepsTheNormalFrame", {{100, 50, 1482, 949}, true, 96}, 96, Box{100, 50, 1482, 949}},
        // A saved size below the usable minimum (480 by 320 at 96 DPI, and the
        // system's minimum tracking size) is not used: the default frame goes
        // where the saved one was.
        RestoreCase{"OnePixelStubGetsTheDefaultSize", {{100, 100, 101, 101}, false, 96}, 96, Box{100, 100, 1482, 999}},
        RestoreCase{"MaximisedStubGetsTheDefaultSize", {{100, 100, 101, 101}, true, 96}, 96, Box{100, 100, 1482, 999}},
        RestoreCase{"TitleBarOnlyGetsTheDefaultSize", {{300, 200, 412, 227}, false, 96}, 96, Box{300, 141, 1682, 1040}},
        RestoreCase{"OnePixelTooNarrow", {{100, 100, 579, 700}, false, 96}, 96, Box{100, 100, 1482, 999}},
        RestoreCase{"OnePixelTooLow", {{100, 100, 900, 419}, false, 96}, 96, Box{100, 100, 1482, 999}},
        RestoreCase{"TheMinimumItselfIsUsed", {{100, 100, 580, 420}, false, 96}, 96, Box{100, 100, 580, 420}},
        // The minimum is scaled to the saved DPI: 960 by 640 at 200 %.
        RestoreCase{"BelowTheMinimumAtTwiceTheDpi", {{100, 100, 1059, 739}, false, 192}, 96, Box{100, 100, 1482, 999}},
        RestoreCase{"TheMinimumAtTwiceTheDpi", {{100, 100, 1060, 740}, false, 192}, 96, Box{100, 100, 580, 420}},
        // The system's minimum counts when it is the larger one.
        RestoreCase{"BelowTheSystemMinimum",
                    {{100, 100, 1000, 450}, false, 96},
                    96,
                    Box{100, 100, 1482, 999},
                    webview::UsableSize{{600, 400}, {1382, 899}}},
        RestoreCase{"TheSystemMinimumItself",
                    {{100, 100, 700, 500}, false, 96},
                    96,
                    Box{100, 100, 700, 500},
                    webview::UsableSize{{600, 400}, {1382, 899}}},
        // The default frame is moved into the work area, shrunk when it must.
        RestoreCase{"StubNearTheCornerMovedInside", {{1800, 900, 1801, 901}, false, 96}, 96, Box{538, 141, 1920, 1040}},
        RestoreCase{"DefaultLargerThanTheWorkArea",
                    {{100, 100, 101, 101}, false, 96},
                    96,
                    Box{100, 0, 1698, 1040},
                    webview::UsableSize{{136, 39}, {2764, 1798}}},
        // A stub whose place is on no monitor is not used at all.
        RestoreCase{"StubOffTheWorkArea", {{2000, 100, 2001, 101}, false, 96}, 96, std::nullopt},
        RestoreCase{"StubAboveTheWorkArea", {{100, -20, 101, -19}, false, 96}, 96, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TitleBar, IsTheTopStripOfTheFrameAndNeverTallerThanIt) {
    EXPECT_EQ(webview::TitleBar({10, 20, 110, 220}, 31), (Box{10, 20, 110, 51}));
    EXPECT_EQ(webview::TitleBar({10, 20, 110, 40}, 31), (Box{10, 20, 110, 40}));
}

}  // namespace
