// ICoreWebView2ContentLoadingEventHandler: called when a new document of the
// view's top level starts loading (add_ContentLoading, slot 9).
#pragma once

#include <cstdint>

#include "pkg/edge/ICoreWebView2ContentLoadingEventArgs.h"
#include "pkg/edge/comhandler.h"

namespace edge {

// Only a pointer to the view is passed here, so this declaration is enough without the view's full
// table.
struct ICoreWebView2;

inline constexpr GUID IID_ICoreWebView2ContentLoadingEventHandler{
    0x364471e7, 0xf2be, 0x4910, {0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b}};

// A host derives from this class and overrides ContentLoading; the alias below binds that method
// and the interface ID into the COM-facing handler type.
class ICoreWebView2ContentLoadingEventHandlerImpl : public HandlerHost {
public:
    virtual std::uintptr_t ContentLoading(ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) = 0;

protected:
    // Protected, so code that holds only this interface cannot delete the host through it.
    ~ICoreWebView2ContentLoadingEventHandlerImpl() = default;
};

using ICoreWebView2ContentLoadingEventHandler =
    Handler<ICoreWebView2ContentLoadingEventHandlerImpl, IID_ICoreWebView2ContentLoadingEventHandler,
            &ICoreWebView2ContentLoadingEventHandlerImpl::ContentLoading>;

}  // namespace edge
