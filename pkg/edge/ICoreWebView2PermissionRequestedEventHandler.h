// ICoreWebView2PermissionRequestedEventHandler: called when a page asks for a permission.
#pragma once

#include <cstdint>

#include "pkg/edge/ICoreWebView2PermissionRequestedEventArgs.h"
#include "pkg/edge/comhandler.h"

namespace edge {

// The sender is only named as a pointer, so the full view interface need not be included.
struct ICoreWebView2;

// Passed to Handler as the id of the interface it implements; a wrong digit would name a different
// interface.
inline constexpr GUID IID_ICoreWebView2PermissionRequestedEventHandler{
    0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};

// The component's side of the event: it overrides PermissionRequested, and Handler reaches it
// through the member pointer given in the alias below.
class ICoreWebView2PermissionRequestedEventHandlerImpl : public HandlerHost {
public:
    virtual std::uintptr_t PermissionRequested(ICoreWebView2* sender,
                                               ICoreWebView2PermissionRequestedEventArgs* args) = 0;

protected:
    // Not public, so a host cannot be destroyed through a pointer to this base.
    ~ICoreWebView2PermissionRequestedEventHandlerImpl() = default;
};

using ICoreWebView2PermissionRequestedEventHandler =
    Handler<ICoreWebView2PermissionRequestedEventHandlerImpl, IID_ICoreWebView2PermissionRequestedEventHandler,
            &ICoreWebView2PermissionRequestedEventHandlerImpl::PermissionRequested>;

}  // namespace edge
