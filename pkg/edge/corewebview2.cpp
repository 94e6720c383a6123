#include "pkg/edge/corewebview2.h"

#include <objbase.h>

#include "internal/log/log.h"
#include "internal/w32/w32.h"

namespace edge {

void InitializeComApartment() {
    // The entry logic already runs on the process's initial thread and the
    // shell starts no threads, so this thread is the UI thread from here on.
    const HRESULT hr = w32::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) {
        logger::Printf(kCoInitializeExFailed, static_cast<unsigned>(hr));
    }
}

errors::Result<ICoreWebView2Settings*> GetSettings(ICoreWebView2* view) {
    if (view == nullptr) {
        return errors::Fail<ICoreWebView2Settings*>(NullPointerError());
    }
    ICoreWebView2Settings* settings = nullptr;
    const CallResult result = view->vtbl->get_Settings.Call(view, &settings);
    return CheckObject(result, settings);
}

}  // namespace edge
