// Where the window goes and how big it is, in physical pixels: the 96-DPI
// sizes scaled to a monitor's DPI, fitted and centred in its work area. Kept
// apart from Win32 so that it is tested natively; webview.cpp and placement.cpp call it.
#pragma once

#include <cstdint>

namespace webview {

inline constexpr std::uint32_t kBaseDpi = 96;  // the DPI at which the shell's sizes are given

// A rectangle as Windows gives one: right and bottom are one past the last pixel.
struct Box {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    bool operator==(const Box&) const = default;
};

struct Extent {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const Extent&) const = default;
};

// What the frame adds on each side of the client area (AdjustWindowRectEx of
// an empty client rectangle, signs turned positive).
struct Margins {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// value * dpi / 96, rounded to the nearest pixel (as MulDiv rounds).
std::int32_t ScaleForDpi(std::int32_t value, std::uint32_t dpi);

// `want` itself when it fits in `room`; otherwise the largest extent of the
// same aspect (rounded down) that does. Never below 1 by 1.
Extent ShrinkToFit(Extent want, Extent room);

// The outer frame at creation: `frame96` scaled to `dpi`, shrunk to fit the
// work area if it must, and centred in it.
Box CentredFrame(Extent frame96, std::uint32_t dpi, Box work);

// The outer frame whose client area is `client96` scaled to `dpi`, given the
// frame's margins at that DPI. The top-left corner of `current` is kept
// unless the frame would then reach past the work area; a frame too large for
// the work area has its client area shrunk, keeping the aspect, until it fits.
// The result always lies inside the work area when the margins fit in it.
Box ClientSizedFrame(Box current, Extent client96, std::uint32_t dpi, Margins margins, Box work);

// `inner` lies entirely inside `outer`.
bool Inside(Box inner, Box outer);

}  // namespace webview
