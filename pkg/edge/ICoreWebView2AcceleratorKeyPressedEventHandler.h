// ICoreWebView2AcceleratorKeyPressedEventHandler: called when an accelerator key is pressed or released in the control.
#pragma once

#include <cstdint>

#include "pkg/edge/comhandler.h"

namespace edge {

struct ICoreWebView2Controller;

// The event's arguments; the shell reads none of them.
struct ICoreWebView2AcceleratorKeyPressedEventArgs;

inline constexpr GUID IID_ICoreWebView2AcceleratorKeyPressedEventHandler{
    0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};

class ICoreWebView2AcceleratorKeyPressedEventHandlerImpl : public HandlerHost {
public:
    virtual std::uintptr_t AcceleratorKeyPressed(ICoreWebView2Controller* sender,
                                                 ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;

protected:
    ~ICoreWebView2AcceleratorKeyPressedEventHandlerImpl() = default;
};

using ICoreWebView2AcceleratorKeyPressedEventHandler =
    Handler<ICoreWebView2AcceleratorKeyPressedEventHandlerImpl, IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
            &ICoreWebView2AcceleratorKeyPressedEventHandlerImpl::AcceleratorKeyPressed>;

}  // namespace edge
