// ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler: called
// once a script given to AddScriptToExecuteOnDocumentCreated (slot 27) is in
// place. Only from then on does a new document run it.
#pragma once

#include <cstdint>

#include "pkg/edge/comhandler.h"

namespace edge {

inline constexpr GUID IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler{
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};

class ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandlerImpl : public HandlerHost {
public:
    // `errorCode`: the low 32 bits are the HRESULT. `id` names the script
    // (for RemoveScriptToExecuteOnDocumentCreated); valid only during the call.
    virtual std::uintptr_t DocumentScriptAdded(std::uintptr_t errorCode, const wchar_t* id) = 0;

protected:
    ~ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandlerImpl() = default;
};

using ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler =
    Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandlerImpl,
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            &ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandlerImpl::DocumentScriptAdded>;

}  // namespace edge
