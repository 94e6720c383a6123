/*
 * Sets the control's background through a newer interface, which the controller is asked for on
 * each call and which a local ComRef holds until the function returns.
 */
#include "pkg/edge/ICoreWebView2Controller2.h"

#include "internal/w32/owned.h"

namespace edge {

errors::Status PutDefaultBackgroundColor(ICoreWebView2Controller* controller, std::uint32_t packed) {
    if (controller == nullptr) {
        return NullPointerError();
    }
    w32::ComRef<ICoreWebView2Controller2> controller2;
    const CallResult asked =
        controller->vtbl->QueryInterface.Call(controller, &IID_ICoreWebView2Controller2, controller2.Put());
    if (auto err = CheckCall(asked)) {
        return err;
    }
    // Covers a query that reports success yet leaves the pointer null, which the call below would
    // dereference.
    if (!controller2) {
        return NullPointerError();
    }
    return CheckCall(controller2->vtbl->put_DefaultBackgroundColor.Call(controller2.get(), packed));
}

}  // namespace edge
