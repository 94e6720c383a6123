// The documents of the main view's top level, for the replies to page calls
// (replygate.h): a reply is sent to the document that made the call, held
// while a navigation is pending, dropped once a new document has started
// loading (ContentLoading), and sent when the navigation ends without one (a
// download, a redirect that failed, a cancelled navigation). A component
// (component.h) that the main view attaches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pkg/edge/EventRegistrationToken.h"
#include "pkg/edge/ICoreWebView2ContentLoadingEventHandler.h"
#include "pkg/edge/ICoreWebView2NavigationStartingEventHandler.h"
#include "pkg/edge/component.h"
#include "pkg/edge/corewebview2.h"
#include "rules/replygate.h"

namespace edge {

class PageDocuments final
    : public Component<ICoreWebView2NavigationStartingEventHandlerImpl, ICoreWebView2ContentLoadingEventHandlerImpl,
                       ICoreWebView2NavigationCompletedEventHandlerImpl> {
public:
    // The document a message that arrives now comes from.
    std::uint64_t Document() const { return gate_.Document(); }
    // Runs `script` (the reply to call `callId`) in `document`, now or once
    // the pending navigation has ended; drops it when that document is gone.
    void Reply(std::uint64_t document, std::string callId, std::string script);

    std::uintptr_t NavigationStarting(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) override;
    std::uintptr_t ContentLoading(ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) override;
    std::uintptr_t NavigationCompleted(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) override;

    ICoreWebView2NavigationStartingEventHandler navigationStarting;
    ICoreWebView2ContentLoadingEventHandler contentLoading;
    ICoreWebView2NavigationCompletedEventHandler navigationCompleted;

private:
    PageDocuments(ICoreWebView2* view, Dispatcher dispatch);
    ~PageDocuments() override = default;
    void Unregister(ICoreWebView2* view) override;
    void Send(const HeldReply& reply);
    void SendDue();

    std::vector<HeldReply> due_;  // released by a completion, sent from the window's queue

    ReplyGate gate_;
    EventRegistrationToken startingToken_{};
    EventRegistrationToken loadingToken_{};
    EventRegistrationToken completedToken_{};
    friend PageDocuments* AttachPageDocuments(ICoreWebView2* view, Dispatcher dispatch);
};

// Registers a new document tracker on `view`. The caller holds the returned
// component's first reference (Detach gives it back).
PageDocuments* AttachPageDocuments(ICoreWebView2* view, Dispatcher dispatch);

}  // namespace edge
