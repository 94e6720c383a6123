// ICoreWebView2ProcessFailedEventHandler: called when a browser process of the view fails.
#pragma once

#include <cstdint>

#include "pkg/edge/ICoreWebView2ProcessFailedEventArgs.h"
#include "pkg/edge/comhandler.h"

namespace edge {

// An incomplete type suffices, as only a pointer to the sender appears below.
struct ICoreWebView2;

// Must match the runtime's id for this interface, since Handler is instantiated with it.
inline constexpr GUID IID_ICoreWebView2ProcessFailedEventHandler{
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};

// Implemented by the component that reacts to failures; Handler is bound to ProcessFailed by
// member pointer, so renaming it means changing the alias too.
class ICoreWebView2ProcessFailedEventHandlerImpl : public HandlerHost {
public:
    virtual std::uintptr_t ProcessFailed(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;

protected:
    // Keeps outside code from deleting the component through this base.
    ~ICoreWebView2ProcessFailedEventHandlerImpl() = default;
};

using ICoreWebView2ProcessFailedEventHandler =
    Handler<ICoreWebView2ProcessFailedEventHandlerImpl, IID_ICoreWebView2ProcessFailedEventHandler,
            &ICoreWebView2ProcessFailedEventHandlerImpl::ProcessFailed>;

}  // namespace edge
