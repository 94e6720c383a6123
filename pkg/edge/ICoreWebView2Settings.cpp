/*
 * Switches a view's default context menus and developer tools through its settings table, turning
 * a null settings pointer into an error before the table would be read.
 */
#include "pkg/edge/ICoreWebView2Settings.h"

namespace edge {

errors::Status PutAreDefaultContextMenusEnabled(ICoreWebView2Settings* settings, bool enabled) {
    if (settings == nullptr) {
        return NullPointerError();
    }
    return CheckCall(settings->vtbl->put_AreDefaultContextMenusEnabled.Call(settings, enabled));
}

errors::Status PutAreDevToolsEnabled(ICoreWebView2Settings* settings, bool enabled) {
    if (settings == nullptr) {
        return NullPointerError();
    }
    return CheckCall(settings->vtbl->put_AreDevToolsEnabled.Call(settings, enabled));
}

}  // namespace edge
