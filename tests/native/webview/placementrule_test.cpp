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
        RoundTripCase{"Zero", {{0, 0, 1, 1}, false, 48}, "1,0,0,1,1,0,48"}),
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

struct RestoreCase {
    const char* name;
    SavedPlacement saved;
    std::uint32_t dpi;  // the monitor's now
    std::optional<Box> want;
};

class Restore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(Restore, UsesTheFrameOnlyWhenItsTitleBarLiesInTheWorkArea) {
    const auto& c = GetParam();
    const auto got = webview::RestoredFrame(c.saved, kCaption, kWork, c.dpi);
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
        RestoreCase{"MaximisedKeepsTheNormalFrame", {{100, 50, 1482, 949}, true, 96}, 96, Box{100, 50, 1482, 949}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TitleBar, IsTheTopStripOfTheFrameAndNeverTallerThanIt) {
    EXPECT_EQ(webview::TitleBar({10, 20, 110, 220}, 31), (Box{10, 20, 110, 51}));
    EXPECT_EQ(webview::TitleBar({10, 20, 110, 40}, 31), (Box{10, 20, 110, 40}));
}

}  // namespace
