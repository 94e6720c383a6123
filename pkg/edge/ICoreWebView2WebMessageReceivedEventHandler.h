// ICoreWebView2WebMessageReceivedEventHandler: called when a page posted a web message.
#pragma once

#include <cstdint>

#include "pkg/edge/ICoreWebView2WebMessageReceivedEventArgs.h"
#include "pkg/edge/comhandler.h"

namespace edge {

// Named only, since the sender crosses this header as a pointer.
struct ICoreWebView2;

// Handler carries this id as a template argument; it has to stay equal to the runtime's id for the
// interface.
inline constexpr GUID IID_ICoreWebView2WebMessageReceivedEventHandler{
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};

// A component derives from this to receive posted messages; the alias below binds Handler to
// MessageReceived, so its signature cannot change on one side alone.
class ICoreWebView2WebMessageReceivedEventHandlerImpl : public HandlerHost {
public:
    virtual std::uintptr_t MessageReceived(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;

protected:
    // Protected, which stops callers from deleting the component through this base.
    ~ICoreWebView2WebMessageReceivedEventHandlerImpl() = default;
};

using ICoreWebView2WebMessageReceivedEventHandler =
    Handler<ICoreWebView2WebMessageReceivedEventHandlerImpl, IID_ICoreWebView2WebMessageReceivedEventHandler,
            &ICoreWebView2WebMessageReceivedEventHandlerImpl::MessageReceived>;

}  // namespace edge
