// ICoreWebView2NavigationStartingEventHandler: called when a navigation of
// the view's top-level document begins (add_NavigationStarting, slot 7), or
// one of a frame inside it (add_FrameNavigationStarting, slot 17: the same
// interface, with a host operation of its own so that one component can
// handle both).
#pragma once

#include <cstdint>

#include "pkg/edge/ICoreWebView2NavigationStartingEventArgs.h"
#include "pkg/edge/comhandler.h"

namespace edge {

struct ICoreWebView2;

inline constexpr GUID IID_ICoreWebView2NavigationStartingEventHandler{
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};

class ICoreWebView2NavigationStartingEventHandlerImpl : public HandlerHost {
public:
    virtual std::uintptr_t NavigationStarting(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;

protected:
    ~ICoreWebView2NavigationStartingEventHandlerImpl() = default;
};

using ICoreWebView2NavigationStartingEventHandler =
    Handler<ICoreWebView2NavigationStartingEventHandlerImpl, IID_ICoreWebView2NavigationStartingEventHandler,
            &ICoreWebView2NavigationStartingEventHandlerImpl::NavigationStarting>;

class ICoreWebView2FrameNavigationStartingEventHandlerImpl : public HandlerHost {
public:
    virtual std::uintptr_t FrameNavigationStarting(ICoreWebView2* sender,
                                                   ICoreWebView2NavigationStartingEventArgs* args) = 0;

protected:
    ~ICoreWebView2FrameNavigationStartingEventHandlerImpl() = default;
};

using ICoreWebView2FrameNavigationStartingEventHandler =
    Handler<ICoreWebView2FrameNavigationStartingEventHandlerImpl, IID_ICoreWebView2NavigationStartingEventHandler,
            &ICoreWebView2FrameNavigationStartingEventHandlerImpl::FrameNavigationStarting>;

}  // namespace edge
