/*
 * Routes replies to page calls through a gate that tracks the view's navigations and says whether
 * a reply is dropped, held or sent. The three navigation handlers feed the gate the ids of
 * navigations, and it hands held replies back when new content loads, to be logged as dropped, or
 * when a navigation completes, to be sent. Replies released by a completion wait in a shared list
 * until a deferred step runs them as scripts in the order they were queued.
 */
#include "features/documents.h"

#include <utility>

#include "internal/errors/ignore.h"
#include "internal/log/log.h"
#include "internal/w32/structs.h"
#include "internal/w32/wide.h"
#include "pkg/edge/ICoreWebView2NavigationCompletedEventArgs.h"
#include "pkg/edge/ICoreWebView2NavigationStartingEventArgs.h"

namespace edge {

PageDocuments::PageDocuments(ICoreWebView2* view, Dispatcher dispatch)
    : Component(view, std::move(dispatch)), navigationStarting(this), contentLoading(this), navigationCompleted(this) {}

PageDocuments* AttachPageDocuments(ICoreWebView2* view, Dispatcher dispatch) {
    // The handlers and tokens registered below are members of this object, so it must outlive the
    // registrations that Unregister removes.
    auto* documents = new PageDocuments(view, std::move(dispatch));
    // A view that refuses one never raises it: replies then go out as they
    // come (no start seen) or are held until a completion.
    constexpr char kRefused[] = "a refused registration leaves replies to go out as they come";
    errors::IgnoreResult(
        view->vtbl->add_NavigationStarting.Call(view, &documents->navigationStarting, &documents->startingToken_),
        kRefused);
    errors::IgnoreResult(
        view->vtbl->add_ContentLoading.Call(view, &documents->contentLoading, &documents->loadingToken_), kRefused);
    errors::IgnoreResult(
        view->vtbl->add_NavigationCompleted.Call(view, &documents->navigationCompleted, &documents->completedToken_),
        kRefused);
    return documents;
}

void PageDocuments::Unregister(ICoreWebView2* view) {
    constexpr char kGoing[] = "the view is going";
    errors::IgnoreResult(view->vtbl->remove_NavigationStarting.Call(view, startingToken_.value), kGoing);
    errors::IgnoreResult(view->vtbl->remove_ContentLoading.Call(view, loadingToken_.value), kGoing);
    errors::IgnoreResult(view->vtbl->remove_NavigationCompleted.Call(view, completedToken_.value), kGoing);
}

void PageDocuments::Send(const HeldReply& reply) {
    ICoreWebView2* view = View();
    if (view == nullptr) {
        return;
    }
    // A script that cannot be converted to wide text is not run, and the caller is not told.
    const auto wide = w32::WideArg(reply.script, "script to run");
    if (!wide) {
        return;
    }
    errors::IgnoreResult(view->vtbl->ExecuteScript.Call(view, wide->c_str(), nullptr),
                         "a script the page cannot run has no one to answer");
}

void PageDocuments::Reply(std::uint64_t document, std::string callId, std::string script) {
    // Built before the gate decides, because the log lines need the call id and sending needs the
    // script.
    const HeldReply reply{std::move(callId), std::move(script)};
    switch (gate_.Reply(document, reply)) {
    case ReplyStep::Drop: logger::Printf(kReplyDroppedFormat, reply.callId.c_str()); return;
    case ReplyStep::Hold: logger::Printf(kReplyHeldFormat, reply.callId.c_str()); return;
    case ReplyStep::Send: Send(reply); return;
    }
}

std::uintptr_t PageDocuments::NavigationStarting(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    std::uint64_t id = 0;
    // An id that cannot be read leaves the gate untouched, so this navigation holds no replies
    // back.
    if (args != nullptr && !args->vtbl->get_NavigationId.Call(args, &id).Failed()) {
        gate_.Started(id);
    }
    return S_OK;
}

std::uintptr_t PageDocuments::ContentLoading(ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
    std::uint64_t id = 0;
    if (args != nullptr) {
        errors::IgnoreResult(args->vtbl->get_NavigationId.Call(args, &id), "a new document all the same");
    }
    // Unlike a start or a completion, this reaches the gate even with an unread id, passed as 0.
    for (const HeldReply& dropped : gate_.ContentLoading(id)) {
        logger::Printf(kReplyDroppedFormat, dropped.callId.c_str());
    }
    return S_OK;
}

std::uintptr_t PageDocuments::NavigationCompleted(ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
    std::uint64_t id = 0;
    if (args == nullptr || args->vtbl->get_NavigationId.Call(args, &id).Failed()) {
        return S_OK;
    }
    auto held = gate_.Completed(id);
    if (held.empty()) {
        return S_OK;
    }
    // To the document that is still there, once this handler has returned.
    const bool queued = !due_.empty();
    due_.insert(due_.end(), held.begin(), held.end());
    // A non-empty list means a SendDue is already on its way: if completions release two replies
    // and then one before it runs, a single run sends all three.
    if (!queued) {
        Later([this] { SendDue(); });
    }
    return S_OK;
}

void PageDocuments::SendDue() {
    // The list is emptied before the first script runs, so a completion arriving meanwhile finds
    // it empty and schedules its own run.
    const std::vector<HeldReply> due = std::move(due_);
    due_.clear();
    for (const HeldReply& reply : due) {
        Send(reply);
    }
}

}  // namespace edge
