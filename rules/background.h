// The colour behind the page until it paints, after the system's app mode:
// the window's client area before the control covers it (and on the
// missing-runtime path), the control's default background, and the offline
// page's. Dark matches the dark title bar; light is white, as the control's
// own default. Portable: tested natively.
#pragma once

#include <cstdint>
#include <string>

namespace shell {

struct Colour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    bool operator==(const Colour&) const = default;
};

inline constexpr Colour kLightBackground{0xff, 0xff, 0xff};
inline constexpr Colour kDarkBackground{0x20, 0x20, 0x20};

inline constexpr Colour BackgroundFor(bool dark) { return dark ? kDarkBackground : kLightBackground; }

// The name of the variable the WebView2 Runtime takes its controllers'
// first default background from, read when the environment is created.
inline constexpr char kBackgroundVariable[] = "WEBVIEW2_DEFAULT_BACKGROUND_COLOR";

// The variable's value for `colour`: eight hexadecimal digits AARRGGBB with
// an opaque alpha (fewer digits would mean a transparent colour).
std::string BackgroundVariableValue(Colour colour);

// COREWEBVIEW2_COLOR (A, R, G, B bytes in that order, opaque) as the one
// 32-bit word put_DefaultBackgroundColor receives it in by value: A in the
// lowest byte.
std::uint32_t PackedControlColour(Colour colour);

// The Windows COLORREF (0x00BBGGRR) of `colour`, for the window's brush.
constexpr std::uint32_t ColourRef(Colour colour) {
    return static_cast<std::uint32_t>(colour.r) | static_cast<std::uint32_t>(colour.g) << 8 |
           static_cast<std::uint32_t>(colour.b) << 16;
}

}  // namespace shell
