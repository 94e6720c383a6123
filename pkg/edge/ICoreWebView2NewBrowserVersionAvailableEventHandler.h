// ICoreWebView2NewBrowserVersionAvailableEventHandler: called when a newer
// WebView2 Runtime has been installed while the shell runs
// (ICoreWebView2Environment::add_NewBrowserVersionAvailable, slot 6). The
// running environment keeps its version until every object of it is released.
#pragma once

#include <cstdint>

#include "pkg/edge/comhandler.h"

namespace edge {

struct ICoreWebView2Environment;

inline constexpr GUID IID_ICoreWebView2NewBrowserVersionAvailableEventHandler{
    0xf9a2976e, 0xd34e, 0x44fc, {0xad, 0xee, 0x81, 0xb6, 0xb5, 0x7c, 0xa9, 0x14}};

class ICoreWebView2NewBrowserVersionAvailableEventHandlerImpl : public HandlerHost {
public:
    // `args`: none, the runtime passes null.
    virtual std::uintptr_t NewBrowserVersionAvailable(ICoreWebView2Environment* sender, ::IUnknown* args) = 0;

protected:
    ~ICoreWebView2NewBrowserVersionAvailableEventHandlerImpl() = default;
};

using ICoreWebView2NewBrowserVersionAvailableEventHandler =
    Handler<ICoreWebView2NewBrowserVersionAvailableEventHandlerImpl,
            IID_ICoreWebView2NewBrowserVersionAvailableEventHandler,
            &ICoreWebView2NewBrowserVersionAvailableEventHandlerImpl::NewBrowserVersionAvailable>;

}  // namespace edge
