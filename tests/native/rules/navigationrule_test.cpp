// The navigation rule of every view and the shell's own navigations, as tables.
#include "rules/navigationrule.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using edge::NavigationAction;

// Checks by tables and short call sequences which addresses a view or a frame may load, and how
// the shell's announced navigations are recognised. DecideNavigation weighs an address with two
// flags against the application's address and, if given, a list of further origins.
// DecideFrameNavigation sees the address alone. OwnNavigations keeps state between calls, so the
// order of Expect, ExpectDocument and Take matters in its tests. No test here feeds Take's answer
// into DecideNavigation: the table sets the own flag by hand.
constexpr char kApp[] = "https://www.tamberlyn.com/ls/";

struct Case {
    const char* name;
    std::string uri;
    bool user;
    // Outranks the address: about:blank is refused as PagesBlank and allowed as OwnBlank, and only
    // this flag differs.
    bool own;
    NavigationAction action;
};

const Case kCases[] = {
    // The application's origin stays, whoever started it.
    {"AppPage", "https://www.tamberlyn.com/ls/settings", false, false, NavigationAction::Allow},
    {"AppOtherPath", "https://www.tamberlyn.com/signin?x=1", true, false, NavigationAction::Allow},
    {"AppUpperCaseHost", "https://WWW.TAMBERLYN.COM/ls/", false, false, NavigationAction::Allow},
    // Another site leaves for the browser at the user's action, else nowhere.
    {"ForeignByScript", "https://evil.example/fake-signin", false, false, NavigationAction::Refuse},
    {"ForeignByClick", "https://evil.example/fake-signin", true, false, NavigationAction::OpenExternally},
    {"AppHostPlainHttp", "http://www.tamberlyn.com/ls/", true, false, NavigationAction::OpenExternally},
    {"AppHostOtherPort", "https://www.tamberlyn.com:8443/ls/", false, false, NavigationAction::Refuse},
    {"AppHostTrailingDot", "https://www.tamberlyn.com./ls/", true, false, NavigationAction::OpenExternally},
    {"LookalikeHost", "https://www.tamberlyn.com.evil.example/", true, false, NavigationAction::OpenExternally},
    {"ForeignThatCannotLeave", "https://evil.example/a b", true, false, NavigationAction::Refuse},
    {"BracketsThatAreNoAddress", "https://[%USERNAME%]/x", true, false, NavigationAction::Refuse},
    // Mail links go to the mail program at the user's action, rebuilt.
    {"MailtoByClick", "mailto:a@example.com?subject=Hi", true, false, NavigationAction::OpenExternally},
    {"MailtoByScript", "mailto:a@example.com", false, false, NavigationAction::Refuse},
    {"MailtoWithAttachment", "mailto:a@example.com?attach=C:\\secret.docx", true, false, NavigationAction::Refuse},
    // Every other scheme goes nowhere, even at the user's action.
    {"MsMsdt", "ms-msdt:/id PCWDiagnostic", true, false, NavigationAction::Refuse},
    {"SearchMs", "search-ms:query=x", true, false, NavigationAction::Refuse},
    {"File", "file:///C:/windows/win.ini", true, false, NavigationAction::Refuse},
    {"JavaScript", "javascript:alert(1)", true, false, NavigationAction::Refuse},
    {"Data", "data:text/html,<b>x</b>", true, false, NavigationAction::Refuse},
    {"PagesBlank", "about:blank", false, false, NavigationAction::Refuse},
    {"Empty", "", false, false, NavigationAction::Refuse},
    {"NoHost", "https:///ls/", true, false, NavigationAction::Refuse},
    // The shell's own navigations pass, whatever their address.
    {"OwnBlank", "about:blank", false, true, NavigationAction::Allow},
    {"OwnDocument", "data:text/html;charset=utf-8;base64,PGI+", false, true, NavigationAction::Allow},
};

class NavigationRuleTest : public ::testing::TestWithParam<Case> {};

TEST_P(NavigationRuleTest, Decides) {
    const Case& c = GetParam();
    // The braces fill by position, and both flags are bool, so swapping user and own would still
    // compile.
    EXPECT_EQ(edge::DecideNavigation({c.uri, c.user, c.own}, kApp), c.action) << c.uri;
}

