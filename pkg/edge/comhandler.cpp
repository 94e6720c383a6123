#include "pkg/edge/comhandler.h"

#include <exception>
#include <new>

#include "internal/errors/ignore.h"
#include "internal/log/log.h"

namespace edge {

namespace detail {

std::uintptr_t CaughtFailure(const char* entryPoint) noexcept {
    std::uint32_t code = static_cast<std::uint32_t>(E_FAIL);
    const char* what = "an exception that is no std::exception";
    try {
        throw;
    } catch (const std::bad_alloc& e) {
        code = static_cast<std::uint32_t>(E_OUTOFMEMORY);
        what = e.what();
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    try {
        // The handlers run the page's calls and requests, and an exception's
        // text may quote them: capped like any page text.
        logger::Printf(kHandlerExceptionFormat, entryPoint, logger::PageText(what).c_str(),
                       static_cast<unsigned>(code));
    } catch (...) {
        // Out of memory for the line too: the code still goes back.
    }
    return code;
}

}  // namespace detail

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
    errors::IgnoreResult(vtbl->AddRef.Call(self.object), "the count the caller now holds; nothing to check");
    *ppvObject = self.object;
    return static_cast<std::uint32_t>(S_OK);
}

}  // namespace edge
