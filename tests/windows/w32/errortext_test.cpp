// The system's message text for a code: from the system table in US English
// first, then the default language, line ends at the end removed, and
// "winapi error #<decimal>" when there is no text.
#include "internal/w32/errortext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/w32/w32.h"

namespace w32 {
namespace {

// Windows and Wine word their tables differently; the text is the system's.
TEST(ErrorTextTest, KnownCodeInUsEnglish) {
    EXPECT_THAT(ErrorText(0x80004005), ::testing::AnyOf("Unspecified error" /* Windows */, "Call failed." /* Wine */));
    EXPECT_THAT(ErrorText(0x80070005),
                ::testing::AnyOf("Access is denied." /* Windows */, "Access denied." /* Wine */));
}

TEST(ErrorTextTest, SystemTextHasNoLineEndAtTheEnd) {
    // The codes come in two forms: 0x80070005 is an HRESULT that carries the Win32 code 5 in its
    // low 16 bits, and the plain 5 is that code itself.
    for (const std::uint32_t code : {0x80004005u, 0x80070005u, 0x80070002u, 2u, 5u}) {
        const std::string text = ErrorText(code);
        // This has to stop the test, because back() on an empty string is undefined.
        ASSERT_FALSE(text.empty()) << code;
        EXPECT_NE(text.back(), '\n') << code;
        EXPECT_NE(text.back(), '\r') << code;
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the text begins with the fallback's words.
        EXPECT_NE(text.rfind("winapi error #", 0), 0u) << "the system has text for " << code;
    }
}

TEST(ErrorTextTest, CodeWithoutSystemTextFallsBackToItsDecimalNumber) {
    // The code has its top bit set, so printing it as a signed number would give a negative value
    // instead of 3735928559.
    EXPECT_EQ(ErrorText(0xDEADBEEF), "winapi error #3735928559");
}

// ---- the FormatMessageW seam ----

// What the stand-in answers for one language: a text (with its own line ends),
// or nothing (the call fails).
struct LanguageAnswer {
    bool found;
    std::u16string_view text;
    DWORD reportedUnits;  // 0: the text's own length
};

// One recorded call, with every argument except the output buffer, which is gone by the time the
// test looks.
struct Request {
    DWORD flags;
    const void* source;
    DWORD code;
    DWORD language;
    DWORD size;
    void* arguments;
};

LanguageAnswer usEnglish;
LanguageAnswer defaultLanguage;
std::vector<Request> requests;

DWORD WINAPI FakeFormatMessageW(DWORD flags, LPCVOID source, DWORD code, DWORD language, LPWSTR buffer, DWORD size,
                                void* arguments) {
    requests.push_back({flags, source, code, language, size, arguments});
    // 0x409 is the language identifier of US English; a request for any other language gets the
    // default language's answer.
    const LanguageAnswer& answer = language == 0x409 ? usEnglish : defaultLanguage;
    // The comparison leaves room for the terminator: with a size of 300, a text of 299 units fits
    // and one of 300 makes the call fail.
    if (!answer.found || answer.text.size() >= size) {
        ::SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
        return 0;
    }
    for (std::size_t i = 0; i < answer.text.size(); ++i) {
        // wchar_t has 16 bits on Windows, so UTF-16 units copy one to one and a character outside
        // the basic plane goes over as its two surrogates.
        buffer[i] = static_cast<wchar_t>(answer.text[i]);
    }
    buffer[answer.text.size()] = L'\0';
    // The returned count can differ from what was written: a row with 5000 claims far more units
    // than the buffer holds, although only 299 were stored.
    return answer.reportedUnits != 0 ? answer.reportedUnits : static_cast<DWORD>(answer.text.size());
}

struct SeamCase {
    std::string name;
    LanguageAnswer english;
    LanguageAnswer fallback;
    std::uint32_t code;
    std::string expected;
    // The languages in the order they must be requested. {0x409} alone also proves that the
    // default language isn't tried once English has given a usable text.
    std::vector<DWORD> languagesAsked;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the bytes of the struct.
void PrintTo(const SeamCase& c, std::ostream* os) { *os << c.name; }

const LanguageAnswer kNone{false, u"", 0};

class ErrorTextSeamTest : public ::testing::TestWithParam<SeamCase> {
protected:
    void SetUp() override {
        // The record outlives each test, so calls left from the previous row would spoil the count
        // of requests.
        requests.clear();
        FormatMessageW.Set(&FakeFormatMessageW);
    }
    // The replacement is global; without the reset, tests that run later in this process would
    // still get the scripted answers.
    void TearDown() override { FormatMessageW.Reset(); }
};

TEST_P(ErrorTextSeamTest, AsksTheSystemTableAndShapesTheText) {
    const SeamCase& c = GetParam();
    usEnglish = c.english;
    defaultLanguage = c.fallback;

    EXPECT_EQ(ErrorText(c.code), c.expected);

    // The loop below indexes both lists by the same position, so unequal lengths have to end the
    // test here.
    ASSERT_EQ(requests.size(), c.languagesAsked.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const Request& r = requests[i];
        EXPECT_EQ(r.language, c.languagesAsked[i]) << "request " << i;
        EXPECT_EQ(r.flags, static_cast<DWORD>(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                                              FORMAT_MESSAGE_IGNORE_INSERTS));
        EXPECT_EQ(r.source, nullptr);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.size, 300u) << "a buffer of 300 UTF-16 units";
        EXPECT_EQ(r.arguments, nullptr);
    }
}

// 299 units and a terminator fill the buffer of 300 exactly. The string lives at namespace scope
// because LanguageAnswer keeps only a view of it.
const std::u16string k299(299, u'x');

// Each row gives the English answer, the default language's answer, the code, the expected text
// and the languages asked. In NothingButLineEndsCountsAsNoText both answers shrink to nothing once
// their line ends are removed, so both languages are asked and the number 7 is printed. The row
// names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorTextSeamTest,
    ::testing::Values(
        SeamCase{"EnglishFirst",
                 {true, u"Access is denied.\r\n", 0},
                 {true, u"Zugriff verweigert\r\n", 0},
                 0x80070005,
                 "Access is denied.",
                 {0x409}},
        SeamCase{"DefaultLanguageWhenEnglishIsMissing",
                 kNone,
                 {true, u"Zugriff verweigert.\r\n", 0},
                 5,
                 "Zugriff verweigert.",
                 {0x409, 0}},
        SeamCase{"FallbackWhenBothFail", kNone, kNone, 0x80004005, "winapi error #2147500037", {0x409, 0}},
        SeamCase{
            "FallbackPrintsTheLargestCodeUnsigned", kNone, kNone, 0xFFFFFFFF, "winapi error #4294967295", {0x409, 0}},
        SeamCase{"FallbackForZero", kNone, kNone, 0, "winapi error #0", {0x409, 0}},
        SeamCase{"EveryTrailingLineEndGoes", {true, u"Text\r\n\r\n\n\r", 0}, kNone, 1, "Text", {0x409}},
        SeamCase{"InnerLineEndsStay", {true, u"One.\r\nTwo.\r\n", 0}, kNone, 1, "One.\r\nTwo.", {0x409}},
        SeamCase{"TrailingBlanksAreNotLineEnds", {true, u"Text. \r\n", 0}, kNone, 1, "Text. ", {0x409}},
        SeamCase{"TextWithoutLineEndIsKept", {true, u"Bare", 0}, kNone, 1, "Bare", {0x409}},
        SeamCase{"NothingButLineEndsCountsAsNoText",
                 {true, u"\r\n", 0},
                 {true, u"\r\n", 0},
                 7,
                 "winapi error #7",
                 {0x409, 0}},
        SeamCase{"NonAsciiTextBecomesUtf8",
                 {true, u"Acc\u00e8s refus\u00e9 \u2013 \U0001F512\r\n", 0},
                 kNone,
                 5,
                 "Acc\xc3\xa8s refus\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x94\x92",
                 {0x409}},
        SeamCase{"CountPastTheBufferIsNotBelieved", {true, k299, 5000}, kNone, 1, std::string(299, 'x'), {0x409}}),
    [](const ::testing::TestParamInfo<SeamCase>& info) { return info.param.name; });

}  // namespace
}  // namespace w32
