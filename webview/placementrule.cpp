/*
 * Converts a saved window placement to and from its text, and decides which frame to reopen from
 * it. ParsePlacement bounds each field, and the later arithmetic relies on those bounds.
 * RestoredFrame first tests the saved title bar against the work area, then picks either the saved
 * size rescaled or the default frame. Both choices go through PlacedInside, which does the
 * fitting.
 */
#include "webview/placementrule.h"

#include "internal/log/format.h"

#include <algorithm>
#include <vector>

namespace webview {

namespace {

// A decimal number as FormatPlacement writes it: '-'? then digits, no
// leading zero unless the number is 0, at most seven digits.
std::optional<std::int32_t> ParseNumber(std::string_view s) {
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    // Seven digits keep the value under 10000000, so the loop below cannot overflow. Refusing "-0"
    // and leading zeros leaves one spelling for each number.
    if (s.empty() || s.size() > 7 || (s.size() > 1 && s.front() == '0') || (negative && s == "0")) {
        return std::nullopt;
    }
    std::int32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

// Empty parts are kept, so a doubled or trailing comma still counts and the caller refuses the
// text. The parts are views into `s` and must not outlive it.
std::vector<std::string_view> SplitCommas(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = s.find(',', start);
        if (comma == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, comma - start));
        start = comma + 1;
    }
}

}  // namespace

std::string FormatPlacement(const SavedPlacement& p) {
    // The longest text is 62 characters: 2 for the version, 48 for four coordinates of 11 with
    // their commas, 2 for the flag and 10 for the DPI.
    char buf[96];
    logger::FormatTo(buf, sizeof buf, "1,%d,%d,%d,%d,%d,%u", static_cast<int>(p.normal.left),
                     static_cast<int>(p.normal.top), static_cast<int>(p.normal.right), static_cast<int>(p.normal.bottom),
                     p.maximised ? 1 : 0, static_cast<unsigned>(p.dpi));
    return buf;
}

std::optional<SavedPlacement> ParsePlacement(std::string_view text) {
    const std::vector<std::string_view> parts = SplitCommas(text);
    if (parts.size() != 7 || parts[0] != "1") {
        return std::nullopt;
    }
    std::int32_t v[6] = {};
    for (std::size_t i = 0; i < 6; ++i) {
        const auto n = ParseNumber(parts[i + 1]);
        if (!n) {
            return std::nullopt;
        }
        v[i] = *n;
    }
    SavedPlacement p;
    p.normal = Box{v[0], v[1], v[2], v[3]};
    // Negative coordinates are valid: a monitor left of or above the primary one has them.
    for (std::int32_t c : {v[0], v[1], v[2], v[3]}) {
        if (c < -kMaxCoordinate || c > kMaxCoordinate) {
            return std::nullopt;
        }
    }
    if (p.normal.Width() < 1 || p.normal.Height() < 1 || p.normal.Width() > kMaxFrameSide ||
        p.normal.Height() > kMaxFrameSide) {
        return std::nullopt;
    }
    if (v[4] != 0 && v[4] != 1) {
        return std::nullopt;
    }
    p.maximised = v[4] == 1;
    // This also rules out a DPI of 0, by which ScaledFrame divides.
    if (v[5] < static_cast<std::int32_t>(kMinDpi) || v[5] > static_cast<std::int32_t>(kMaxDpi)) {
        return std::nullopt;
    }
    p.dpi = static_cast<std::uint32_t>(v[5]);
    return p;
}

Box TitleBar(Box frame, std::int32_t captionHeight) {
    // The strip ends at the frame's bottom when the caption is taller than the frame.
    return Box{frame.left, frame.top, frame.right, frame.top + std::min(captionHeight, frame.Height())};
}

namespace {

// A frame of `want` with its top-left corner at (left, top) when it fits there,
// shrunk to the work area and moved just enough to lie inside it otherwise.
Box PlacedInside(std::int32_t left, std::int32_t top, Extent want, Box work) {
    const Extent size = ShrinkToFit(want, {work.Width(), work.Height()});
    Box b;
    // After the shrink, the size fits any work area of at least one pixel a side, so the clamp has
    // room and moves the frame only if it would overhang.
    b.left = std::max(work.left, std::min(left, work.right - size.width));
    b.top = std::max(work.top, std::min(top, work.bottom - size.height));
    b.right = b.left + size.width;
    b.bottom = b.top + size.height;
    return b;
}

// The saved frame at the DPI now: its size scaled by dpi / saved dpi, its
// top-left corner kept, placed inside the work area.
Box ScaledFrame(const SavedPlacement& p, Box work, std::uint32_t dpi) {
    auto scale = [&](std::int32_t v) {
        // Adding half the divisor rounds to nearest, which is right only for the positive sizes
        // ParsePlacement lets through: 801 saved at 96 DPI becomes 1202 at 144.
        return static_cast<std::int32_t>((static_cast<std::int64_t>(v) * dpi + p.dpi / 2) / p.dpi);
    };
    return PlacedInside(p.normal.left, p.normal.top, {scale(p.normal.Width()), scale(p.normal.Height())}, work);
}

}  // namespace

bool IsUsableSize(const SavedPlacement& p, Extent minTrack) {
    // Both minimums are in pixels of the saved DPI, like the frame itself, so this test comes
    // before any rescaling. At 144 DPI the fixed minimum is 720 by 480.
    const std::int32_t minWidth = std::max(minTrack.width, ScaleForDpi(kMinUsableFrame96.width, p.dpi));
    const std::int32_t minHeight = std::max(minTrack.height, ScaleForDpi(kMinUsableFrame96.height, p.dpi));
    return p.normal.Width() >= minWidth && p.normal.Height() >= minHeight;
}

std::optional<Box> RestoredFrame(const SavedPlacement& p, std::int32_t captionHeight, Box work, std::uint32_t dpi,
                                 const UsableSize& size) {
    // Tested on the frame as saved, before fitting could pull it back in. The whole strip must be
    // inside, so a frame one pixel past the left or right edge is dropped, while one overhanging
    // only at the bottom is kept and fitted.
    if (!Inside(TitleBar(p.normal, captionHeight), work)) {
        return std::nullopt;
    }
    if (IsUsableSize(p, size.minTrack)) {
        return ScaledFrame(p, work, dpi);
    }
    // The default frame is already in pixels of the present DPI, so it skips ScaledFrame.
    return PlacedInside(p.normal.left, p.normal.top, size.defaultFrame, work);
}

}  // namespace webview
