// The saved window placement as text, and the rule for using it again: kept
// apart from Win32 so that it is tested natively. placement.cpp calls it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "webview/frame.h"

namespace webview {

// Where the window was when it closed. `normal` is the restored (not
// maximised, not minimised) frame in screen coordinates, in the physical
// pixels of the DPI the window had then (`dpi`).
struct SavedPlacement {
    Box normal;
    bool maximised = false;
    std::uint32_t dpi = kBaseDpi;
    bool operator==(const SavedPlacement&) const = default;
};

// "1,<left>,<top>,<right>,<bottom>,<maximised 0|1>,<dpi>": one line of ASCII.
std::string FormatPlacement(const SavedPlacement& p);

// The placement in `text`, or nothing unless the text is exactly what
// FormatPlacement writes for a sane placement: version 1, decimal numbers
// without signs other than '-' and without leading zeros, a frame of at least
// one pixel and at most kMaxFrameSide on each side, coordinates within
// kMaxCoordinate, maximised 0 or 1, and a DPI from kMinDpi to kMaxDpi.
std::optional<SavedPlacement> ParsePlacement(std::string_view text);

inline constexpr std::int32_t kMaxCoordinate = 1000000;
inline constexpr std::int32_t kMaxFrameSide = 100000;
inline constexpr std::uint32_t kMinDpi = 48;
inline constexpr std::uint32_t kMaxDpi = 960;

// The strip a user grabs to move the window: its top `captionHeight` pixels.
Box TitleBar(Box frame, std::int32_t captionHeight);

// The smallest saved frame used again, in pixels at 96 DPI: a window of a
// title bar and no client area, once saved, would otherwise come back at
// every start.
inline constexpr Extent kMinUsableFrame96{480, 320};

// What a saved frame must at least measure, and what replaces a smaller one.
struct UsableSize {
    Extent minTrack;      // the system's minimum tracking size at the saved DPI (SM_CXMINTRACK, SM_CYMINTRACK)
    Extent defaultFrame;  // the frame of a first start at the monitor's DPI now, frame included
};

// True when the saved frame is at least `minTrack` and kMinUsableFrame96
// scaled to the saved DPI, on each side.
bool IsUsableSize(const SavedPlacement& p, Extent minTrack);

// The frame to restore on a monitor with work area `work` and DPI `dpi`, or
// nothing when the saved title bar (at the saved DPI) does not lie inside that
// work area. A DPI other than the saved one scales the frame's size by
// dpi / saved dpi, keeping the top-left corner (the place the user chose, as
// Windows moves a window between monitors of different DPI); a frame then
// larger than the work area is shrunk to it, keeping the aspect, and moved
// just enough to lie inside. A saved frame that is not usable (IsUsableSize)
// is replaced by `size.defaultFrame` at the saved top-left corner: the place
// is still the user's, the size never was; it is fitted into the work area
// the same way.
std::optional<Box> RestoredFrame(const SavedPlacement& p, std::int32_t captionHeight, Box work, std::uint32_t dpi,
                                 const UsableSize& size);

}  // namespace webview
