#include "pkg/edge/comhandler.h"

namespace edge {

std::uintptr_t QueryHandlerInterface(const HandlerIdentity& self, const GUID* riid, void** ppvObject) {
    if (ppvObject == nullptr) {
        return static_cast<std::uint32_t>(E_POINTER);
    }
    *ppvObject = nullptr;
    if (riid == nullptr) {
        return static_cast<std::uint32_t>(E_POINTER);
    }
    if (!SameIid(*riid, IID_IUnknown) && !SameIid(*riid, *self.kind)) {
        return static_cast<std::uint32_t>(E_NOINTERFACE);
    }
    const HandlerVtbl* vtbl = *static_cast<const HandlerVtbl* const*>(self.object);
    (void)vtbl->AddRef.Call(self.object);  // the count the caller now holds; nothing to check
    *ppvObject = self.object;
    return static_cast<std::uint32_t>(S_OK);
}

}  // namespace edge
