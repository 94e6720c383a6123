/*
 * Turns sizes given at 96 DPI into window rectangles in physical pixels. Both frame builders take
 * the same path: scale to the monitor's DPI, shrink with the aspect kept, then position. They
 * differ in what is shrunk, the whole frame or the client area alone, and in whether the result is
 * centred or stays near its present corner. No state is kept between calls.
 */
#include "webview/frame.h"

#include <algorithm>

#include "webview/centre.h"

namespace webview {

namespace {

// `at` moved as little as possible so that [at, at + length) lies in [low, high).
std::int32_t KeepWithin(std::int32_t at, std::int32_t length, std::int32_t low, std::int32_t high) {
    // The outer max makes the low edge win when `length` exceeds the range, so an oversized frame
    // keeps its top-left corner in view.
    return std::max(low, std::min(at, high - length));
}

}  // namespace

std::int32_t ScaleForDpi(std::int32_t value, std::uint32_t dpi) {
    const std::int64_t scaled = static_cast<std::int64_t>(value) * dpi;
    // Division truncates towards zero, so the half takes the value's sign: 101 at 144 DPI is 151.5
    // and gives 152, -101 gives -152.
    const std::int64_t half = kBaseDpi / 2;
    return static_cast<std::int32_t>(scaled >= 0 ? (scaled + half) / kBaseDpi : (scaled - half) / kBaseDpi);
}

Extent ShrinkToFit(Extent want, Extent room) {
    want.width = std::max(want.width, 1);
    want.height = std::max(want.height, 1);
    room.width = std::max(room.width, 1);
    room.height = std::max(room.height, 1);
    if (want.width <= room.width && want.height <= room.height) {
        return want;
    }
    // Width-limited when room.w / want.w <= room.h / want.h.
    const std::int64_t ww = want.width, wh = want.height, rw = room.width, rh = room.height;
    Extent out;
    // Cross-multiplied in 64 bits to compare the ratios without rounding: 1200 by 800 into 900 by
    // 700 compares 720000 with 840000, so width limits and the result is 900 by 600.
    if (rw * wh <= rh * ww) {
        out.width = room.width;
        out.height = static_cast<std::int32_t>(wh * rw / ww);
    } else {
        out.height = room.height;
        out.width = static_cast<std::int32_t>(ww * rh / wh);
    }
    // A very flat extent can round down to 0: 1000 by 1 into 100 by 100 has height 0 before this.
    out.width = std::max(out.width, 1);
    out.height = std::max(out.height, 1);
    return out;
}

Box CentredFrame(Extent frame96, std::uint32_t dpi, Box work) {
    const Extent scaled{ScaleForDpi(frame96.width, dpi), ScaleForDpi(frame96.height, dpi)};
    const Extent size = ShrinkToFit(scaled, {work.Width(), work.Height()});
    Box b;
    b.left = work.left + CentredCoordinate(static_cast<std::uint64_t>(std::max(work.Width(), 0)),
                                           static_cast<std::uint64_t>(size.width));
    b.top = work.top + CentredCoordinate(static_cast<std::uint64_t>(std::max(work.Height(), 0)),
                                         static_cast<std::uint64_t>(size.height));
    b.right = b.left + size.width;
    b.bottom = b.top + size.height;
    return b;
}

Box ClientSizedFrame(Box current, Extent client96, std::uint32_t dpi, Margins margins, Box work) {
    const std::int32_t extraW = margins.left + margins.right;
    const std::int32_t extraH = margins.top + margins.bottom;
    const Extent scaled{ScaleForDpi(client96.width, dpi), ScaleForDpi(client96.height, dpi)};
    // The margins are already pixels at this DPI, so they are taken off the room and never scaled.
    const Extent client = ShrinkToFit(scaled, {work.Width() - extraW, work.Height() - extraH});
    const std::int32_t width = client.width + extraW;
    const std::int32_t height = client.height + extraH;
    Box b;
    b.left = KeepWithin(current.left, width, work.left, work.right);
    b.top = KeepWithin(current.top, height, work.top, work.bottom);
    b.right = b.left + width;
    b.bottom = b.top + height;
    return b;
}

bool Inside(Box inner, Box outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

}  // namespace webview
