/*
 * Checks how a loomstead: link from outside becomes an address inside the application, or is
 * refused with a reason. Most cases are rows of one table type run through ResolveLink: taken
 * links state the full address, refused ones the exact reason. Further tests try mixed path
 * segments, the log line for a refused link, and ReadStartArguments, which applies the same rule
 * to a command line.
 */
#include "rules/linkrule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Ends in a slash, so a link's cleaned path is appended to it as it stands: boards/42 gives
// .../ls/boards/42.
constexpr char kApp[] = "https://www.tamberlyn.com/ls/";

struct LinkCase {
    std::string link;
    // The address it stands for; empty when it is refused for `refusal`.
    std::string address;
    shell::LinkRefusal refusal = shell::LinkRefusal::None;
};

// Lets GoogleTest show the link when a case fails. It is found through the argument's type, so it
// must stay in the namespace of LinkCase.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << '"' << c.link << '"'; }

// Leaves refusal at None, which the test then expects of a taken link.
LinkCase Takes(std::string link, std::string address) { return {std::move(link), std::move(address)}; }
// The empty address is what marks a row as refused, so a Takes row must never have one.
LinkCase Refuses(std::string link, shell::LinkRefusal refusal) { return {std::move(link), {}, refusal}; }

using R = shell::LinkRefusal;

class LinkRuleTest : public ::testing::TestWithParam<LinkCase> {};

// Compares the reason as well as the refusal, so a link that is refused by the wrong check still
// fails.
TEST_P(LinkRuleTest, StandsForTheAddressOrIsRefused) {
    const LinkCase& c = GetParam();
    const shell::LinkTarget target = shell::ResolveLink(c.link, kApp);
    if (c.address.empty()) {
        // The message is only built when the expectation fails, which is when the address has a
        // value to read.
        EXPECT_FALSE(target.address.has_value()) << *target.address;
        EXPECT_EQ(target.refusal, c.refusal) << shell::LinkRefusalText(target.refusal);
    } else {
        // Must be an ASSERT: the next line reads the address, which a refused link does not have.
        ASSERT_TRUE(target.address.has_value()) << shell::LinkRefusalText(target.refusal);
        EXPECT_EQ(*target.address, c.address);
        EXPECT_EQ(target.refusal, R::None);
    }
}

