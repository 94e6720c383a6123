// The window class of the shell's top-level windows (the main window and its
// pop-ups); called by webview.cpp and popup.cpp when they register theirs.
#pragma once

#include <cstdint>

#include "internal/w32/w32.h"

namespace webview {

// Registers `className` with `proc`: the executable's icon group `icon` at the
// system's large and small icon sizes, the arrow cursor, and the window colour
// as background, so the client area looks alive before the control covers it.
// The result is not examined: a class that cannot be registered shows up as a
// window that cannot be made.
void RegisterShellWindowClass(HINSTANCE instance, const wchar_t* className, WNDPROC proc, std::uint64_t icon);

}  // namespace webview
