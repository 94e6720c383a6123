// Utf16PtrToString as the window and the host call it: on wchar_t text that
// came from Windows or the browser control.
#include <gtest/gtest.h>

#include <string>

#include "internal/w32/wide.h"

namespace {

// These tests check how a zero-terminated wchar_t string becomes UTF-8. Each case pairs an input
// with the exact bytes wanted, and one parameterised test compares them. A null pointer gives an
// empty string, a proper surrogate pair gives one four-byte sequence, and each surrogate without
// its partner becomes U+FFFD (EF BF BD) while its neighbours are kept.
struct Utf16Case {
    const char* name;
    const wchar_t* text;
    std::string want;
};

class Utf16PtrToString : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16PtrToString, DecodesUpToTheFirstZeroUnit) {
    const auto& c = GetParam();
    EXPECT_EQ(w32::Utf16PtrToString(c.text), c.want);
}

// Arrays rather than literals where a literal could not hold the units.
const wchar_t kPair[] = {L'A', 0xD83D, 0xDE00, L'B', 0};
const wchar_t kLoneHigh[] = {L'x', 0xD800, L'y', 0};
const wchar_t kLoneLow[] = {0xDC00, L'z', 0};
// The unit after the high surrogate is the terminator, so it must end the text rather than be
// consumed as a low half.
const wchar_t kHighAtEnd[] = {L'q', 0xDBFF, 0};
const wchar_t kReversedPair[] = {0xDE00, 0xD83D, 0};
// Only the first unit is replaced: the second high surrogate still pairs with 0xDE00 and gives
// U+1F600, so a failed pairing may consume just one unit.
const wchar_t kTwoHighs[] = {0xD83D, 0xD83D, 0xDE00, 0};
const wchar_t kStopsAtZero[] = {L'a', L'b', 0, L'c', L'd', 0};

// The wanted bytes for the pair are split before "B" because \x80B would be read as one hex
// escape.
INSTANTIATE_TEST_SUITE_P(Texts, Utf16PtrToString,
                         ::testing::Values(Utf16Case{"Null", nullptr, ""}, Utf16Case{"Empty", L"", ""},
                                           Utf16Case{"Ascii", L"Loomstead", "Loomstead"},
                                           Utf16Case{"TwoAndThreeByteForms", L"\u00FC\u20AC", "\xC3\xBC\xE2\x82\xAC"},
                                           Utf16Case{"SurrogatePair", kPair,
                                                     "A\xF0\x9F\x98\x80"
                                                     "B"},
                                           Utf16Case{"LoneHighSurrogate", kLoneHigh, "x\xEF\xBF\xBDy"},
                                           Utf16Case{"LoneLowSurrogate", kLoneLow, "\xEF\xBF\xBDz"},
                                           Utf16Case{"HighSurrogateBeforeTheZero", kHighAtEnd, "q\xEF\xBF\xBD"},
                                           Utf16Case{"ReversedPair", kReversedPair, "\xEF\xBF\xBD\xEF\xBF\xBD"},
                                           Utf16Case{"HighThenPair", kTwoHighs, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
                                           Utf16Case{"StopsAtTheFirstZero", kStopsAtZero, "ab"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
