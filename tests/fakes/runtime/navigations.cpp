#include "navigations.h"

#include <windows.h>

#include "log.h"
#include "objects.h"
#include "session.h"
#include "timeline.h"

namespace runtime_double {
namespace {

constexpr std::uint32_t kOperationCanceled = 14;  // COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED

std::string since(Session& s) {
    return UnsignedDecimal(static_cast<unsigned long long>(GetTickCount64() - s.firstNavigationTick));
}

void cancel(Session& s, PendingNavigation& p, std::size_t index) {
    p.canceled = true;
    p.action->success = 0;
    p.action->webErrorStatus = kOperationCanceled;
    if (p.view->pendingDocument == p.action->navigationId) p.view->pendingDocument = 0;
    if (p.started && p.delayMs > 0) {
        // It was waiting for its response: its end comes now.
        KillTimer(s.window, kNavigationTimerBase + index);
        PostMessageW(s.window, kDeliverNavigationMessage, index, 0);
    }
}

// As the runtime does: a new navigation of a view ends the one of that view
// whose document has not committed yet.
std::size_t add(Session& s, PendingNavigation p, const char* kind, int line) {
    if (s.navigations.empty()) s.firstNavigationTick = GetTickCount64();
    for (std::size_t i = 0; i < s.navigations.size(); ++i) {
        PendingNavigation& earlier = s.navigations[i];
        if (earlier.view == p.view && !earlier.delivered && !earlier.canceled && !earlier.committed)
            cancel(s, earlier, i);
    }
    const std::size_t index = s.navigations.size();
    Note("navigation", "id=" + UnsignedDecimal(p.action->navigationId) + " kind=" + kind + " line=" + Decimal(line) +
                           " at=" + since(s));
    s.navigations.push_back(std::move(p));
    PostMessageW(s.window, kDeliverNavigationStartMessage, index, 0);
    return index;
}

Action* outcome(Session& s, std::int32_t success, std::uint32_t status, int line) {
    auto* action = new Action();  // kept: the event arguments point at it
    action->kind = ActionKind::NavigationCompleted;
    action->line = line;
    action->success = success;
    action->webErrorStatus = status;
    action->navigationId = s.nextNavigationId++;
    return action;
}

// The new document replaces the old one: its address is what get_Source
// answers from now on, and it runs the scripts that were ready by now.
void commit(PendingNavigation& p) {
    p.committed = true;
    WebView& v = *p.view;
    v.source = p.uri;
    v.document = p.action->navigationId;
    if (v.pendingDocument == v.document) v.pendingDocument = 0;
    std::size_t ready = 0;
    for (const DocumentScript& script : v.documentScripts) ready += script.ready ? 1 : 0;
    Note("document", "view=" + UnsignedDecimal(v.index) + " id=" + UnsignedDecimal(v.document) +
                         " uri=" + Quote(p.uri.c_str(), p.uri.size()) + " scripts=" + UnsignedDecimal(ready) +
                         " added=" + UnsignedDecimal(v.documentScripts.size()));
}

}  // namespace

void StartNavigation(Session& s, WebView& view, NavigationKind kind, const std::wstring& uri) {
    const bool isString = kind == NavigationKind::String;
    std::vector<NavigationResult>& results = isString ? s.scenario.stringResults : s.scenario.navigateResults;
    std::size_t& taken = isString ? s.stringResultsTaken : s.navigateResultsTaken;
    NavigationResult result;  // success when the list is used up
    if (s.scenario.completesNavigations && taken < results.size()) result = results[taken++];

    PendingNavigation p;
    p.action = outcome(s, result.success, result.webErrorStatus, result.line);
    p.view = &view;
    p.uri = isString ? std::wstring(L"about:blank") : uri;
    p.download = result.download;
    p.delayMs = result.delayMs;
    p.completes = s.scenario.completesNavigations;
    add(s, std::move(p), isString ? "string" : "navigate", result.line);
}

void StartPageNavigation(Session& s, WebView& view, const Action& a) {
    const bool success = a.download ? false : a.success != 0;
    const std::uint32_t status = a.download ? 9u : a.webErrorStatus;
    PendingNavigation p;
    p.action = outcome(s, success ? 1 : 0, status, a.line);
    p.view = &view;
    p.uri = Wide(a.uri);
    p.download = a.download;
    p.delayMs = a.delayMs;
    p.byPage = true;
    p.userInitiated = a.userInitiated != 0;
    p.completes = true;
    add(s, std::move(p), "page", a.line);
}

void BeginNavigation(Session& s, std::size_t index) {
    if (index >= s.navigations.size()) return;
    if (s.navigations[index].canceled) {
        // Overtaken before it began: it only ends.
        DeliverNavigation(s, index);
        return;
    }
    PendingNavigation& p = s.navigations[index];
    p.started = true;
    WebView& view = *p.view;
    if (!p.download) view.pendingDocument = p.action->navigationId;
    NavigationStartingArgs* args = NewNavigationStartingArgs(s, p.uri, p.action->navigationId, p.userInitiated);
    RaiseNavigationStarting(s, view, args);
    PendingNavigation& after = s.navigations[index];  // handlers may have navigated again
    if (args->cancel && !after.canceled) {
        cancel(s, after, index);
        DeliverNavigation(s, index);
        return;
    }
    if (after.canceled) return;  // its end is on its way
    if (after.delayMs > 0) {
        SetTimer(s.window, kNavigationTimerBase + index, static_cast<UINT>(after.delayMs), nullptr);
        return;
    }
    if (!after.download) commit(after);
    PostMessageW(s.window, kDeliverNavigationMessage, index, 0);
}

void DeliverNavigation(Session& s, std::size_t index) {
    if (index >= s.navigations.size() || s.navigations[index].delivered) return;
    PendingNavigation& p = s.navigations[index];
    if (!p.started && !p.canceled) return;  // its start has not been dispatched yet
    if (!p.canceled && !p.download && !p.committed) commit(p);
    p.delivered = true;
    if (!p.completes) return;
    const Action& a = *p.action;
    Note("navigation-completed", "id=" + UnsignedDecimal(a.navigationId) + " success=" + Decimal(a.success) +
                                     " status=" + UnsignedDecimal(a.webErrorStatus) + " at=" + since(s));
    RaiseNavigationCompleted(s, *p.view, a);
}

std::uint64_t ScriptTarget(const WebView& view) {
    return view.pendingDocument != 0 ? view.pendingDocument : view.document;
}

}  // namespace runtime_double
