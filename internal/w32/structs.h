// The Windows structures as the window and the browser host use them. They are
// the SDK's own types under the names this code base uses for them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/errors/errors.h"
#include "internal/w32/w32.h"

namespace w32 {

using Point = POINT;              // X, Y: signed 32-bit
using Rect = RECT;                // Left, Top, Right, Bottom: signed 32-bit
using Msg = MSG;                  // hwnd, message, wParam, lParam, time, pt, lPrivate
using WndClassExW = WNDCLASSEXW;  // 80 bytes on x64

static_assert(sizeof(Point) == 8);
static_assert(sizeof(Rect) == 16);
static_assert(sizeof(WndClassExW) == 80);

// Zero-terminated UTF-16 from Windows or the browser control, as UTF-8.
std::string Utf16PtrToString(const wchar_t* p);

// UTF-8 as zero-terminated UTF-16 for Windows; text holding a NUL is an error.
errors::Result<std::wstring> ToWide(std::string_view text);

// Logged when a text cannot be handed to Windows: what it was for, and why.
inline constexpr char kTextRefusedFormat[] = "Refused the %s: %s";

// The shell's one rule for text bound for Windows or the browser control: a
// text holding a NUL would be cut short at it, so it is refused here, with one
// log line naming `what` it was for, and the caller gets nothing to pass on.
// The logger's own sinks use ToWide instead: they cannot log about themselves.
std::optional<std::wstring> WideArg(std::string_view text, const char* what);

}  // namespace w32
