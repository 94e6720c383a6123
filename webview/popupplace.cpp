/*
 * Computes a pop-up's outer rectangle in 64-bit arithmetic, narrowing to 32 bits at the end. Size
 * is settled before position, because the clamp needs the final width and height. PlacePopup does
 * not apply AtLeastUsable, so a minimum holds only for features raised beforehand.
 */
#include "webview/popupplace.h"

#include <algorithm>

namespace webview {

namespace {

// A length at 96 DPI in pixels at `dpi`, rounded to the nearest as
// ScaleForDpi rounds, and never more than fits a 32-bit coordinate.
std::int64_t Scaled(std::int64_t value, std::uint32_t dpi) {
    // Capping before the multiplication keeps the product with any 32-bit `dpi` inside 64 bits.
    const std::int64_t limited = std::min<std::int64_t>(value, INT32_MAX / 4);
    return std::min<std::int64_t>((limited * dpi + kBaseDpi / 2) / kBaseDpi, INT32_MAX / 4);
}

// A requested length in pixels at `dpi`: the default for none.
std::int64_t Requested(bool given, std::uint32_t value, std::int32_t fallback, std::uint32_t dpi) {
    // Width and height fall back separately: 500 by 0 becomes 500 by 700.
    return Scaled((given && value > 0) ? std::int64_t{value} : std::int64_t{fallback}, dpi);
}

}  // namespace

std::uint32_t AtLeastUsable(std::uint32_t requested, std::uint32_t minimum) {
    return requested == 0 ? 0 : std::max(requested, minimum);
}

Box PlacePopup(const PopupFeatures& features, const Margins& frame, const Box& workArea, const Box& mainWindow,
               int cascade, std::uint32_t dpi) {
    if (dpi == 0) {
        dpi = kBaseDpi;
    }
    const std::int64_t workWidth = std::max<std::int64_t>(0, std::int64_t{workArea.right} - workArea.left);
    const std::int64_t workHeight = std::max<std::int64_t>(0, std::int64_t{workArea.bottom} - workArea.top);

    std::int64_t width = Requested(features.hasSize, features.width, kPopupClientWidth, dpi) + frame.left + frame.right;
    std::int64_t height =
        Requested(features.hasSize, features.height, kPopupClientHeight, dpi) + frame.top + frame.bottom;
    // Without this cut the upper bound of the clamp below could fall under its lower one, which
    // std::clamp forbids.
    width = std::min(width, workWidth);
    height = std::min(height, workHeight);

    std::int64_t x = 0;
    std::int64_t y = 0;
    if (features.hasPosition) {
        x = Scaled(features.left, dpi);
        y = Scaled(features.top, dpi);
    } else {
        // The cascade wraps after 16 steps: at 96 DPI, counts 0, 15 and 16 give offsets 32, 512
        // and 32.
        const std::int64_t offset = Scaled(kPopupCascadeStep, dpi) * (std::max(cascade, 0) % 16 + 1);
        x = std::int64_t{mainWindow.left} + offset;
        y = std::int64_t{mainWindow.top} + offset;
    }
    x = std::clamp<std::int64_t>(x, workArea.left, workArea.left + workWidth - width);
    y = std::clamp<std::int64_t>(y, workArea.top, workArea.top + workHeight - height);

    return Box{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(x + width),
               static_cast<std::int32_t>(y + height)};
}

}  // namespace webview