// GoogleTest builds test names from the row names, so these must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, NavigationRuleTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NavigationRuleTest, APopUpMayShowTheOriginsOnItsList) {
    const std::string_view list[] = {"https://login.example/"};
    EXPECT_EQ(edge::DecideNavigation({"https://login.example/authorize", false, false}, kApp, list),
              NavigationAction::Allow);
    // Port 444 makes another origin than the listed one, and without a user's action that ends in
    // Refuse.
    EXPECT_EQ(edge::DecideNavigation({"https://login.example:444/", false, false}, kApp, list),
              NavigationAction::Refuse);
    // The same address without the list is refused, which shows that the Allow above came from the
    // list.
    EXPECT_EQ(edge::DecideNavigation({"https://login.example/authorize", false, false}, kApp),
              NavigationAction::Refuse);
    // The list adds to the application's origin and does not replace it.
    EXPECT_EQ(edge::DecideNavigation({kApp, false, false}, kApp, list), NavigationAction::Allow);
}

struct FrameCase {
    const char* uri;
    NavigationAction action;
};

TEST(NavigationRuleTest, FramesShowWebContentAndStartNothingOutside) {
    // Frames are judged differently from views: about:blank and data: pages, refused to a page in
    // kCases, are allowed here, while mailto: is refused outright, as there is no user flag to
    // permit it.
    const FrameCase cases[] = {
        {"https://video.example/embed/1", NavigationAction::Allow},
        {"http://ads.example/", NavigationAction::Allow},
        {"about:blank", NavigationAction::Allow},
        {"about:srcdoc", NavigationAction::Allow},
        {"data:text/html,<b>x</b>", NavigationAction::Allow},
        {"blob:https://www.tamberlyn.com/1234", NavigationAction::Allow},
        {"ms-msdt:/id PCWDiagnostic", NavigationAction::Refuse},
        {"search-ms:query=x", NavigationAction::Refuse},
        {"file:///C:/windows/win.ini", NavigationAction::Refuse},
        {"mailto:a@example.com", NavigationAction::Refuse},
        {"javascript:alert(1)", NavigationAction::Refuse},
        {"", NavigationAction::Refuse},
    };
    for (const FrameCase& c : cases) {
        EXPECT_EQ(edge::DecideFrameNavigation(c.uri), c.action) << c.uri;
    }
}

TEST(OwnNavigationsTest, EachAnnouncementLetsOneNavigationPass) {
    edge::OwnNavigations own;
    own.Expect(kApp);
    own.ExpectDocument();
    // A mismatch spends nothing: both announcements are still there for the matching calls below.
    EXPECT_FALSE(own.Take("https://evil.example/", false));
    EXPECT_FALSE(own.Take(kApp, true)) << "what the user started is never the shell's";
    // Matching goes by address, not by order: the document announced second is taken first, and
    // kApp keeps waiting.
    EXPECT_TRUE(own.Take("about:blank", false));
    EXPECT_FALSE(own.Take("about:blank", false)) << "once only";
    EXPECT_TRUE(own.Take(kApp, false));
    EXPECT_FALSE(own.Take(kApp, false));
    own.ExpectDocument();
    EXPECT_TRUE(own.Take("data:text/html;charset=utf-8;base64,PGI+", false));
    own.ExpectDocument();
    // A document announcement is waiting here, so the refusal comes from the address: a data:
    // address of another media type does not match.
    EXPECT_FALSE(own.Take("data:application/pdf,x", false));
    EXPECT_FALSE(own.Take("about:blank#x", false));
}

TEST(OwnNavigationsTest, OnlyTheLatestFewWait) {
    edge::OwnNavigations own;
    own.Expect("https://www.tamberlyn.com/first");
    // With the first address this makes kMaxWaiting + 1 announcements, just enough to push out the
    // oldest.
    for (std::size_t i = 0; i < edge::OwnNavigations::kMaxWaiting; ++i) {
        own.ExpectDocument();
    }
    EXPECT_FALSE(own.Take("https://www.tamberlyn.com/first", false)) << "forgotten, never started";
    // Each of the kMaxWaiting documents is still there and lets one navigation pass, so only the
    // first address was dropped.
    for (std::size_t i = 0; i < edge::OwnNavigations::kMaxWaiting; ++i) {
        EXPECT_TRUE(own.Take("about:blank", false)) << i;
    }
    EXPECT_FALSE(own.Take("about:blank", false));
}

}  // namespace
