/*
 * Checks that one background colour comes out right in the three forms its users take: hexadecimal
 * text, a packed control colour and a Win32 colour value. A table drives all three conversions
 * from the same input, and a separate test ties the dark and light constants to the app mode.
 */
#include "rules/background.h"

#include <gtest/gtest.h>

namespace {

struct ColourCase {
    shell::Colour colour;
    const char* variable;     // WEBVIEW2_DEFAULT_BACKGROUND_COLOR's value
    std::uint32_t packed;     // COREWEBVIEW2_COLOR as one little-endian word: A, R, G, B
    std::uint32_t colourRef;  // 0x00BBGGRR
};

class BackgroundTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(BackgroundTest, OneColourInEachForm) {
    const ColourCase& c = GetParam();
    // Alpha is FF in each row: it leads the text but is the lowest byte of the packed word.
    EXPECT_EQ(shell::BackgroundVariableValue(c.colour), c.variable);
    EXPECT_EQ(shell::PackedControlColour(c.colour), c.packed);
    EXPECT_EQ(shell::ColourRef(c.colour), c.colourRef);
}

INSTANTIATE_TEST_SUITE_P(Cases, BackgroundTest,
                         ::testing::Values(ColourCase{shell::kDarkBackground, "FF202020", 0x202020ffu, 0x202020u},
                                           ColourCase{shell::kLightBackground, "FFFFFFFF", 0xffffffffu, 0xffffffu},
                                           // the byte order shows only with three different channels
                                           ColourCase{{0x12, 0x34, 0xab}, "FF1234AB", 0xab3412ffu, 0xab3412u},
                                           ColourCase{{0, 0, 0}, "FF000000", 0x000000ffu, 0u}));

TEST(Background, DarkAndLightFollowTheAppMode) {
    EXPECT_EQ(shell::BackgroundFor(true), shell::kDarkBackground);
    EXPECT_EQ(shell::BackgroundFor(false), shell::kLightBackground);
    // Without this, equal constants would let a BackgroundFor that ignores its argument pass.
    EXPECT_NE(shell::kDarkBackground, shell::kLightBackground);
}

}  // namespace
