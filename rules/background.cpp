/*
 * Turns a colour into the two forms the browser control takes, hexadecimal text and a packed word,
 * both with alpha fixed at 0xff.
 */
#include "rules/background.h"

namespace shell {

namespace {

void AppendHexByte(std::string& out, std::uint8_t value) {
    constexpr char kHex[] = "0123456789ABCDEF";
    out += kHex[value >> 4];
    out += kHex[value & 0x0f];
}

}  // namespace

std::string BackgroundVariableValue(Colour colour) {
    std::string value;
    AppendHexByte(value, 0xff);
    AppendHexByte(value, colour.r);
    AppendHexByte(value, colour.g);
    AppendHexByte(value, colour.b);
    return value;
}

std::uint32_t PackedControlColour(Colour colour) {
    // The casts come before the shifts, so blue's shift by 24 stays unsigned; 0x20 in each channel
    // gives 0x202020FF.
    return 0xffu | static_cast<std::uint32_t>(colour.r) << 8 | static_cast<std::uint32_t>(colour.g) << 16 |
           static_cast<std::uint32_t>(colour.b) << 24;
}

}  // namespace shell
