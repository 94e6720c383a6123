// The new-window rule and the last check before the URL handler, as tables.
#include <gtest/gtest.h>

#include <string>

#include "pkg/edge/newwindowrule.h"

namespace {

using edge::NewWindowAction;
using edge::RequestedPlacement;

// Runs two tables of addresses through the new-window code, one test per row. The first gives
// DecideNewWindow an address, the requested placement and this app address, and expects one of
// three actions: open externally, refuse or pop up. The second gives SafeToOpen an address alone
// and expects yes or no. The tables meet in the rows for another site with a blank, a quote or too
// much length: they are refused in the first and have counterparts answered with false in the
// second.
constexpr char kApp[] = "https://www.tamberlyn.com/ls/";

// The name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores. The address is a std::string because some rows build theirs at
// run time.
struct RuleCase {
    const char* name;
    std::string address;
    // Two flags, position first and then size, as the rows OtherSiteWithPosition {true, false} and
    // OtherSiteWithSize {false, true} show. Empty braces ask for neither.
    RequestedPlacement placement;
    NewWindowAction action;
};

// Many rows differ from a neighbour in one point, which pins what decides. Port 443, a trailing
// dot or capitals in the host still make the app's origin, while port 8443 or plain http makes
// another site. A size turns another site's page into a pop-up but changes nothing for mailto,
// file or about:blank. OtherSiteTooLong has 26 + 2048 = 2074 characters.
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

// Empty, but its type is what ties the test body to its table; the second table needs a class of
// its own.
class NewWindowRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(NewWindowRuleTest, Decides) {
    const RuleCase& c = GetParam();
    // The address is printed on failure, since the comparison itself shows only the two actions.
    EXPECT_EQ(edge::DecideNewWindow(c.address, c.placement, kApp), c.action) << c.address;
}

// Without this function the tests would be numbered; with it a failure reads
// Rows/NewWindowRuleTest.Decides/Mailto, and inserting a row renames no other.
INSTANTIATE_TEST_SUITE_P(Rows, NewWindowRuleTest, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct OpenCase {
    const char* name;
    std::string address;
    bool safe;
};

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
             // std::string can repeat one char but not a two-byte sequence, hence the loop. The
             // address comes to 18 + 4060 = 4078 bytes but 2048 characters, so a limit counted in
             // bytes would fail this row.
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

// The address is not printed here; the row's name in the test name tells which one failed.
TEST_P(SafeToOpenTest, Checks) { EXPECT_EQ(edge::SafeToOpen(GetParam().address), GetParam().safe); }

INSTANTIATE_TEST_SUITE_P(Addresses, SafeToOpenTest, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
