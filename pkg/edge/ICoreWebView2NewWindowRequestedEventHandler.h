// ICoreWebView2NewWindowRequestedEventHandler: called when a page asks to open a
// new window (window.open, a link with a target).
#pragma once

#include <cstdint>

#include "pkg/edge/ICoreWebView2NewWindowRequestedEventArgs.h"
#include "pkg/edge/comhandler.h"

namespace edge {

struct ICoreWebView2;

inline constexpr GUID IID_ICoreWebView2NewWindowRequestedEventHandler{
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};

class ICoreWebView2NewWindowRequestedEventHandlerImpl : public HandlerHost {
public:
    virtual std::uintptr_t NewWindowRequested(ICoreWebView2* sender,
                                              ICoreWebView2NewWindowRequestedEventArgs* args) = 0;

protected:
    ~ICoreWebView2NewWindowRequestedEventHandlerImpl() = default;
};

using ICoreWebView2NewWindowRequestedEventHandler =
    Handler<ICoreWebView2NewWindowRequestedEventHandlerImpl, IID_ICoreWebView2NewWindowRequestedEventHandler,
            &ICoreWebView2NewWindowRequestedEventHandlerImpl::NewWindowRequested>;

}  // namespace edge
