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

namespace {

const HandlerVtbl kEnvironmentCompletedVtbl =
    MakeHandlerVtbl<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                    IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                    &ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerImpl::EnvironmentCompleted>();

const HandlerVtbl kControllerCompletedVtbl = MakeHandlerVtbl<
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
    &ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerImpl::CreateCoreWebView2ControllerCompleted>();

const HandlerVtbl kNavigationCompletedVtbl =
    MakeHandlerVtbl<ICoreWebView2NavigationCompletedEventHandler, IID_ICoreWebView2NavigationCompletedEventHandler,
                    &ICoreWebView2NavigationCompletedEventHandlerImpl::NavigationCompleted>();

}  // namespace

ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerImpl* host)
    : vtbl(&kEnvironmentCompletedVtbl), impl(host) {}

ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler(
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerImpl* host)
    : vtbl(&kControllerCompletedVtbl), impl(host) {}

ICoreWebView2NavigationCompletedEventHandler::ICoreWebView2NavigationCompletedEventHandler(
    ICoreWebView2NavigationCompletedEventHandlerImpl* host)
    : vtbl(&kNavigationCompletedVtbl), impl(host) {}

}  // namespace edge
