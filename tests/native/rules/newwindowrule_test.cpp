// The new-window rule and the last check before the URL handler, as tables.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "rules/newwindowrule.h"
#include "rules/mailto.h"
#include "tests/native/rules/percentdecoded.h"

namespace {

using edge::NewWindowAction;

constexpr char kApp[] = "https://www.tamberlyn.com/ls/";

struct RuleCase {
    const char* name;
    std::string address;
    NewWindowAction action;
    bool userInitiated = true;  // the runtime's IsUserInitiated
};

const RuleCase kRuleCases[] = {
    // Row 1: another site goes to the browser.
    {"OtherSite", "https://elsewhere.example/page?q=1#top", NewWindowAction::OpenExternally},
    {"OtherSitePlainHttp", "http://elsewhere.example/", NewWindowAction::OpenExternally},
    {"AppHostOverPlainHttp", "http://www.tamberlyn.com/ls/", NewWindowAction::OpenExternally},
    {"AppHostOnAnotherPort", "https://www.tamberlyn.com:8443/ls/", NewWindowAction::OpenExternally},
    {"LookalikeHost", "https://www.tamberlyn.com.elsewhere.example/", NewWindowAction::OpenExternally},
    {"UpperCaseScheme", "HTTPS://elsewhere.example/", NewWindowAction::OpenExternally},
    // Row 2.
    {"Mailto", "mailto:someone@example.com?subject=Hi", NewWindowAction::OpenExternally},
    {"MailtoUpperCase", "MAILTO:someone@example.com", NewWindowAction::OpenExternally},
    // Row 3: everything else is refused.
    {"File", "file:///C:/Windows/win.ini", NewWindowAction::Refuse},
    {"JavaScript", "javascript:alert(1)", NewWindowAction::Refuse},
    {"Data", "data:text/html,<p>hi</p>", NewWindowAction::Refuse},
    {"UnknownScheme", "ms-settings:privacy", NewWindowAction::Refuse},
    {"Empty", "", NewWindowAction::Refuse},
    {"AboutBlank", "about:blank", NewWindowAction::Refuse},
    {"NoScheme", "www.tamberlyn.com/ls/", NewWindowAction::Refuse},
    {"HttpWithoutHost", "https:///ls/", NewWindowAction::Refuse},
    // The final check refuses what the handler must not get.
    {"OtherSiteWithBlank", "https://elsewhere.example/a b", NewWindowAction::Refuse},
    {"OtherSiteWithQuote", "https://elsewhere.example/a\"b", NewWindowAction::Refuse},
    {"OtherSiteTooLong", "https://elsewhere.example/" + std::string(2048, 'a'), NewWindowAction::Refuse},
    {"MailtoWithLineFeed", "mailto:a@example.com\nbcc:b@example.com", NewWindowAction::Refuse},
    // Row 4: the app's own origin.
    {"AppItself", kApp, NewWindowAction::PopUp},
    {"AppOtherPath", "https://www.tamberlyn.com/signin?x=1", NewWindowAction::PopUp},
    {"AppUpperCaseHost", "https://WWW.TAMBERLYN.COM/ls/", NewWindowAction::PopUp},
    {"AppDefaultPort", "https://www.tamberlyn.com:443/ls/", NewWindowAction::PopUp},
    {"AppTrailingDot", "https://www.tamberlyn.com./ls/", NewWindowAction::OpenExternally},
    {"AppTrailingDotUnasked", "https://www.tamberlyn.com./ls/", NewWindowAction::Refuse, false},
    // Another site opens in the browser whatever size or position it asks
    // for: a Loomstead window shows only the application (and the product's
    // list of further origins, empty here).
    {"SignInSiteNotOnTheList", "https://login.example/authorize", NewWindowAction::OpenExternally},
    // A pop-up's page is loaded by the runtime, never handed to the shell's handler.
    {"AppAddressWithBlank", "https://www.tamberlyn.com/ls/a b", NewWindowAction::PopUp},
    // Without the user's action nothing opens: no browser tab, no mail, and
    // no Loomstead pop-up either (the popup blocker is off in the control).
    {"OtherSiteUnasked", "https://elsewhere.example/", NewWindowAction::Refuse, false},
    {"MailtoUnasked", "mailto:someone@example.com", NewWindowAction::Refuse, false},
    {"AppHostOverPlainHttpUnasked", "http://www.tamberlyn.com/ls/", NewWindowAction::Refuse, false},
    {"AppItselfUnasked", kApp, NewWindowAction::Refuse, false},
    {"AppSignInUnasked", "https://www.tamberlyn.com/signin", NewWindowAction::Refuse, false},
    {"FileUnasked", "file:///C:/Windows/win.ini", NewWindowAction::Refuse, false},
    // What leaves for the browser is the encoded address: one that grows past
    // the limit is refused, one that only needs encoding opens.
    {"OtherSiteTooLongOnceEncoded", "https://e.example/" + std::string(100, 'a') + "\xc3\xa9" + std::string(1929, 'a'),
     NewWindowAction::Refuse},
    {"OtherSiteFullWidthQuote", "https://evil.example/q\xef\xbc\x82\xe3\x80\x80--new-arg",
     NewWindowAction::OpenExternally},
    {"OtherSiteRawUnicodeHost",
     "https://b\xc3\xbc"
     "cher.example/",
     NewWindowAction::Refuse},
};

class NewWindowRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(NewWindowRuleTest, Decides) {
    const RuleCase& c = GetParam();
    EXPECT_EQ(edge::DecideNewWindow(c.address, c.userInitiated, kApp), c.action) << c.address;
}

// The product's further origins for pop-ups: a site on the list gets a
// Loomstead pop-up at the user's action, as the application does; another
// path or port of it, or a site that is not on the list, does not.
TEST(NewWindowRuleTest, OriginsOnThePopUpListOpenPopUps) {
    const std::string_view list[] = {"https://login.example/"};
    struct Case {
        const char* address;
        bool user;
        NewWindowAction action;
    } const cases[] = {
        {"https://login.example/authorize?x=1", true, NewWindowAction::PopUp},
        {"https://LOGIN.example:443/", true, NewWindowAction::PopUp},
        {"https://login.example/authorize", false, NewWindowAction::Refuse},
        {"https://login.example:8443/", true, NewWindowAction::OpenExternally},
        {"http://login.example/", true, NewWindowAction::OpenExternally},
        {"https://other.example/", true, NewWindowAction::OpenExternally},
        {kApp, true, NewWindowAction::PopUp},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(edge::DecideNewWindow(c.address, c.user, kApp, list), c.action) << c.address;
    }
}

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

// ---- the address handed to the URL handler ----

struct HandlerCase {
    const char* name;
    std::string address;
    std::optional<std::string> handed;  // nothing: refused
};

const std::string kLongPath = std::string(2048 - 18, 'a');  // "https://e.example/" + this: the limit exactly

const HandlerCase kHandlerCases[] = {
    {"PlainAsciiUnchanged", "https://e.example/a?b=1&c=<x>|^`{}~#top", "https://e.example/a?b=1&c=<x>|^`{}~#top"},
    // The best-fit mapping would make these a quote, a blank, a backslash.
    {"FullWidthQuoteAndIdeographicSpace",
     "https://evil.example/q\xef\xbc\x82\xe3\x80\x80--new-arg\xe3\x80\x80\xef\xbc\x82tail",
     "https://evil.example/q%EF%BC%82%E3%80%80--new-arg%E3%80%80%EF%BC%82tail"},
    {"FullWidthBackslash",
     "https://e.example/a\xef\xbc\xbc"
     "b",
     "https://e.example/a%EF%BC%BCb"},
    {"NoBreakSpace",
     "https://e.example/a\xc2\xa0"
     "b",
     "https://e.example/a%C2%A0b"},
    {"EmSpace",
     "https://e.example/a\xe2\x80\x83"
     "b",
     "https://e.example/a%E2%80%83b"},
    {"NarrowNoBreakSpace",
     "https://e.example/a\xe2\x80\xaf"
     "b",
     "https://e.example/a%E2%80%AFb"},
    {"LineSeparator",
     "https://e.example/a\xe2\x80\xa8"
     "b",
     "https://e.example/a%E2%80%A8b"},
    {"RightToLeftOverride",
     "https://e.example/\xe2\x80\xae"
     "fdp.exe",
     "https://e.example/%E2%80%AEfdp.exe"},
    {"CjkText", "https://e.example/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e?q=\xe4\xb8\xad",
     "https://e.example/%E6%97%A5%E6%9C%AC%E8%AA%9E?q=%E4%B8%AD"},
    {"Emoji", "https://e.example/\xf0\x9f\x98\x80", "https://e.example/%F0%9F%98%80"},
    // A '%' that starts no escape would let the text around it be read as
    // an environment variable.
    {"EnvironmentVariable", "https://e.example/?u=%USERNAME%", "https://e.example/?u=%25USERNAME%25"},
    {"DoublePercent", "https://e.example/%%", "https://e.example/%25%25"},
    {"LonePercentAtTheEnd", "https://e.example/a%", "https://e.example/a%25"},
    {"PercentAndOneDigitAtTheEnd", "https://e.example/a%4", "https://e.example/a%254"},
    {"PercentBeforeNonHex", "https://e.example/%G1%4g", "https://e.example/%25G1%254g"},
    {"ValidEscapesKept", "https://e.example/%41%3a%2F%25", "https://e.example/%41%3a%2F%25"},
    {"MailtoNonAscii", "mailto:jos\xc3\xa9@example.com?subject=caf\xc3\xa9%",
     "mailto:jos%C3%A9@example.com?subject=caf%C3%A9%25"},
    {"MailtoEnvironmentVariable", "mailto:%USERNAME%@example.com", "mailto:%25USERNAME%25@example.com"},
    // The limit is for what is handed over, and an address is never cut.
    {"AtTheLimit", "https://e.example/" + kLongPath, "https://e.example/" + kLongPath},
    {"GrowsToTheLimit", "https://e.example/\xc3\xa9" + std::string(2048 - 18 - 6, 'a'),
     "https://e.example/%C3%A9" + std::string(2048 - 18 - 6, 'a')},
    {"GrowsPastTheLimit", "https://e.example/\xc3\xa9" + std::string(2048 - 18 - 1, 'a'), std::nullopt},
    {"PercentGrowsPastTheLimit", "https://e.example/%" + std::string(2048 - 18 - 1, 'x'), std::nullopt},
    {"TwoThousandCharactersOfCjk",
     "https://e.example/" +
         [] {
             std::string s;
             for (int i = 0; i < 2048 - 18; ++i) s += "\xe6\x97\xa5";
             return s;
         }(),
     std::nullopt},
    // ASCII quotes, blanks and controls are refused, as SafeToOpen refuses them.
    {"AsciiBlank", "https://e.example/a b", std::nullopt},
    {"AsciiQuote", "https://e.example/a\"b", std::nullopt},
    {"Tab", "https://e.example/a\tb", std::nullopt},
    {"LineFeed", "mailto:a@example.com\nbcc:b@example.com", std::nullopt},
    {"Delete", "https://e.example/a\x7f", std::nullopt},
    {"C1Control", "https://e.example/a\xc2\x85", std::nullopt},
    // Hosts: as before, a raw Unicode host is refused, not encoded.
    {"UnicodeHost",
     "https://b\xc3\xbc"
     "cher.example/",
     std::nullopt},
    {"FullWidthDotInHost",
     "https://evil\xef\xbc\x8e"
     "example/",
     std::nullopt},
    {"EscapedHost", "https://www.tamberlyn.com%2eevil.example/", std::nullopt},
    {"OtherScheme", "file:///C:/Windows/win.ini", std::nullopt},
    {"Empty", "", std::nullopt},
};

class AddressForHandlerTest : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(AddressForHandlerTest, Encodes) {
    const HandlerCase& c = GetParam();
    EXPECT_EQ(edge::AddressForHandler(c.address), c.handed);
}

INSTANTIATE_TEST_SUITE_P(Addresses, AddressForHandlerTest, ::testing::ValuesIn(kHandlerCases),
                         [](const auto& info) { return std::string(info.param.name); });

using rulestest::Decoded;
using rulestest::IsHex;

// Random addresses built from the pieces that matter; whatever is handed over
// is printable ASCII without blanks or quotes, every '%' in it starts an
// escape, it names the same bytes, and encoding it again changes nothing.
TEST(AddressForHandlerTest, HandsOverTheSameAddressInPrintableAscii) {
    const std::string pieces[] = {"a",
                                  "Z",
                                  "/",
                                  "?",
                                  "=",
                                  "&",
                                  "%",
                                  "%4",
                                  "%41",
                                  "%zz",
                                  "4",
                                  "f",
                                  "\xc3\xa9",
                                  "\xef\xbc\x82",
                                  "\xe3\x80\x80",
                                  "\xe2\x80\xae",
                                  "\xf0\x9f\x98\x80",
                                  "\\",
                                  "'",
                                  " ",
                                  "\"",
                                  "\t",
                                  "\xc2\x85",
                                  "\xff",
                                  "%25"};
    const std::string starts[] = {"https://e.example/", "http://e.example:8080/",
                                  "mailto:a@e.example?b=", "HTTPS://E.EXAMPLE/"};
    std::mt19937 random(20240601);
    int handed = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string address = starts[random() % std::size(starts)];
        const std::size_t n = random() % (round % 100 == 0 ? 900 : 40);
        for (std::size_t i = 0; i < n; ++i) {
            address += pieces[random() % std::size(pieces)];
        }
        const auto out = edge::AddressForHandler(address);
        if (!out) {
            continue;
        }
        ++handed;
        ASSERT_LE(out->size(), edge::kMaxOpenedAddress) << address;
        for (std::size_t i = 0; i < out->size(); ++i) {
            const char c = (*out)[i];
            ASSERT_TRUE(c > 0x20 && c < 0x7f && c != '"') << address;
            if (c == '%') {
                ASSERT_TRUE(i + 2 < out->size() && IsHex((*out)[i + 1]) && IsHex((*out)[i + 2])) << *out;
            }
        }
        // A mail link leaves rebuilt from the fields a mail is written from.
        const bool mail = address.rfind("mailto:", 0) == 0;
        const std::optional<std::string> meant = mail ? edge::RebuildMailto(address) : address;
        ASSERT_TRUE(meant.has_value()) << address;
        ASSERT_EQ(Decoded(*out), Decoded(*meant)) << address;
        ASSERT_EQ(edge::AddressForHandler(*out), out) << address;
    }
    EXPECT_GT(handed, 1000);  // the property was checked on many, not on a few
}

