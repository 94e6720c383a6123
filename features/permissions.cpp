/*
 * Answers a view's permission requests from a table of grants that belongs to one origin.
 * AttachPermissions moves the grants into the component and registers its handler; for each
 * request the handler reads the kind and the requesting address, lets StateFor look up the state
 * and writes that back to the arguments.
 */
#include "features/permissions.h"

#include "internal/errors/ignore.h"
#include "internal/w32/owned.h"
#include "internal/w32/wide.h"
#include "pkg/edge/corewebview2.h"
#include "rules/origin.h"

namespace edge {

COREWEBVIEW2_PERMISSION_STATE PermissionGrants::StateFor(COREWEBVIEW2_PERMISSION_KIND kind,
                                                         std::string_view uri) const {
    // Compared before the table is searched, so a grant never reaches a page of another origin,
    // whatever kind it asks for.
    if (!SameOrigin(uri, origin)) {
        return COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    }
    // With camera mapped to ALLOW as the one entry, a camera request gets ALLOW, while a
    // microphone request reaches end() and gets DEFAULT, which leaves the decision to the runtime.
    const auto it = states.find(kind);
    return it == states.end() ? COREWEBVIEW2_PERMISSION_STATE_DEFAULT : it->second;
}

Permissions::Permissions(ICoreWebView2* view, PermissionGrants grants, Dispatcher dispatch)
    : Component(view, std::move(dispatch)), permissionRequested(this), grants_(std::move(grants)) {}

Permissions* AttachPermissions(ICoreWebView2* view, PermissionGrants grants, Dispatcher dispatch) {
    auto* rule = new Permissions(view, std::move(grants), std::move(dispatch));
    errors::IgnoreResult(view->vtbl->add_PermissionRequested.Call(view, &rule->permissionRequested, &rule->token_),
                         "a refused registration leaves the runtime's own answer");
    return rule;
}

void Permissions::Unregister(ICoreWebView2* view) {
    errors::IgnoreResult(view->vtbl->remove_PermissionRequested.Call(view, token_.value), "the view is going");
}

std::uintptr_t Permissions::PermissionRequested(ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
    // StateFor finds a state for this value only if the grants list it.
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    errors::IgnoreResult(args->vtbl->get_PermissionKind.Call(args, &kind), "an unread kind stays unknown");
    // An origin that cannot be read is no one's: it gets the default state.
    w32::CoTaskMemText uri;
    errors::IgnoreResult(args->vtbl->get_Uri.Call(args, uri.Put()), "an unread origin stays empty");
    const std::string requester = w32::Utf16PtrToString(uri.get());
    errors::IgnoreResult(args->vtbl->put_State.Call(args, grants_.StateFor(kind, requester)),
                         "a state that cannot be set leaves the runtime's default");
    return S_OK;
}

}  // namespace edge
