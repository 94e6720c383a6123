#include "navigations.h"

#include <windows.h>

#include "log.h"
#include "moments.h"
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

// The events of a new document, in the documented order: SourceChanged,
// ContentLoading, HistoryChanged at the commit. A failed navigation commits
// the runtime's error page (IsErrorPage 1).
void commitWithEvents(Session& s, std::size_t index) {
    commit(s.navigations[index]);
    PendingNavigation& p = s.navigations[index];
    RaiseDocumentEvents(s, *p.view, p.action->navigationId, p.action->success == 0);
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
    p.redirects = result.redirects;
    // A navigation to about:blank needs no network: it always completes (the
    // shell's close asks the page with one).
    p.completes = s.scenario.completesNavigations || (!isString && uri == L"about:blank");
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
    p.redirects = a.redirects;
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
    // The page's beforeunload: the user may stay, and then nothing commits.
    if (BeforeUnloadKeepsPage(s, view, after)) {
        after.keptPage = true;
        if (view.pendingDocument == after.action->navigationId) view.pendingDocument = 0;
        PostMessageW(s.window, kDeliverNavigationMessage, index, 0);
        return;
    }
    // Redirects: NavigationStarting again, IsRedirected, the same id.
    for (int r = 0; r < after.redirects; ++r) {
        PendingNavigation& now = s.navigations[index];
        if (now.canceled) return;
        NavigationStartingArgs* again =
            NewNavigationStartingArgs(s, now.uri, now.action->navigationId, now.userInitiated, true);
        RaiseNavigationStarting(s, *now.view, again);
        if (again->cancel && !s.navigations[index].canceled) {
            cancel(s, s.navigations[index], index);
            DeliverNavigation(s, index);
            return;
        }
    }
    PendingNavigation& go = s.navigations[index];
    if (go.canceled) return;
    if (go.delayMs > 0) {
        SetTimer(s.window, kNavigationTimerBase + index, static_cast<UINT>(go.delayMs), nullptr);
        return;
    }
    if (!go.download) commitWithEvents(s, index);
    PostMessageW(s.window, kDeliverNavigationMessage, index, 0);
}

void DeliverNavigation(Session& s, std::size_t index) {
    if (index >= s.navigations.size() || s.navigations[index].delivered) return;
    if (!s.navigations[index].started && !s.navigations[index].canceled) return;  // its start is not dispatched yet
    {
        PendingNavigation& due = s.navigations[index];
        if (!due.canceled && !due.download && !due.keptPage && !due.committed) commitWithEvents(s, index);
    }
    PendingNavigation& p = s.navigations[index];
    if (p.delivered) return;  // a handler of the document's events ended it meanwhile
    // A download: the runtime raises DownloadStarting once the response says
    // so, and the navigation then ends with status 9.
    if (p.download && !p.canceled) RaiseDownloadStarting(s, *p.view, p.uri);
    PendingNavigation& q = s.navigations[index];
    if (q.committed && !q.canceled) NoteDomContentLoaded(s, *q.view, q.action->navigationId);
    q.delivered = true;
    if (!q.completes) return;
    const Action& a = *q.action;
    Note("navigation-completed", "id=" + UnsignedDecimal(a.navigationId) + " success=" + Decimal(a.success) +
                                     " status=" + UnsignedDecimal(a.webErrorStatus) + " at=" + since(s));
    RaiseNavigationCompleted(s, *q.view, a);
}

std::uint64_t ScriptTarget(const WebView& view) {
    return view.pendingDocument != 0 ? view.pendingDocument : view.document;
}

}  // namespace runtime_double
