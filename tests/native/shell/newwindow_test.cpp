// The new-window rule, the last check before the URL handler, the render
// failure memory and the pop-up placement, as tables.
#include <gtest/gtest.h>

#include <string>

#include "pkg/edge/newwindowrule.h"
#include "pkg/edge/processfailurerule.h"
#include "webview/popupplace.h"

namespace {

using edge::NewWindowAction;
using edge::RequestedPlacement;

// Only the origin of this address matters to the table: another path on the same host still pops
// up, while port 8443 or plain http makes it another site.
constexpr char kApp[] = "https://www.tamberlyn.com/ls/";

struct RuleCase {
    const char* name;
    std::string address;
    // Two flags, position first and size second: {true, false} asks for a position only, {false,
    // true} for a size only.
    RequestedPlacement placement;
    NewWindowAction action;
};

// A size or position changes the outcome only for http and https addresses with a host: mailto
// with both flags still goes out, and about:blank with both is still refused. The too long row has
// 26 + 2048 = 2074 characters, past the limit of 2048 that kOpenCases pins exactly.
const RuleCase kRuleCases[] = {
    // Row 1: another site without size or position goes to the browser.
    {"OtherSite", "https://elsewhere.example/page?q=1#top", {}, NewWindowAction::OpenExternally},
    {"OtherSitePlainHttp", "http://elsewhere.example/", {}, NewWindowAction::OpenExternally},
    {"AppHostOverPlainHttp", "http://www.tamberlyn.com/ls/", {}, NewWindowAction::OpenExternally},
    {"AppHostOnAnotherPort", "https://www.tamberlyn.com:8443/ls/", {}, NewWindowAction::OpenExternally},
    {"LookalikeHost", "https://www.tamberlyn.com.elsewhere.example/", {}, NewWindowAction::OpenExternally},
    {"UpperCaseScheme", "HTTPS://elsewhere.example/", {}, NewWindowAction::OpenExternally},
    // Row 2.
    {"Mailto", "mailto:someone@example.com?subject=Hi", {}, NewWindowAction::OpenExternally},
    {"MailtoUpperCase", "MAILTO:someone@example.com", {}, NewWindowAction::OpenExternally},
    {"MailtoWithSize", "mailto:someone@example.com", {true, true}, NewWindowAction::OpenExternally},
    // Row 3: everything else is refused.
    {"File", "file:///C:/Windows/win.ini", {}, NewWindowAction::Refuse},
    {"JavaScript", "javascript:alert(1)", {}, NewWindowAction::Refuse},
    {"Data", "data:text/html,<p>hi</p>", {}, NewWindowAction::Refuse},
    {"UnknownScheme", "ms-settings:privacy", {}, NewWindowAction::Refuse},
    {"Empty", "", {}, NewWindowAction::Refuse},
    {"AboutBlank", "about:blank", {true, true}, NewWindowAction::Refuse},
    {"NoScheme", "www.tamberlyn.com/ls/", {}, NewWindowAction::Refuse},
    {"HttpWithoutHost", "https:///ls/", {true, false}, NewWindowAction::Refuse},
    {"FileWithSize", "file:///C:/x.html", {true, true}, NewWindowAction::Refuse},
    // The final check refuses what the handler must not get.
    {"OtherSiteWithBlank", "https://elsewhere.example/a b", {}, NewWindowAction::Refuse},
    {"OtherSiteWithQuote", "https://elsewhere.example/a\"b", {}, NewWindowAction::Refuse},
    {"OtherSiteTooLong", "https://elsewhere.example/" + std::string(2048, 'a'), {}, NewWindowAction::Refuse},
    {"MailtoWithLineFeed", "mailto:a@example.com\nbcc:b@example.com", {}, NewWindowAction::Refuse},
    // Row 4: the app's own origin, or any http(s) with a size or position.
    {"AppItself", kApp, {}, NewWindowAction::PopUp},
    {"AppOtherPath", "https://www.tamberlyn.com/signin?x=1", {}, NewWindowAction::PopUp},
    {"AppUpperCaseHost", "https://WWW.TAMBERLYN.COM/ls/", {}, NewWindowAction::PopUp},
    {"AppDefaultPort", "https://www.tamberlyn.com:443/ls/", {}, NewWindowAction::PopUp},
    {"AppTrailingDot", "https://www.tamberlyn.com./ls/", {}, NewWindowAction::PopUp},
    {"OtherSiteWithSize", "https://login.example/authorize", {false, true}, NewWindowAction::PopUp},
    {"OtherSiteWithPosition", "https://login.example/authorize", {true, false}, NewWindowAction::PopUp},
    {"PlainHttpWithBoth", "http://login.example/", {true, true}, NewWindowAction::PopUp},
    // A pop-up's page is loaded by the runtime, never handed to the shell's handler.
    {"AppAddressWithBlank", "https://www.tamberlyn.com/ls/a b", {}, NewWindowAction::PopUp},
};

class NewWindowRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(NewWindowRuleTest, Decides) {
    const RuleCase& c = GetParam();
    EXPECT_EQ(edge::DecideNewWindow(c.address, c.placement, kApp), c.action) << c.address;
}

// The row's name becomes part of the test's name, so GoogleTest needs it unique within the table
// and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Rows, NewWindowRuleTest, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct OpenCase {
    const char* name;
    // A std::string rather than a char pointer, so that the Nul row can carry text past an
    // embedded zero byte.
    std::string address;
    bool safe;
};

