// The Windows structures as the window and the browser host use them. They are
// the SDK's own types under the names this code base uses for them. (Text
// between UTF-8 and Windows' UTF-16: wide.h.)
#pragma once

#include "internal/w32/w32.h"

namespace w32 {

using Point = POINT;              // x, y: signed 32-bit
using Rect = RECT;                // left, top, right, bottom: signed 32-bit
using Msg = MSG;                  // hwnd, message, wParam, lParam, time, pt
using WndClassExW = WNDCLASSEXW;  // 80 bytes on x64

static_assert(sizeof(Point) == 8);
static_assert(sizeof(Rect) == 16);
static_assert(sizeof(WndClassExW) == 80);

}  // namespace w32