// Escapes are decoded before the segments are resolved: in a/b/%2e%2e/c the third becomes "..",
// takes back b and leaves a/c. Query and fragment skip this step, so ../../x survives there. In
// the last row the prefix has 17 characters and 2031 more fill the link to 2048. The address it
// gives has 29 + 2031 = 2060, so the limit counts the link and not the address.
INSTANTIATE_TEST_SUITE_P(
    Taken, LinkRuleTest,
    ::testing::Values(Takes("loomstead://open/boards/42", "https://www.tamberlyn.com/ls/boards/42"),
                      // the empty path, with and without its slash, is the home page
                      Takes("loomstead://open/", kApp), Takes("loomstead://open", kApp),
                      // query and fragment kept exactly as written, also without a path
                      Takes("loomstead://open/search?q=a%20b&x=%2e%2e%2f#top",
                            "https://www.tamberlyn.com/ls/search?q=a%20b&x=%2e%2e%2f#top"),
                      Takes("loomstead://open?tab=2", "https://www.tamberlyn.com/ls/?tab=2"),
                      Takes("loomstead://open#notes", "https://www.tamberlyn.com/ls/#notes"),
                      Takes("loomstead://open/a#frag?not-a-query", "https://www.tamberlyn.com/ls/a#frag?not-a-query"),
                      Takes("loomstead://open/a?b=../../x", "https://www.tamberlyn.com/ls/a?b=../../x"),
                      // scheme and authority in any case
                      Takes("LoomStead://OPEN/Boards", "https://www.tamberlyn.com/ls/Boards"),
                      // a trailing slash stays; repeated slashes and "." segments go
                      Takes("loomstead://open/boards/", "https://www.tamberlyn.com/ls/boards/"),
                      Takes("loomstead://open//boards///42", "https://www.tamberlyn.com/ls/boards/42"),
                      Takes("loomstead://open/./boards/./42/.", "https://www.tamberlyn.com/ls/boards/42/"),
                      // ".." inside the application takes back the segment before it
                      Takes("loomstead://open/boards/../notes", "https://www.tamberlyn.com/ls/notes"),
                      Takes("loomstead://open/a/b/%2e%2e/c", "https://www.tamberlyn.com/ls/a/c"),
                      Takes("loomstead://open/a/..", kApp),
                      // escapes decoded once and written again in one form; non-ASCII as UTF-8 escapes
                      Takes("loomstead://open/caf%c3%a9", "https://www.tamberlyn.com/ls/caf%C3%A9"),
                      Takes("loomstead://open/%41%42c", "https://www.tamberlyn.com/ls/ABc"),
                      Takes("loomstead://open/a%20b", "https://www.tamberlyn.com/ls/a%20b"),
                      // an encoded '?' or '#' stays in the path
                      Takes("loomstead://open/a%3fb%23c", "https://www.tamberlyn.com/ls/a%3Fb%23c"),
                      // an encoded slash separates, as a decoding server would take it
                      Takes("loomstead://open/a%2fb", "https://www.tamberlyn.com/ls/a/b"),
                      // '@' and ':' in the path are path characters, not an authority
                      Takes("loomstead://open/u/@me:1", "https://www.tamberlyn.com/ls/u/@me:1"),
                      // "..." and names that start with dots are names
                      Takes("loomstead://open/.../.x/..y", "https://www.tamberlyn.com/ls/.../.x/..y"),
                      // exactly 2048 characters
                      Takes("loomstead://open/" + std::string(2048 - 17, 'a'),
                            std::string(kApp) + std::string(2048 - 17, 'a'))));

// A ".." may only take back a segment that is there. In a/../../x the first one removes a and the
// second finds nothing, so the link is refused, although an x follows. Empty and "." segments do
// not count as something to take back, as the rows //../x and ./../x show. An encoded slash
// separates before this is judged, and "..;" is not kept as a name the way "..y" is.
INSTANTIATE_TEST_SUITE_P(Traversal, LinkRuleTest,
                         ::testing::Values(Refuses("loomstead://open/..", R::OutsideApplication),
                                           Refuses("loomstead://open/../x", R::OutsideApplication),
                                           Refuses("loomstead://open/a/../../x", R::OutsideApplication),
                                           Refuses("loomstead://open/%2e%2e/x", R::OutsideApplication),
                                           Refuses("loomstead://open/%2E%2E/x", R::OutsideApplication),
                                           Refuses("loomstead://open/.%2e/x", R::OutsideApplication),
                                           Refuses("loomstead://open/%2e./x", R::OutsideApplication),
                                           Refuses("loomstead://open/a/%2e%2e%2f%2e%2e%2fx", R::OutsideApplication),
                                           Refuses("loomstead://open/%2f..%2f..%2fetc", R::OutsideApplication),
                                           Refuses("loomstead://open//../x", R::OutsideApplication),
                                           Refuses("loomstead://open/./../x", R::OutsideApplication),
                                           Refuses("loomstead://open/..;/x", R::OutsideApplication),
                                           Refuses("loomstead://open/a/..;x/..", R::OutsideApplication),
                                           // encoded twice: the second decoding is a server's, and refused before it
                                           Refuses("loomstead://open/%252e%252e/x", R::EncodedPercent),
                                           Refuses("loomstead://open/%25", R::EncodedPercent),
                                           // backslashes, as written and encoded, and the overlong UTF-8 dot
                                           Refuses("loomstead://open/..\\x", R::Backslash),
                                           Refuses("loomstead://open/a%5c..%5c..%5cx", R::EncodedBackslash)));