// ---- how many pages leave for the browser in a short time ----

using Verdict = edge::ExternalOpenLimiter::Verdict;

struct LimitStep {
    std::uint64_t atMs;
    Verdict verdict;
};

struct LimitCase {
    const char* name;
    std::vector<LimitStep> steps;
};

const LimitCase kLimitCases[] = {
    {"FiveThenTheRestOfTheBurstRefusedAndLoggedOnce",
     {{0, Verdict::Open},
      {1, Verdict::Open},
      {2, Verdict::Open},
      {3, Verdict::Open},
      {4, Verdict::Open},
      {5, Verdict::RefuseAndLog},
      {6, Verdict::Refuse},
      {9999, Verdict::Refuse},
      // Ten seconds after the first open its place is free again, one by one.
      // An open ends the burst: the next refusal is logged again.
      {10000, Verdict::Open},
      {10000, Verdict::RefuseAndLog},
      {10001, Verdict::Open},
      {10004, Verdict::Open},
      {10004, Verdict::Open},
      {10004, Verdict::Open},
      {10005, Verdict::RefuseAndLog},
      {10006, Verdict::Refuse}}},
    {"SpreadOutNeverRefused",
     {{0, Verdict::Open},
      {2000, Verdict::Open},
      {4000, Verdict::Open},
      {6000, Verdict::Open},
      {8000, Verdict::Open},
      {10000, Verdict::Open},
      {12000, Verdict::Open},
      {14000, Verdict::Open}}},
    {"RefusalsDoNotCount",
     {{0, Verdict::Open},
      {0, Verdict::Open},
      {0, Verdict::Open},
      {0, Verdict::Open},
      {0, Verdict::Open},
      {100, Verdict::RefuseAndLog},
      {5000, Verdict::Refuse},
      {9000, Verdict::Refuse},
      {10000, Verdict::Open}}},
    {"ClockBackwardsFreesNothing",
     {{50000, Verdict::Open},
      {50001, Verdict::Open},
      {50002, Verdict::Open},
      {50003, Verdict::Open},
      {50004, Verdict::Open},
      {0, Verdict::RefuseAndLog},
      {59999, Verdict::Refuse},
      {60000, Verdict::Open}}},
};

class ExternalOpenLimiterTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ExternalOpenLimiterTest, Limits) {
    edge::ExternalOpenLimiter limiter;
    int step = 0;
    for (const LimitStep& s : GetParam().steps) {
        EXPECT_EQ(limiter.OnOpen(s.atMs), s.verdict) << "step " << step << " at " << s.atMs;
        ++step;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, ExternalOpenLimiterTest, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
