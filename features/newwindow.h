// What the host does with a page's request for a new window, for every view:
// the rule's decision carried out (the user's browser or mail program, a
// Loomstead pop-up, or nothing), and the way a pop-up window takes a request
// over.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "internal/w32/owned.h"
#include "pkg/edge/ICoreWebView2Deferral.h"
#include "pkg/edge/ICoreWebView2NewWindowRequestedEventArgs.h"
#include "rules/newwindowrule.h"

namespace edge {

struct ICoreWebView2;

// Texts of the log lines.
inline constexpr char kNewWindowRefusedFormat[] = "New window refused (user-initiated %d): %s";
inline constexpr char kExternalOpensLimitedFormat[] =
    "New windows refused: more than %u opened outside Loomstead in %u seconds";
inline constexpr char kNewWindowDeferralFailedFormat[] = "New window refused: no deferral (%08x)";
inline constexpr char kPopupNewWindowFailedFormat[] = "Handing the new window to its pop-up failed with %08x";
inline constexpr char kPopupsCappedFormat[] = "New windows refused: %u Loomstead pop-ups are open already";

// A request that a pop-up takes over. It holds one reference on the
// arguments and one on the deferral until Settle; the arguments stay usable
// until then.
struct PopupRequest {
    PopupRequest() = default;
    // Moved, never copied: only one holder may settle the request.
    PopupRequest(PopupRequest&& other) noexcept = default;
    PopupRequest& operator=(PopupRequest&&) = delete;
    PopupRequest(const PopupRequest&) = delete;
    PopupRequest& operator=(const PopupRequest&) = delete;

    w32::ComRef<ICoreWebView2NewWindowRequestedEventArgs> args;
    w32::ComRef<ICoreWebView2Deferral> deferral;
    std::string uri;
    PopupFeatures features;  // what the page asked for: position and size

    // Finishes the request: opens it in `view` when one is given, marks it
    // handled either way (a request without a view opens nothing), completes
    // the deferral and gives both references back. Once only; later calls do
    // nothing. False when the view could not take the request (logged).
    bool Settle(ICoreWebView2* view);
};

// Opens a Loomstead pop-up for the request. It returns false when it cannot,
// leaving the request as it was (the caller then settles it with nothing
// opened); otherwise it has moved the request away and settles it itself, once
// its view is ready or has failed to come up.
using PopupOpener = std::function<bool(PopupRequest& request)>;

// The pop-up window's opener, set once by the window constructor. Without one,
// a pop-up request opens nothing.
void SetPopupOpener(PopupOpener opener);

// Hands `uri` to the user's browser or mail program in the one form that may
// leave the process (AddressForHandler), within the process's one limit of
// external opens (ExternalOpenLimiter); a refusal is logged. The new-window
// requests and the navigation rule of every view open through it.
void OpenOutside(bool userInitiated, const std::string& uri);

// The event for any view: `appAddress` names the app's origin.
void HandleNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args, std::string_view appAddress);

}  // namespace edge
