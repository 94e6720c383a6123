#include "internal/w32/runend.h"

namespace w32 {

namespace {

HWND runWindow = nullptr;

}  // namespace

void SetRunWindow(HWND window) { runWindow = window; }

void EndRun(int code) {
    if (runWindow != nullptr && w32::IsWindow(runWindow) &&
        w32::PostMessageW(runWindow, kEndRunMessage, static_cast<WPARAM>(code), 0)) {
        return;
    }
    w32::PostQuitMessage(code);
}

}  // namespace w32