// The prefix with the host e.example is 18 characters, so 2048 - 18 more make exactly 2048, which
// passes, and one more makes 2049, which fails. The Nul row states its length, 26 + 1 + 1 = 28,
// because construction from the literal alone would stop at the zero byte and leave an acceptable
// address.
const OpenCase kOpenCases[] = {
    {"Https", "https://elsewhere.example/", true},
    {"Http", "http://elsewhere.example/", true},
    {"Mailto", "mailto:a@example.com", true},
    {"MixedCaseSchemes", "HtTpS://elsewhere.example/", true},
    {"PercentEscapes", "https://elsewhere.example/a%20b%22c", true},
    {"NonAsciiPath", "https://elsewhere.example/caf\xc3\xa9", true},
    {"ExactlyTheLimit", "https://e.example/" + std::string(2048 - 18, 'a'), true},
    {"OneOverTheLimit", "https://e.example/" + std::string(2048 - 17, 'a'), false},
    // Multi-byte characters count once each.
    {"LimitInCharactersNotBytes",
     "https://e.example/" +
         [] {
             // The repeat constructor of std::string takes a single char, but this character is
             // two bytes in UTF-8, hence the loop. The address has 18 + 2030 * 2 = 4078 bytes but
             // 2048 characters, so a limit counted in bytes would fail this row.
             std::string s;
             for (int i = 0; i < 2048 - 18; ++i) s += "\xc3\xa9";
             return s;
         }(),
     true},
    {"Blank", "https://elsewhere.example/ x", false},
    {"Quote", "https://elsewhere.example/\"x", false},
    {"Tab", "https://elsewhere.example/\tx", false},
    {"CarriageReturn", "https://elsewhere.example/\rx", false},
    {"Nul", std::string("https://elsewhere.example/\0x", 28), false},
    {"Delete", "https://elsewhere.example/\x7fx", false},
    {"C1Control", "https://elsewhere.example/\xc2\x85x", false},
    {"NoBreakSpaceIsNotC1", "https://elsewhere.example/\xc2\xa0x", true},
    {"FileScheme", "file:///C:/", false},
    {"SchemeWithoutSlashes", "http:elsewhere.example", false},
    {"FullWidthScheme", "\xef\xbd\x88ttps://elsewhere.example/", false},
    {"LeadingBlank", " https://elsewhere.example/", false},
    {"Empty", "", false},
    {"JustTheScheme", "mailto", false},
};

class SafeToOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(SafeToOpenTest, Checks) { EXPECT_EQ(edge::SafeToOpen(GetParam().address), GetParam().safe); }

