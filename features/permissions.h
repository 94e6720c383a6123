// The view's permissions: a page of the trusted origin gets the permissions
// the window granted, any other page the runtime's default. The component
// answers one view's permission requests; the main view and each pop-up
// attach one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "pkg/edge/ICoreWebView2PermissionRequestedEventHandler.h"
#include "pkg/edge/EventRegistrationToken.h"
#include "pkg/edge/component.h"

namespace edge {

struct PermissionGrants {
    // The address whose origin (scheme, host, port) is trusted with `states`.
    std::string origin;
    std::map<COREWEBVIEW2_PERMISSION_KIND, COREWEBVIEW2_PERMISSION_STATE> states;

    // The state a request of `kind` from the page at `uri` gets: the entry for
    // the kind when the page is of `origin`, otherwise
    // COREWEBVIEW2_PERMISSION_STATE_DEFAULT.
    COREWEBVIEW2_PERMISSION_STATE StateFor(COREWEBVIEW2_PERMISSION_KIND kind, std::string_view uri) const;
};

class Permissions final : public Component<ICoreWebView2PermissionRequestedEventHandlerImpl> {
public:
    std::uintptr_t PermissionRequested(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) override;

    ICoreWebView2PermissionRequestedEventHandler permissionRequested;

private:
    Permissions(ICoreWebView2* view, PermissionGrants grants, Dispatcher dispatch);
    ~Permissions() override = default;
    void Unregister(ICoreWebView2* view) override;

    PermissionGrants grants_;
    EventRegistrationToken token_{};
    friend Permissions* AttachPermissions(ICoreWebView2* view, PermissionGrants grants, Dispatcher dispatch);
};

// Registers a new component's handler on `view`; the caller holds the returned
// component's first reference (Detach gives it back).
Permissions* AttachPermissions(ICoreWebView2* view, PermissionGrants grants, Dispatcher dispatch);

}  // namespace edge
