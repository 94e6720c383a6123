#include "features/newwindow.h"

#include "internal/errors/ignore.h"
#include "internal/log/log.h"
#include "internal/product/product.h"
#include "internal/w32/openurl.h"
#include "internal/w32/wide.h"
#include "pkg/edge/ICoreWebView2WindowFeatures.h"
#include "pkg/edge/corewebview2.h"
#include "rules/newwindowrule.h"

namespace edge {

namespace {

PopupOpener& Opener() {
    static PopupOpener opener;
    return opener;
}

// Marking a request handled and completing its deferral: a refusal leaves
// nothing to do differently, the request ends with the handler either way.
constexpr char kRequestGoesEitherWay[] = "the request ends with the handler either way";

// One for the process: a page cannot escape the limit by opening its links
// from a pop-up, and the main view's and the pop-ups' requests all arrive on
// the UI thread.
ExternalOpenLimiter& ExternalOpens() {
    static ExternalOpenLimiter limiter;
    return limiter;
}

void LogRefused(BOOL userInitiated, const std::string& uri) {
    // The address is the page's: capped, so that a page cannot fill the disk
    // through refusals, with its control characters made visible, and a few
    // lines a minute at most.
    logger::PagePrintf(kNewWindowRefusedFormat, userInitiated != FALSE, logger::PageText(uri).c_str());
}

}  // namespace

void OpenOutside(bool userInitiated, const std::string& uri) {
    const auto encoded = AddressForHandler(uri);
    if (!encoded) {
        LogRefused(userInitiated ? TRUE : FALSE, uri);
        return;
    }
    switch (ExternalOpens().OnOpen(::GetTickCount64())) {
    case ExternalOpenLimiter::Verdict::Open: w32::OpenURL(*encoded); return;
    case ExternalOpenLimiter::Verdict::RefuseAndLog:
        // Once per burst: the rest of it would be the same line again and again.
        logger::Printf(kExternalOpensLimitedFormat, static_cast<unsigned>(ExternalOpenLimiter::kMaxOpens),
                       static_cast<unsigned>(ExternalOpenLimiter::kWindowMs / 1000));
        return;
    case ExternalOpenLimiter::Verdict::Refuse: return;
    }
}

namespace {

// What every read of the request's features does with a failure.
constexpr char kUnreadKeepsDefault[] = "a value that cannot be read keeps its default";

void ReadFeatures(ICoreWebView2NewWindowRequestedEventArgs* args, PopupRequest& request) {
    w32::ComRef<ICoreWebView2WindowFeatures> owned;
    errors::IgnoreResult(args->vtbl->get_WindowFeatures.Call(args, owned.Put()), "no features is checked below");
    ICoreWebView2WindowFeatures* const features = owned.get();
    if (features == nullptr) {
        return;  // no features read: neither size nor position was asked for
    }
    BOOL hasPosition = FALSE;
    BOOL hasSize = FALSE;
    errors::IgnoreResult(features->vtbl->get_HasPosition.Call(features, &hasPosition), kUnreadKeepsDefault);
    errors::IgnoreResult(features->vtbl->get_HasSize.Call(features, &hasSize), kUnreadKeepsDefault);
    PopupFeatures& asked = request.features;
    asked.hasPosition = hasPosition != FALSE;
    asked.hasSize = hasSize != FALSE;
    errors::IgnoreResult(features->vtbl->get_Left.Call(features, &asked.left), kUnreadKeepsDefault);
    errors::IgnoreResult(features->vtbl->get_Top.Call(features, &asked.top), kUnreadKeepsDefault);
    errors::IgnoreResult(features->vtbl->get_Width.Call(features, &asked.width), kUnreadKeepsDefault);
    errors::IgnoreResult(features->vtbl->get_Height.Call(features, &asked.height), kUnreadKeepsDefault);
}

}  // namespace

void SetPopupOpener(PopupOpener opener) { Opener() = std::move(opener); }

bool PopupRequest::Settle(ICoreWebView2* view) {
    if (!args) {
        return true;
    }
    bool opened = true;
    if (view != nullptr) {
        const CallResult put = args->vtbl->put_NewWindow.Call(args.get(), view);
        if (put.Failed()) {
            logger::Printf(kPopupNewWindowFailedFormat, static_cast<std::uint32_t>(put.Hresult()));
            opened = false;
        }
    }
    // Handled with no new window cancels the request: nothing opens anywhere.
    errors::IgnoreResult(args->vtbl->put_Handled.Call(args.get(), TRUE), kRequestGoesEitherWay);
    if (deferral) {
        errors::IgnoreResult(deferral->vtbl->Complete.Call(deferral.get()), kRequestGoesEitherWay);
        deferral.Reset();
    }
    args.Reset();
    return opened;
}

void HandleNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args, std::string_view appAddress) {
    PopupRequest request;
    // An address that cannot be read stays empty, and the rule refuses it.
    w32::CoTaskMemText uri;
    errors::IgnoreResult(args->vtbl->get_Uri.Call(args, uri.Put()), "the rule refuses an empty address");
    request.uri = w32::Utf16PtrToString(uri.get());
    uri.Reset();
    // The popup blocker is off in the control: this flag is what tells a
    // click from a script.
    BOOL userInitiated = FALSE;
    errors::IgnoreResult(args->vtbl->get_IsUserInitiated.Call(args, &userInitiated),
                         "unread, it stays FALSE: the request counts as the page's own");
    ReadFeatures(args, request);

    const NewWindowAction action =
        DecideNewWindow(request.uri, userInitiated != FALSE, appAddress, shell::kPopupOrigins);
    switch (action) {
    case NewWindowAction::OpenExternally:
        errors::IgnoreResult(args->vtbl->put_Handled.Call(args, TRUE), kRequestGoesEitherWay);
        OpenOutside(userInitiated != FALSE, request.uri);
        return;
    case NewWindowAction::Refuse:
        errors::IgnoreResult(args->vtbl->put_Handled.Call(args, TRUE), kRequestGoesEitherWay);
        LogRefused(userInitiated, request.uri);
        return;
    case NewWindowAction::PopUp: break;
    }

    // The pop-up's view comes later: the request stays open under a deferral.
    const CallResult deferred = args->vtbl->GetDeferral.Call(args, request.deferral.Put());
    if (deferred.Failed() || !request.deferral) {
        errors::IgnoreResult(args->vtbl->put_Handled.Call(args, TRUE), kRequestGoesEitherWay);
        logger::Printf(kNewWindowDeferralFailedFormat, static_cast<std::uint32_t>(deferred.Hresult()));
        return;
    }
    request.args = w32::ComRef<ICoreWebView2NewWindowRequestedEventArgs>::AddRefFrom(args);
    if (!Opener() || !Opener()(request)) {
        request.Settle(nullptr);
    }
}

}  // namespace edge
