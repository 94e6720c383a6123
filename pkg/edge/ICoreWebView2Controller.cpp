/*
 * Wraps three controller slots as functions returning errors::Status: a null controller is
 * answered before its table is read, and what the runtime returns goes through CheckCall.
 */
#include "pkg/edge/ICoreWebView2Controller.h"

namespace edge {

errors::Status NotifyParentWindowPositionChanged(ICoreWebView2Controller* controller) {
    if (controller == nullptr) {
        return NullPointerError();
    }
    return CheckCall(controller->vtbl->NotifyParentWindowPositionChanged.Call(controller));
}

errors::Status MoveFocus(ICoreWebView2Controller* controller, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    if (controller == nullptr) {
        return NullPointerError();
    }
    return CheckCall(controller->vtbl->MoveFocus.Call(controller, reason));
}

errors::Status AddAcceleratorKeyPressed(ICoreWebView2Controller* controller,
                                        ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                        EventRegistrationToken* token) {
    // The token is checked as well because the runtime writes the registration through it; the
    // handler is passed on as given.
    if (controller == nullptr || token == nullptr) {
        return NullPointerError();
    }
    return CheckCall(controller->vtbl->add_AcceleratorKeyPressed.Call(controller, handler, token));
}

}  // namespace edge
