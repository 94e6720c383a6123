// ICoreWebView2WindowCloseRequestedEventHandler: called when a page asks to close its window (window.close).
#pragma once

#include <cstdint>

#include "pkg/edge/comhandler.h"

namespace edge {

struct ICoreWebView2;

inline constexpr GUID IID_ICoreWebView2WindowCloseRequestedEventHandler{
    0x5c19e9e0, 0x092f, 0x486b, {0xaf, 0xfa, 0xca, 0x82, 0x31, 0x91, 0x30, 0x39}};

class ICoreWebView2WindowCloseRequestedEventHandlerImpl : public HandlerHost {
public:
    // `args`: none, the runtime passes null.
    virtual std::uintptr_t WindowCloseRequested(ICoreWebView2* sender, ::IUnknown* args) = 0;

protected:
    ~ICoreWebView2WindowCloseRequestedEventHandlerImpl() = default;
};

using ICoreWebView2WindowCloseRequestedEventHandler =
    Handler<ICoreWebView2WindowCloseRequestedEventHandlerImpl, IID_ICoreWebView2WindowCloseRequestedEventHandler,
            &ICoreWebView2WindowCloseRequestedEventHandlerImpl::WindowCloseRequested>;

}  // namespace edge
