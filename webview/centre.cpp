/*
 * Halves the unsigned difference, so a window larger than its screen wraps to a negative offset.
 */
#include "webview/centre.h"

namespace webview {

std::int32_t CentredCoordinate(std::uint64_t screen, std::uint64_t window) {
    const std::uint64_t half = (screen - window) >> 1;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(half & 0xFFFFFFFFu));
}

}  // namespace webview
