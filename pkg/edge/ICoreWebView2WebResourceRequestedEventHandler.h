// ICoreWebView2WebResourceRequestedEventHandler: called when a page requests a web resource that a filter matches.
#pragma once

#include <cstdint>

#include "pkg/edge/ICoreWebView2WebResourceRequestedEventArgs.h"
#include "pkg/edge/comhandler.h"

namespace edge {

// Declared only, as the callback below takes the view by pointer and needs nothing of its layout.
struct ICoreWebView2;

inline constexpr GUID IID_ICoreWebView2WebResourceRequestedEventHandler{
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};

// A host derives from this and overrides the callback; the Handler alias below ties the class, its
// IID and that method into the COM object given to the runtime.
class ICoreWebView2WebResourceRequestedEventHandlerImpl : public HandlerHost {
public:
    virtual std::uintptr_t WebResourceRequested(ICoreWebView2* sender,
                                                ICoreWebView2WebResourceRequestedEventArgs* args) = 0;

protected:
    // Protected and non-virtual, so a host cannot be deleted through this interface.
    ~ICoreWebView2WebResourceRequestedEventHandlerImpl() = default;
};

using ICoreWebView2WebResourceRequestedEventHandler =
    Handler<ICoreWebView2WebResourceRequestedEventHandlerImpl, IID_ICoreWebView2WebResourceRequestedEventHandler,
            &ICoreWebView2WebResourceRequestedEventHandlerImpl::WebResourceRequested>;

}  // namespace edge
