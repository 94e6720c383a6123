#include "internal/w32/runend.h"

namespace w32 {

namespace {

HWND runWindow = nullptr;

}  // namespace

UINT EndRunMessage() {
    // 0 only when the system's atom table is full: then no message is the end,
    // and EndRun posts the quit message itself.
    static const UINT message = w32::RegisterWindowMessageW(L"Loomstead.EndRun");
    return message;
}

void SetRunWindow(HWND window) { runWindow = window; }

void EndRun(int code) {
    const UINT message = EndRunMessage();
    if (message != 0 && runWindow != nullptr && w32::IsWindow(runWindow) &&
        w32::PostMessageW(runWindow, message, static_cast<WPARAM>(code), 0)) {
        return;
    }
    w32::PostQuitMessage(code);
}

}  // namespace w32
