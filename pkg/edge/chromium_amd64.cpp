// Resize for x64, where a RECT passed by value travels as the address of a copy.
#include "internal/w32/structs.h"
#include "pkg/edge/chromium.h"

namespace edge {

void Chromium::Resize() {
    if (controller == nullptr) {
        return;
    }
    w32::Rect bounds{};
    w32::GetClientRect(hwnd, &bounds);
    controller->vtbl->put_Bounds.Call(controller, &bounds);
}

}  // namespace edge