// The overlong encoding of '.' is no dot after one decoding: it stays a name
// inside the application, encoded again.
TEST(LinkRule, OverlongDotIsANameInsideTheApplication) {
    // The bytes C0 AE carry the bits of 0x2E, the dot, but only a decoder that accepts overlong
    // forms would read them so.
    const shell::LinkTarget target = shell::ResolveLink("loomstead://open/%c0%ae%c0%ae/x", kApp);
    ASSERT_TRUE(target.address.has_value());
    // The same bytes come out as they went in, with the hex digits in capitals.
    EXPECT_EQ(*target.address, "https://www.tamberlyn.com/ls/%C0%AE%C0%AE/x");
}

INSTANTIATE_TEST_SUITE_P(
    OtherPlaces, LinkRuleTest,
    ::testing::Values(Refuses("loomstead://evil.example/x", R::NotOpenLink),
                      Refuses("loomstead:////evil.example/x", R::NotOpenLink),
                      Refuses("loomstead://open.evil.example/x", R::NotOpenLink),
                      Refuses("loomstead://open:443/x", R::NotOpenLink), Refuses("loomstead:open/x", R::NotOpenLink),
                      Refuses("loomstead:/open/x", R::NotOpenLink), Refuses("loomstead:", R::NotOpenLink),
                      Refuses("loomstead://", R::NotOpenLink), Refuses("loomstead://open@evil.example/x", R::UserInfo),
                      Refuses("loomstead://user:pw@open/x", R::UserInfo), Refuses("loomstead://@open/", R::UserInfo),
                      Refuses("https://www.tamberlyn.com/ls/", R::OtherScheme),
                      Refuses("javascript:alert(1)", R::OtherScheme), Refuses("file:///C:/Windows", R::OtherScheme),
                      Refuses("loomsteadx://open/", R::OtherScheme), Refuses("/restart", R::OtherScheme),
                      Refuses("--flag", R::OtherScheme), Refuses("", R::Empty)));

// Raw and escaped forms of a character have separate reasons, and query and fragment are checked
// like the path. Two rows with a foreign host, one with a backslash and one with brackets, show
// that characters are judged before the host. The row with a zero byte passes its length, 17 + 3 =
// 20, since the literal would otherwise end at the zero and be a good link. The limit row has 17 +
// 2032 = 2049 characters.
INSTANTIATE_TEST_SUITE_P(
    Characters, LinkRuleTest,
    ::testing::Values(
        Refuses("loomstead://open/a\r\nb", R::ControlCharacter), Refuses("loomstead://open/a\nb", R::ControlCharacter),
        Refuses("loomstead://open/a?q=\r", R::ControlCharacter),
        Refuses(std::string("loomstead://open/a\0b", 20), R::ControlCharacter),
        Refuses("loomstead://open/a\tb", R::ControlCharacter), Refuses("loomstead://open/a\x7f", R::ControlCharacter),
        Refuses("loomstead://open/a%0d%0ab", R::EncodedControl), Refuses("loomstead://open/a%00", R::EncodedControl),
        Refuses("loomstead://open/a%7F", R::EncodedControl), Refuses("loomstead://open/caf\xc3\xa9", R::NotAscii),
        Refuses("loomstead://open/a#\xe2\x80\xae", R::NotAscii), Refuses("loomstead://open/a b", R::UnsafeCharacter),
        Refuses("loomstead://open/\"x", R::UnsafeCharacter), Refuses("loomstead://open/<script>", R::UnsafeCharacter),
        Refuses("loomstead://open/a|b", R::UnsafeCharacter), Refuses("loomstead://open\\evil.example", R::Backslash),
        Refuses("loomstead://open/a[0]", R::UnsafeCharacter), Refuses("loomstead://[::1]/x", R::UnsafeCharacter),
        Refuses("loomstead://open/a%", R::BadEscape), Refuses("loomstead://open/a%2", R::BadEscape),
        Refuses("loomstead://open/a%zz", R::BadEscape), Refuses("loomstead://open/a?q=%g1", R::BadEscape),
        Refuses("loomstead://open/a#%", R::BadEscape),
        // one character over the limit
        Refuses("loomstead://open/" + std::string(2048 - 16, 'a'), R::TooLong),
        Refuses("loomstead://open/" + std::string(100000, '.'), R::TooLong)));

