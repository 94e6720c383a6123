/*
 * Answers a page's request for a new window: reads the address and window features from the event,
 * asks DecideNewWindow, then hands the address to the system, refuses it, or keeps the request
 * open for a pop-up. An open request holds a deferral and its own reference to the event
 * arguments, and travels in a PopupRequest that is moved, so one object at a time owns both.
 * Settle ends it, with a view or without. The function set through SetPopupOpener makes the
 * pop-up; it has to be set before a request comes, or the pop-up is cancelled.
 */
#include "pkg/edge/newwindow.h"

#include "internal/log/log.h"
#include "internal/w32/openurl.h"
#include "internal/w32/structs.h"
#include "pkg/edge/ICoreWebView2WindowFeatures.h"
#include "pkg/edge/corewebview2.h"
#include "pkg/edge/newwindowrule.h"

namespace edge {

namespace {

PopupOpener& Opener() {
    static PopupOpener opener;
    return opener;
}

// The address as one log line: control characters (what a refused address may
// well hold) become '?'.
std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        // The cast matters: where char is signed, the bytes of UTF-8 text from 0x80 up would be
        // negative, count as below 0x20 and turn into '?'.
        if (u < 0x20 || u == 0x7f) {
            c = '?';
        }
    }
    return out;
}

void ReadFeatures(ICoreWebView2NewWindowRequestedEventArgs* args, PopupRequest& request) {
    ICoreWebView2WindowFeatures* features = nullptr;
    args->vtbl->get_WindowFeatures.Call(args, &features);
    if (features == nullptr) {
        return;  // no features read: neither size nor position was asked for
    }
    BOOL hasPosition = FALSE;
    BOOL hasSize = FALSE;
    features->vtbl->get_HasPosition.Call(features, &hasPosition);
    features->vtbl->get_HasSize.Call(features, &hasSize);
    PopupFeatures& asked = request.features;
    asked.hasPosition = hasPosition != FALSE;
    asked.hasSize = hasSize != FALSE;
    // Read whatever the two flags say; the flags alone tell whether the page asked for these
    // numbers.
    features->vtbl->get_Left.Call(features, &asked.left);
    features->vtbl->get_Top.Call(features, &asked.top);
    features->vtbl->get_Width.Call(features, &asked.width);
    features->vtbl->get_Height.Call(features, &asked.height);
    // The getter handed over a reference, which is given back here once the values are copied.
    features->vtbl->Release.Call(features);
}

}  // namespace

void SetPopupOpener(PopupOpener opener) { Opener() = std::move(opener); }

PopupRequest::PopupRequest(PopupRequest&& other) noexcept
    : args(other.args), deferral(other.deferral), uri(std::move(other.uri)), features(other.features) {
    // The source keeps neither pointer, so settling it does nothing and the references are
    // released once, by the new owner.
    other.args = nullptr;
    other.deferral = nullptr;
}

bool PopupRequest::Settle(ICoreWebView2* view) {
    if (args == nullptr) {
        return true;
    }
    // Stays true without a view, since a cancelled request is no failure; false means only that
    // put_NewWindow failed.
    bool opened = true;
    if (view != nullptr) {
        const CallResult put = args->vtbl->put_NewWindow.Call(args, view);
        if (put.Failed()) {
            logger::Printf(kPopupNewWindowFailedFormat, static_cast<std::uint32_t>(put.Hresult()));
            opened = false;
        }
    }
    // Handled with no new window cancels the request: nothing opens anywhere.
    args->vtbl->put_Handled.Call(args, TRUE);
    // Completing the deferral lets the runtime act on the arguments, so the window and the handled
    // flag must be set before it.
    if (deferral != nullptr) {
        deferral->vtbl->Complete.Call(deferral);
        deferral->vtbl->Release.Call(deferral);
    }
    args->vtbl->Release.Call(args);
    // Makes a second Settle return at once, as when PopupHost::Close settles a request its
    // completion handler already settled.
    args = nullptr;
    deferral = nullptr;
    return opened;
}

void HandleNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args, std::string_view appAddress) {
    PopupRequest request;
    // An address that cannot be read stays empty, and the rule refuses it.
    wchar_t* uri = nullptr;
    args->vtbl->get_Uri.Call(args, &uri);
    request.uri = w32::Utf16PtrToString(uri);
    w32::CoTaskMemFree(uri);
    BOOL userInitiated = FALSE;
    args->vtbl->get_IsUserInitiated.Call(args, &userInitiated);
    ReadFeatures(args, request);

    const NewWindowAction action = DecideNewWindow(
        request.uri, RequestedPlacement{request.features.hasPosition, request.features.hasSize}, appAddress);
    switch (action) {
    case NewWindowAction::OpenExternally:
        args->vtbl->put_Handled.Call(args, TRUE);
        // Checked once more right where it leaves the shell.
        if (SafeToOpen(request.uri)) {
            w32::OpenURL(request.uri);
        } else {
            logger::Printf(kNewWindowRefusedFormat, userInitiated, Printable(request.uri).c_str());
        }
        return;
    case NewWindowAction::Refuse:
        args->vtbl->put_Handled.Call(args, TRUE);
        logger::Printf(kNewWindowRefusedFormat, userInitiated, Printable(request.uri).c_str());
        return;
    case NewWindowAction::PopUp: break;
    }

    // The pop-up's view comes later: the request stays open under a deferral.
    const CallResult deferred = args->vtbl->GetDeferral.Call(args, &request.deferral);
    if (deferred.Failed() || request.deferral == nullptr) {
        args->vtbl->put_Handled.Call(args, TRUE);
        logger::Printf(kNewWindowDeferralFailedFormat, static_cast<std::uint32_t>(deferred.Hresult()));
        return;
    }
    // The event lends its arguments for the call only; this reference keeps them until Settle. It
    // is taken after the last early return, so those paths have none to give back.
    args->vtbl->AddRef.Call(args);
    request.args = args;
    // No opener, or one that returns false, cancels the request here; if the opener already
    // settled it or moved it away, this Settle does nothing.
    if (!Opener() || !Opener()(request)) {
        request.Settle(nullptr);
    }
}

}  // namespace edge
