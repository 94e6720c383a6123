// ICoreWebView2DownloadStartingEventHandler: called when a navigation of the
// view becomes a download (ICoreWebView2_4::add_DownloadStarting, slot 75).
#pragma once

#include <cstdint>

#include "pkg/edge/ICoreWebView2DownloadStartingEventArgs.h"
#include "pkg/edge/comhandler.h"

namespace edge {

// Declared only by name, which is enough because the sender is just passed along as a pointer
// here.
struct ICoreWebView2;

// Handler takes this id as a template argument, so it has to equal the one the runtime uses for
// the interface.
inline constexpr GUID IID_ICoreWebView2DownloadStartingEventHandler{
    0xefedc989, 0xc396, 0x41ca, {0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24}};

// A component derives from this to receive the event; Handler is given DownloadStarting as a
// member pointer, so both signatures must change together.
class ICoreWebView2DownloadStartingEventHandlerImpl : public HandlerHost {
public:
    virtual std::uintptr_t DownloadStarting(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) = 0;

protected:
    // Protected, so outside code cannot delete a host through this interface.
    ~ICoreWebView2DownloadStartingEventHandlerImpl() = default;
};

using ICoreWebView2DownloadStartingEventHandler =
    Handler<ICoreWebView2DownloadStartingEventHandlerImpl, IID_ICoreWebView2DownloadStartingEventHandler,
            &ICoreWebView2DownloadStartingEventHandlerImpl::DownloadStarting>;

}  // namespace edge
