// Where a pop-up window goes: the size and position a page asked for, or a
// default size cascaded from the main window, fitted into the work area.
// Portable, so that native tests check it.
#pragma once

#include <cstdint>

#include "rules/newwindowrule.h"
#include "webview/frame.h"

namespace webview {

// The client size of a pop-up whose page named no size.
inline constexpr std::int32_t kPopupClientWidth = 900;
inline constexpr std::int32_t kPopupClientHeight = 700;
// How far each pop-up without a position sits below and right of the one before.
inline constexpr std::int32_t kPopupCascadeStep = 32;

// The smallest client size a pop-up gets when its page names one, in CSS
// pixels (scaled for DPI like the rest of the request): below it a page could
// open a window of a few pixels, a frame with nothing the user can see.
inline constexpr std::uint32_t kPopupMinClientWidth = 200;
inline constexpr std::uint32_t kPopupMinClientHeight = 150;

// A length the page asked for, raised to `minimum`; 0 (no length named) stays
// 0, so that the default size applies to it.
std::uint32_t AtLeastUsable(std::uint32_t requested, std::uint32_t minimum);

// The page's window features, as the host read them from the request.
using edge::PopupFeatures;

// The pop-up's window rectangle on a monitor of `dpi`. The features, the
// default client size and the cascade step are pixels at 96 DPI (the page's
// CSS pixels), scaled to `dpi`; `frame` is the frame's margins at `dpi`.
// `cascade` counts the pop-ups already open (the first one sits one step from
// the main window). The result lies inside `workArea`, shrunk to it when it
// is larger.
Box PlacePopup(const PopupFeatures& features, const Margins& frame, const Box& workArea, const Box& mainWindow,
               int cascade, std::uint32_t dpi = kBaseDpi);

}  // namespace webview
