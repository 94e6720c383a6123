/*
 * Checks the conversions between UTF-16 and UTF-8 in both directions on literal code units and
 * bytes. Decoding replaces bad input with U+FFFD, while encoding returns a result that can also
 * carry an error. The encoding tests therefore check ok() first and only then look at the value or
 * the error.
 */
#include "internal/w32/utf16.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf16Test, NullPointerIsEmpty) { EXPECT_EQ(w32::Utf16PtrToString(nullptr), ""); }

TEST(Utf16Test, StopsAtFirstZero) {
    const char16_t text[] = {u'a', u'b', 0, u'c', 0};
    EXPECT_EQ(w32::Utf16PtrToString(text), "ab");
}

struct DecodeCase {
    std::u16string in;
    std::string out;
};

class Utf16DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf16DecodeTest, Decodes) { EXPECT_EQ(w32::Utf16ToUtf8(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16DecodeTest,
    ::testing::Values(DecodeCase{u"abc", "abc"}, DecodeCase{u"\u00e9", "\xC3\xA9"},
                      DecodeCase{u"\u20ac", "\xE2\x82\xAC"},
                      DecodeCase{std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},  // surrogate pair
                      DecodeCase{std::u16string{0xD83D}, "\xEF\xBF\xBD"},              // lone high
                      DecodeCase{std::u16string{0xDE00, u'x'},
                                 "\xEF\xBF\xBD"
                                 "x"},  // lone low
                      DecodeCase{std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"}));

TEST(Utf16Test, EncodeRoundTrip) {
    const std::string text = "Lo\xC3\xB6mstead \xF0\x9F\x98\x80";
    const auto wide = w32::Utf8ToUtf16(text);
    ASSERT_TRUE(wide.ok());
    // The last letter-like symbol lies above 0xFFFF and needs two units: 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600.
    EXPECT_EQ(wide.value, (std::u16string{u'L', u'o', 0xF6, u'm', u's', u't', u'e', u'a', u'd', u' ', 0xD83D, 0xDE00}));
    EXPECT_EQ(w32::Utf16ToUtf8(wide.value), text);
}

TEST(Utf16Test, EncodeRefusesNul) {
    // The length 3 is passed explicitly; built from the bare literal, the string would end at the
    // zero and hold only "a".
    const auto wide = w32::Utf8ToUtf16(std::string("a\0b", 3));
    ASSERT_FALSE(wide.ok());
    EXPECT_EQ(wide.err->Text(), "text contains a NUL character");
}

// One U+FFFD is expected for each malformed byte: two, one, two and three between the bars.
TEST(Utf16Test, MalformedUtf8BecomesReplacement) {
    // overlong '/', a lone continuation byte, a truncated sequence, an encoded surrogate
    const auto wide = w32::Utf8ToUtf16("\xC0\xAF|\x80|\xE2\x82|\xED\xA0\x80");
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ(w32::Utf16ToUtf8(wide.value),
              "\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
