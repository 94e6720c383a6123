// Resize for x64, where a RECT passed by value travels as the address of a copy.
#include "internal/errors/ignore.h"
#include "internal/w32/structs.h"
#include "pkg/edge/chromium.h"

namespace edge {

void Chromium::Resize() {
    if (controller == nullptr || closed) {
        return;
    }
    w32::Rect bounds{};
    w32::GetClientRect(hwnd, &bounds);
    errors::IgnoreResult(controller->vtbl->put_Bounds.Call(controller.get(), &bounds),
                         "the control keeps its last size until the next resize");
}

}  // namespace edge