INSTANTIATE_TEST_SUITE_P(Addresses, SafeToOpenTest, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- render failures ----

using edge::ProcessFailureAction;

struct FailureStep {
    // By the rows below, 0 is the browser's exit, while 1, 2 and the unknown 7 are handled as
    // render failures.
    std::uint32_t kind;
    std::uint64_t atMs;
    ProcessFailureAction action;
};

struct FailureCase {
    const char* name;
    std::vector<FailureStep> steps;
};

// A repeat is a failure less than 60000 ms after the one before: 60999 - 1000 = 59999 asks, 61000
// - 1000 = 60000 reloads. A failure at time 0 counts too, so 0 cannot double as the mark for no
// failure yet: the step at 10 must already ask. The times are unsigned, so 4000 - 5000 in the
// backwards row would wrap to a huge number instead of going negative.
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
    // One memory serves the whole sequence, since the answer to a step rests on the earlier ones;
    // a new one per case keeps the cases apart.
    edge::RenderFailures memory;
    for (const FailureStep& step : GetParam().steps) {
        EXPECT_EQ(memory.OnFailure(step.kind, step.atMs), step.action) << "kind " << step.kind << " at " << step.atMs;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, RenderFailuresTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- pop-up placement ----

struct PlaceCase {
    const char* name;
    // In order: has position, has size, left, top, width, height. The flags say what was
    // requested, yet a requested size of 0 by 0 still falls back to the default.
    webview::PopupFeatures features;
    // Counts from 0, and the first pop-up is already one step of 32 pixels away from the main
    // window: 100 + 32 * 1 = 132, then 100 + 32 * 2 = 164.
    int cascade;
    webview::Box expected;
};

// A 1920x1040 work area, a frame of 8 on the sides and bottom and 31 on top,
// the main window at (100, 50).
constexpr webview::Margins kFrame{8, 31, 8, 8};
constexpr webview::Box kWork{0, 0, 1920, 1040};
constexpr webview::Box kMain{100, 50, 1482, 949};

// Expected boxes are outer frames: the default client area of 900 by 700 grows by 8 + 8 and 31 + 8
// to 916 by 739. A frame that sticks out but would fit keeps its size and moves: 616 wide at 1800
// would end at 2416, so its left edge becomes 1920 - 616 = 1304. In the row of huge values, adding
// the frame in unsigned 32-bit arithmetic would wrap to a tiny size.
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

// Clamping to zero instead of to the work area's own edges would show here. The request at (50,
// 50) is too far right and too high: the width is 300 + 16 = 316, so left becomes 0 - 316, and top
// moves down to 100.
TEST(PlacePopupTest, WorkAreaAwayFromTheOrigin) {
    const webview::Box work{-1280, 100, 0, 1124};
    const webview::Box r = webview::PlacePopup({true, true, 50, 50, 300, 200}, kFrame, work, kMain, 0);
    EXPECT_EQ(r.left, -316);  // pushed left until its right edge is the work area's
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right - r.left, 316);
    EXPECT_EQ(r.bottom - r.top, 239);
}

// At another DPI the features, the default size and the cascade step are CSS
// pixels scaled to it; the frame is given at that DPI already. A 3840x2080
// work area, a frame of 16 on the sides and bottom and 62 on top, the main
// window at (200, 100).
struct DpiPlaceCase {
    const char* name;
    webview::PopupFeatures features;
    int cascade;
    // The scale is dpi / 96, so 144 means 1.5 and 192 means 2.
    std::uint32_t dpi;
    webview::Box expected;
};

// This one frame serves every row, also those at 144 and 0, so it adds 32 to the width and 78 to
// the height whatever the row's DPI.
constexpr webview::Margins kFrameAt192{16, 62, 16, 16};
constexpr webview::Box kWorkAt192{0, 0, 3840, 2080};
constexpr webview::Box kMainAt192{200, 100, 2964, 1898};

// In the first row the corner is 200 + 32 * 2 = 264 and 100 + 32 * 2 = 164, and the size is 900 *
// 2 + 32 = 1832 by 700 * 2 + 78 = 1478. Scaling the frame again would make the box too large.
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
    // The boxes are compared whole, so the edges are printed to show which one is off.
    EXPECT_EQ(r, c.expected) << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

INSTANTIATE_TEST_SUITE_P(Dpis, PlacePopupAtDpiTest, ::testing::ValuesIn(kDpiPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
