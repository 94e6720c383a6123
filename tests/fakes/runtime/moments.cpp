/*
 * Gives the fake WebView2 runtime its document, download, beforeunload, version and
 * process-failure behaviour. The Bind functions add methods to the tables of other objects, while
 * the content-loading and download arguments have tables of their own here. For those two events
 * an arguments object is made and filled in first and then passed to RaiseEvent, so handlers read
 * finished values through the getters. The navigation code calls in at fixed points: the
 * beforeunload question before a commit, the document events right after it, the download event at
 * delivery. The beforeunload answer is kept in the WebView between calls.
 */
#include "moments.h"

#include <windows.h>

#include "log.h"
#include "objects.h"
#include "session.h"
#include "timeline.h"

namespace runtime_double {
namespace {

// ---- the view's later methods

HRESULT STDMETHODCALLTYPE addContentLoading(ComObject* self, void* h, INT64* token) {
    // The Handler value ties the ends together: add and remove must name the same one, and
    // RaiseDocumentEvents raises the event under it.
    return AddHandlerMethod(self, "add_ContentLoading", "eventHandler", Handler::ContentLoading, h, token);
}
HRESULT STDMETHODCALLTYPE removeContentLoading(ComObject* self, INT64 token) {
    return RemoveHandlerMethod(self, "remove_ContentLoading", Handler::ContentLoading, token);
}
HRESULT STDMETHODCALLTYPE addDownloadStarting(ComObject* self, void* h, INT64* token) {
    return AddHandlerMethod(self, "add_DownloadStarting", "eventHandler", Handler::DownloadStarting, h, token);
}
HRESULT STDMETHODCALLTYPE removeDownloadStarting(ComObject* self, INT64 token) {
    return RemoveHandlerMethod(self, "remove_DownloadStarting", Handler::DownloadStarting, token);
}

// ---- the environment's version event

HRESULT STDMETHODCALLTYPE addNewBrowserVersionAvailable(ComObject* self, void* h, INT64* token) {
    return AddHandlerMethod(self, "add_NewBrowserVersionAvailable", "eventHandler", Handler::NewBrowserVersionAvailable,
                            h, token);
}
HRESULT STDMETHODCALLTYPE removeNewBrowserVersionAvailable(ComObject* self, INT64 token) {
    return RemoveHandlerMethod(self, "remove_NewBrowserVersionAvailable", Handler::NewBrowserVersionAvailable, token);
}

// ---- ICoreWebView2ProcessFailedEventArgs2 and 3

ProcessFailedArgs& failureOf(ComObject* self) { return *OwnerOf<ProcessFailedArgs>(self); }

// This getter and the four after it read fields that NewProcessFailedArgs filled in when it made
// the object, so their answers do not change between calls.
HRESULT STDMETHODCALLTYPE getReason(ComObject* self, UINT32* reason) {
    MethodCall call(self, "get_Reason");
    return FinishUnsigned(call, "reason", reason, failureOf(self).reason);
}
HRESULT STDMETHODCALLTYPE getExitCode(ComObject* self, INT32* exitCode) {
    MethodCall call(self, "get_ExitCode");
    return FinishSigned(call, "exitCode", exitCode, failureOf(self).exitCode);
}
HRESULT STDMETHODCALLTYPE getProcessDescription(ComObject* self, wchar_t** description) {
    MethodCall call(self, "get_ProcessDescription");
    return FinishText(call, "processDescription", description, failureOf(self).description);
}
HRESULT STDMETHODCALLTYPE getFrameInfos(ComObject* self, void** frames) {
    MethodCall call(self, "get_FrameInfosForFailedProcess");
    // Non-null only for a frame's renderer, which the double does not model.
    return FinishObject(call, "frames", frames, nullptr);
}
HRESULT STDMETHODCALLTYPE getFailureSourceModulePath(ComObject* self, wchar_t** value) {
    MethodCall call(self, "get_FailureSourceModulePath");
    return FinishText(call, "value", value, failureOf(self).module);
}

// ---- ICoreWebView2ContentLoadingEventArgs

struct ContentLoadingArgs {
    ComObject com;
    // Neither this nor errorPage has an initial value; RaiseDocumentEvents sets both before a
    // handler can see the object.
    std::uint64_t navigationId;
    BOOL errorPage;
};

HRESULT STDMETHODCALLTYPE loadingGetIsErrorPage(ComObject* self, BOOL* isErrorPage) {
    MethodCall call(self, "get_IsErrorPage");
    return FinishSigned(call, "isErrorPage", isErrorPage, OwnerOf<ContentLoadingArgs>(self)->errorPage);
}
HRESULT STDMETHODCALLTYPE loadingGetNavigationId(ComObject* self, UINT64* navigationId) {
    MethodCall call(self, "get_NavigationId");
    // The out pointer is checked before anything is written through it. The id is a full 64-bit
    // number, so the cell is checked for eight bytes.
    if (!call.OutCell("navigationId", navigationId, sizeof *navigationId))
        return call.Finish(E_POINTER, "bad-argument");
    const UINT64 value = OwnerOf<ContentLoadingArgs>(self)->navigationId;
    call.OutValue<UINT64>("navigationId", navigationId, value, UnsignedDecimal(value));
    return call.Finish(S_OK);
}

// Built on the first call and then shared by each ContentLoading arguments object, so it must stay
// constant.
const MethodTable& loadingTable() {
    static const MethodTable t = MethodTable(Iface::ContentLoadingEventArgs)
                                     .Bind("get_IsErrorPage", &loadingGetIsErrorPage)
                                     .Bind("get_NavigationId", &loadingGetNavigationId);
    return t;
}

// ---- ICoreWebView2DownloadStartingEventArgs and ICoreWebView2DownloadOperation

struct DownloadOperation {
    ComObject com;
    // The operation's own copy of the address, so it does not depend on the navigation entry it
    // came from.
    std::wstring uri;
};

struct DownloadStartingArgs {
    ComObject com;
    // Has no initial value. It must be set before the event is raised, because
    // get_DownloadOperation takes the address of the com inside it.
    DownloadOperation* operation;
    // Holds what put_Cancel stored last, for get_Cancel to read back. RaiseDownloadStarting does
    // not look at it after the event, so the navigation's outcome still comes from its action.
    BOOL cancel = FALSE;
    BOOL handled = FALSE;
};

HRESULT STDMETHODCALLTYPE operationGetUri(ComObject* self, wchar_t** uri) {
    MethodCall call(self, "get_Uri");
    return FinishText(call, "uri", uri, OwnerOf<DownloadOperation>(self)->uri);
}

const MethodTable& operationTable() {
    static const MethodTable t = MethodTable(Iface::DownloadOperation).Bind("get_Uri", &operationGetUri);
    return t;
}

DownloadStartingArgs& downloadOf(ComObject* self) { return *OwnerOf<DownloadStartingArgs>(self); }

HRESULT STDMETHODCALLTYPE downloadGetOperation(ComObject* self, void** operation) {
    MethodCall call(self, "get_DownloadOperation");
    return FinishObject(call, "downloadOperation", operation, &downloadOf(self).operation->com);
}
HRESULT STDMETHODCALLTYPE downloadGetCancel(ComObject* self, BOOL* cancel) {
    MethodCall call(self, "get_Cancel");
    return FinishSigned(call, "cancel", cancel, downloadOf(self).cancel);
}
HRESULT STDMETHODCALLTYPE downloadPutCancel(ComObject* self, BOOL cancel) {
    MethodCall call(self, "put_Cancel");
    call.Arg("cancel", Decimal(cancel));
    // A failing call must leave the flag as it was, so the store is skipped, but the call still
    // ends through Finish.
    if (!call.Failing()) downloadOf(self).cancel = cancel;
    return call.Finish(S_OK);
}
HRESULT STDMETHODCALLTYPE downloadGetHandled(ComObject* self, BOOL* handled) {
    MethodCall call(self, "get_Handled");
    return FinishSigned(call, "handled", handled, downloadOf(self).handled);
}
HRESULT STDMETHODCALLTYPE downloadPutHandled(ComObject* self, BOOL handled) {
    MethodCall call(self, "put_Handled");
    call.Arg("handled", Decimal(handled));
    if (!call.Failing()) downloadOf(self).handled = handled;
    return call.Finish(S_OK);
}

const MethodTable& downloadTable() {
    static const MethodTable t = MethodTable(Iface::DownloadStartingEventArgs)
                                     .Bind("get_DownloadOperation", &downloadGetOperation)
                                     .Bind("get_Cancel", &downloadGetCancel)
                                     .Bind("put_Cancel", &downloadPutCancel)
                                     .Bind("get_Handled", &downloadGetHandled)
                                     .Bind("put_Handled", &downloadPutHandled);
    return t;
}

std::string viewField(const WebView& view) { return "view=" + UnsignedDecimal(view.index); }

}  // namespace

// Changes the given table in place and returns that same table, so the caller can go on chaining
// Bind calls.
MethodTable& BindViewMoments(MethodTable& table) {
    return table.Bind("add_ContentLoading", &addContentLoading)
        .Bind("remove_ContentLoading", &removeContentLoading)
        .Bind("add_DownloadStarting", &addDownloadStarting)
        .Bind("remove_DownloadStarting", &removeDownloadStarting);
}

MethodTable& BindEnvironmentMoments(MethodTable& table) {
    return table.Bind("add_NewBrowserVersionAvailable", &addNewBrowserVersionAvailable)
        .Bind("remove_NewBrowserVersionAvailable", &removeNewBrowserVersionAvailable);
}

// Returns a reference to the table it was given. A caller that passes a temporary must copy the
// result within the same expression, as processFailedTable does.
MethodTable& BindProcessFailedMoments(MethodTable& table) {
    return table.Bind("get_Reason", &getReason)
        .Bind("get_ExitCode", &getExitCode)
        .Bind("get_ProcessDescription", &getProcessDescription)
        .Bind("get_FrameInfosForFailedProcess", &getFrameInfos)
        .Bind("get_FailureSourceModulePath", &getFailureSourceModulePath);
}

// Called right after the commit, so the view's source and document are already the new ones when
// handlers run. The id comes by value on purpose: a handler may start another navigation, which
// can move the entries of the session's list, and the last note still needs the id.
void RaiseDocumentEvents(Session& s, WebView& view, std::uint64_t navigationId, bool errorPage) {
    const std::string id = " id=" + UnsignedDecimal(navigationId);
    Note("source-changed", viewField(view) + id);
    auto* args = MakeObject<ContentLoadingArgs>(s, Iface::ContentLoadingEventArgs, loadingTable());
    args->navigationId = navigationId;
    args->errorPage = errorPage ? TRUE : FALSE;
    // There is no timeline action here to take a line from, so 0 is passed where
    // RaiseNewBrowserVersion passes its action's line.
    RaiseEvent(s, Handler::ContentLoading, &view.com, &args->com, 0, "content-loading");
    Note("history-changed", viewField(view) + id);
}

// DeliverNavigation calls this only for a navigation that has committed and is not cancelled, so a
// download, which never commits, leaves no such note.
void NoteDomContentLoaded(Session&, WebView& view, std::uint64_t navigationId) {
    Note("dom-content-loaded", viewField(view) + " id=" + UnsignedDecimal(navigationId));
}

void RaiseDownloadStarting(Session& s, WebView& view, const std::wstring& uri) {
    auto* operation = MakeObject<DownloadOperation>(s, Iface::DownloadOperation, operationTable());
    // Copied before the event is raised. The uri parameter refers into the session's navigation
    // list, which can move if a handler navigates.
    operation->uri = uri;
    auto* args = MakeObject<DownloadStartingArgs>(s, Iface::DownloadStartingEventArgs, downloadTable());
    args->operation = operation;
    RaiseEvent(s, Handler::DownloadStarting, &view.com, &args->com, 0, "download-starting");
}

void InstallBeforeUnload(Session&, WebView& view, const Action& a) {
    view.beforeUnload = a.beforeUnloadStays ? WebView::BeforeUnload::Stay : WebView::BeforeUnload::Leave;
    // The answer is tied to the document shown now. Armed on document 3, it no longer applies once
    // document 4 has committed, even though nobody clears it. Arming again replaces the earlier
    // answer.
    view.beforeUnloadDocument = view.document;
    // Stored for both answers but used only for "stay", as the status with which the kept
    // navigation ends.
    view.beforeUnloadStatus = a.webErrorStatus;
    Note("beforeunload-armed", viewField(view) + " document=" + UnsignedDecimal(view.document) +
                                   " answer=" + (a.beforeUnloadStays ? "stay" : "leave"));
}

// Decides whether a started navigation may go on. On true, BeginNavigation marks the page as kept
// and posts the delivery, and the completion then reports the outcome written into the action
// here. For example, with "stay" armed on document 2, navigation 5 ends with success 0 and the
// armed status, while document 2 remains.
bool BeforeUnloadKeepsPage(Session&, WebView& view, PendingNavigation& p) {
    // No answer armed, or one left over from an earlier document: the page has no say and nothing
    // is noted.
    if (view.beforeUnload == WebView::BeforeUnload::None || view.beforeUnloadDocument != view.document) return false;
    const bool stays = view.beforeUnload == WebView::BeforeUnload::Stay;
    // The runtime's own "Leave site?" dialog, answered as the scenario says.
    Note("beforeunload",
         viewField(view) + " id=" + UnsignedDecimal(p.action->navigationId) + " answer=" + (stays ? "stay" : "leave"));
    if (!stays) {
        // The reset matters when the navigation has a delay: the old document is still the current
        // one until the commit, and a second navigation in that time would otherwise be asked
        // again.
        view.beforeUnload = WebView::BeforeUnload::None;  // the page goes, and its handler with it
        return false;
    }
    // The page stays, and asks again next time.
    p.action->success = 0;
    // Must be written before the delivery, because the completion event reads its values from this
    // action.
    p.action->webErrorStatus = view.beforeUnloadStatus;
    return true;
}

void RaiseNewBrowserVersion(Session& s, const Action& a) {
    // The environment is the event's sender, so without one there is nothing to raise it on. The
    // error names the scenario line, and availableVersion stays unchanged.
    if (s.environment == nullptr) {
        Error("timeline", "line " + std::to_string(a.line) + ": no environment");
        return;
    }
    // Stored before the event is raised, so the session already holds the new version when
    // handlers run.
    s.availableVersion = Wide(a.text);
    Note("new-browser-version", "text=" + Quote(s.availableVersion.c_str(), s.availableVersion.size()));
    // This event carries no arguments object, hence the null.
    RaiseEvent(s, Handler::NewBrowserVersionAvailable, &s.environment->com, nullptr, a.line, "new-browser-version");
}

}  // namespace runtime_double
