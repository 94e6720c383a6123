#include "webview/popupplace.h"

#include <algorithm>

namespace webview {

namespace {

// A requested length in pixels: the default for none, and never more than
// fits a 32-bit coordinate.
std::int64_t Requested(bool given, std::uint32_t value, std::int32_t fallback) {
    return (given && value > 0) ? std::min<std::int64_t>(value, INT32_MAX / 4) : fallback;
}

}  // namespace

Box PlacePopup(const PopupFeatures& features, const Margins& frame, const Box& workArea, const Box& mainWindow,
               int cascade) {
    const std::int64_t workWidth = std::max<std::int64_t>(0, std::int64_t{workArea.right} - workArea.left);
    const std::int64_t workHeight = std::max<std::int64_t>(0, std::int64_t{workArea.bottom} - workArea.top);

    std::int64_t width = Requested(features.hasSize, features.width, kPopupClientWidth) + frame.left + frame.right;
    std::int64_t height = Requested(features.hasSize, features.height, kPopupClientHeight) + frame.top + frame.bottom;
    width = std::min(width, workWidth);
    height = std::min(height, workHeight);

    std::int64_t x = 0;
    std::int64_t y = 0;
    if (features.hasPosition) {
        x = std::min<std::int64_t>(features.left, INT32_MAX / 4);
        y = std::min<std::int64_t>(features.top, INT32_MAX / 4);
    } else {
        const std::int64_t offset = std::int64_t{kPopupCascadeStep} * (std::max(cascade, 0) % 16 + 1);
        x = std::int64_t{mainWindow.left} + offset;
        y = std::int64_t{mainWindow.top} + offset;
    }
    x = std::clamp<std::int64_t>(x, workArea.left, workArea.left + workWidth - width);
    y = std::clamp<std::int64_t>(y, workArea.top, workArea.top + workHeight - height);

    return Box{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(x + width),
               static_cast<std::int32_t>(y + height)};
}

}  // namespace webview