TEST(LinkRule, EveryTakenAddressIsInsideTheApplication) {
    // Whatever mix of segments, a taken link's address starts with the
    // application's address and holds no ".." segment.
    const char* const parts[] = {"..", ".", "%2e%2e", "%2E.", "a", "", "%2f", "b%2f..", "..;", "%c3%a9"};
    // Ten parts in three places give 1000 links, with dots, empty segments and encoded slashes
    // meeting in every order.
    for (const char* a : parts) {
        for (const char* b : parts) {
            for (const char* c : parts) {
                const std::string link = std::string("loomstead://open/") + a + "/" + b + "/" + c;
                const shell::LinkTarget target = shell::ResolveLink(link, kApp);
                // A refusal is a fine outcome here; the tables above check the reasons.
                if (!target.address) {
                    continue;
                }
                EXPECT_TRUE(target.address->starts_with(kApp)) << link << " -> " << *target.address;
                const std::string path = target.address->substr(std::string(kApp).size());
                // The added slashes let one search find a ".." segment at the start, in the middle
                // or at the end, while a name such as "..y" does not match.
                EXPECT_EQ(("/" + path + "/").find("/../"), std::string::npos) << link << " -> " << *target.address;
            }
        }
    }
}

// The link has both line breaks and too many characters. The length is the reason given, so it is
// checked first, yet the line breaks must still not reach the log.
TEST(LinkRule, RefusalLineIsCappedAndOnOneLine) {
    const std::string link = "loomstead://open/a\r\n2026/12/19 10:00:00 forged line" + std::string(5000, 'x');
    const shell::LinkTarget target = shell::ResolveLink(link, kApp);
    ASSERT_FALSE(target.address.has_value());
    const std::string line = shell::LinkRefusedLine(target.refusal, link);
    // Carriage return and line feed each become one '?', hence the two before the number.
    EXPECT_TRUE(line.starts_with("link refused (longer than 2048 characters): loomstead://open/a??2026")) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    // The link is over 5000 characters long, so this holds only if the line leaves out most of it.
    EXPECT_LT(line.size(), 420u) << line;
    EXPECT_NE(line.find("bytes left out"), std::string::npos) << line;
}

// No row has both an address and a log line: a start either opens a link, logs a refusal or does
// neither.
struct ArgumentsCase {
    std::vector<std::string> arguments;
    std::string address;  // empty: none
    std::string logLine;  // empty: none
};

class StartArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(StartArgumentsTest, OneLinkOrNothing) {
    const ArgumentsCase& c = GetParam();
    const shell::StartArguments start = shell::ReadStartArguments(c.arguments, kApp);
    // A missing address is compared as an empty string, which is how the rows write "none".
    EXPECT_EQ(start.address.value_or(""), c.address);
    EXPECT_EQ(start.logLine, c.logLine);
}

// No arguments is an ordinary start and logs nothing, while a single empty argument is refused as
// an empty link. Two arguments are refused as a whole, even when the first is a good link, so that
// nothing can ride along with it. The logged arguments are joined by spaces, with a line break
// shown as '?'.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartArgumentsTest,
    ::testing::Values(
        ArgumentsCase{{}, "", ""},
        ArgumentsCase{{"loomstead://open/boards/7"}, "https://www.tamberlyn.com/ls/boards/7", ""},
        ArgumentsCase{{"loomstead://open/../x"}, "", "link refused (leaves the application): loomstead://open/../x"},
        ArgumentsCase{{"/safe-mode"}, "", "link refused (not a loomstead: link): /safe-mode"},
        ArgumentsCase{{""}, "", "link refused (empty): "},
        ArgumentsCase{{"loomstead://open/a", "--remote-debugging-port=9222"},
                      "",
                      "command line refused (2 arguments): loomstead://open/a --remote-debugging-port=9222"},
        ArgumentsCase{{"a\nb", "c"}, "", "command line refused (2 arguments): a?b c"}));

}  // namespace
