// ICoreWebView2, the view.
#include <windows.h>

#include "log.h"
#include "moments.h"
#include "frame_navigation.h"
#include "navigations.h"
#include "objects.h"
#include "probe.h"
#include "session.h"
#include "timeline.h"

namespace runtime_double {
namespace {

// Goes from the COM pointer of a call back to the WebView that NewWebView named as its owner. Use
// it only in methods bound to the view's table, since the object is taken to be a WebView.
WebView& viewOf(ComObject* self) { return *OwnerOf<WebView>(self); }

// A text argument the method needs: false (and E_INVALIDARG) when null or unreadable.
bool usableText(const wchar_t* text) { return text != nullptr && SafeTextLength(text, 1u << 22) >= 0; }

HRESULT STDMETHODCALLTYPE getSettings(ComObject* self, void** settings) {
    MethodCall call(self, "get_Settings");
    WebView& v = viewOf(self);
    // The null branch covers a view whose settings are not made yet: NewWebView fills that field
    // last.
    return FinishObject(call, "settings", settings, v.settings ? &v.settings->com : nullptr);
}

// Answers the view's stored source, the same text the timeline hands to the arguments of a posted
// web message.
HRESULT STDMETHODCALLTYPE getSource(ComObject* self, wchar_t** uri) {
    MethodCall call(self, "get_Source");
    return FinishText(call, "uri", uri, viewOf(self).source);
}

HRESULT STDMETHODCALLTYPE navigate(ComObject* self, const wchar_t* uri) {
    MethodCall call(self, "Navigate");
    call.Arg("uri", TextValue(uri));
    // The argument is checked before Failing, so a null address gives E_INVALIDARG even in a call
    // that is set to fail. Both early exits start no navigation and leave a step that waits for
    // Navigate waiting.
    if (!usableText(uri)) return call.Finish(E_INVALIDARG, "bad-argument");
    if (call.Failing()) return call.Finish(S_OK);
    // get_Source changes when the new document commits, not here.
    viewOf(self).navigated = true;
    // The result is fixed before the navigation is started, so nothing the start does changes what
    // the shell gets back.
    HRESULT hr = call.Finish(S_OK);
    // Its start is queued before a step waiting for the call, so that the
    // step's page events come from the new document.
    StartNavigation(*self->session, viewOf(self), NavigationKind::Navigate, uri);
    // The flag this sets belongs to the session, not to the view: a call on a second view also
    // releases the waiting step. The step is only posted here, so its actions run in a later
    // dispatch and not inside this call.
    NoteNavigate(*self->session);
    return hr;
}

// Keeps the order of navigate: check the text, leave if failing, finish the call, start the
// navigation, then release the waiting step.
HRESULT STDMETHODCALLTYPE navigateToString(ComObject* self, const wchar_t* htmlContent) {
    MethodCall call(self, "NavigateToString");
    call.Arg("htmlContent", TextValue(htmlContent));
    if (!usableText(htmlContent)) return call.Finish(E_INVALIDARG, "bad-argument");
    if (call.Failing()) return call.Finish(S_OK);
    viewOf(self).navigated = true;
    HRESULT hr = call.Finish(S_OK);
    // The markup has been checked and logged but is not passed on; the navigation gets about:blank
    // as its address because a document made from a string has none of its own.
    StartNavigation(*self->session, viewOf(self), NavigationKind::String, L"about:blank");
    NoteNavigate(*self->session);
    return hr;
}

// The add_ and remove_ pairs from here on differ only in the logged names and the handler kind.
// The kind has to be the one the timeline raises, since an event reaches just the active
// registrations with the same kind and the same source object.
HRESULT STDMETHODCALLTYPE addNavigationStarting(ComObject* self, void* h, INT64* token) {
    return AddHandlerMethod(self, "add_NavigationStarting", "eventHandler", Handler::NavigationStarting, h, token);
}
// The kind goes along with the token, so a token belongs with the remove_ method of the event it
// was handed out for.
HRESULT STDMETHODCALLTYPE removeNavigationStarting(ComObject* self, INT64 token) {
    return RemoveHandlerMethod(self, "remove_NavigationStarting", Handler::NavigationStarting, token);
}
HRESULT STDMETHODCALLTYPE addNavigationCompleted(ComObject* self, void* h, INT64* token) {
    return AddHandlerMethod(self, "add_NavigationCompleted", "eventHandler", Handler::NavigationCompleted, h, token);
}
HRESULT STDMETHODCALLTYPE removeNavigationCompleted(ComObject* self, INT64 token) {
    return RemoveHandlerMethod(self, "remove_NavigationCompleted", Handler::NavigationCompleted, token);
}
HRESULT STDMETHODCALLTYPE addPermissionRequested(ComObject* self, void* h, INT64* token) {
    return AddHandlerMethod(self, "add_PermissionRequested", "eventHandler", Handler::PermissionRequested, h, token);
}
HRESULT STDMETHODCALLTYPE removePermissionRequested(ComObject* self, INT64 token) {
    return RemoveHandlerMethod(self, "remove_PermissionRequested", Handler::PermissionRequested, token);
}
// The argument's logged name is "handler" here, not "eventHandler" as for the events around it.
HRESULT STDMETHODCALLTYPE addWebMessageReceived(ComObject* self, void* h, INT64* token) {
    return AddHandlerMethod(self, "add_WebMessageReceived", "handler", Handler::WebMessageReceived, h, token);
}
HRESULT STDMETHODCALLTYPE removeWebMessageReceived(ComObject* self, INT64 token) {
    return RemoveHandlerMethod(self, "remove_WebMessageReceived", Handler::WebMessageReceived, token);
}
// New windows, window close requests and process failures.
HRESULT STDMETHODCALLTYPE addNewWindowRequested(ComObject* self, void* h, INT64* token) {
    return AddHandlerMethod(self, "add_NewWindowRequested", "eventHandler", Handler::NewWindowRequested, h, token);
}
HRESULT STDMETHODCALLTYPE removeNewWindowRequested(ComObject* self, INT64 token) {
    return RemoveHandlerMethod(self, "remove_NewWindowRequested", Handler::NewWindowRequested, token);
}
// The timeline raises this event with null arguments, so a handler registered here can use only
// the sender.
HRESULT STDMETHODCALLTYPE addWindowCloseRequested(ComObject* self, void* h, INT64* token) {
    return AddHandlerMethod(self, "add_WindowCloseRequested", "eventHandler", Handler::WindowCloseRequested, h, token);
}
HRESULT STDMETHODCALLTYPE removeWindowCloseRequested(ComObject* self, INT64 token) {
    return RemoveHandlerMethod(self, "remove_WindowCloseRequested", Handler::WindowCloseRequested, token);
}
// Which views hear a failure depends on its kind: 0, 4 and 6 are raised on each view whose
// controller is not closed, any other kind just on the view the action names. A shell with two
// views that registers on one of them misses the other's own failures.
HRESULT STDMETHODCALLTYPE addProcessFailed(ComObject* self, void* h, INT64* token) {
    return AddHandlerMethod(self, "add_ProcessFailed", "eventHandler", Handler::ProcessFailed, h, token);
}
HRESULT STDMETHODCALLTYPE removeProcessFailed(ComObject* self, INT64 token) {
    return RemoveHandlerMethod(self, "remove_ProcessFailed", Handler::ProcessFailed, token);
}

// Registering is not enough to be called: a resource action is raised only if one of the view's
// filters matches its address and context. Handler and filter are kept apart, so they may be added
// in either order.
HRESULT STDMETHODCALLTYPE addWebResourceRequested(ComObject* self, void* h, INT64* token) {
    return AddHandlerMethod(self, "add_WebResourceRequested", "eventHandler", Handler::WebResourceRequested, h, token);
}
HRESULT STDMETHODCALLTYPE removeWebResourceRequested(ComObject* self, INT64 token) {
    return RemoveHandlerMethod(self, "remove_WebResourceRequested", Handler::WebResourceRequested, token);
}

// The script methods take an optional completion handler, delivered like every
// completion: later, never inside the call.
HRESULT scriptCall(ComObject* self, const char* method, const wchar_t* javaScript, void* handler, Handler kind,
                   const char* resultName, const std::wstring& result, bool addsScript) {
    Session& s = *self->session;
    WebView& v = viewOf(self);
    MethodCall call(self, method);
    call.Arg("javaScript", TextValue(javaScript)).Arg("handler", PointerValue(handler));
    if (!usableText(javaScript)) return call.Finish(E_INVALIDARG, "bad-argument");
    // A null handler is allowed. Any other must offer four callable slots, IUnknown's three and
    // Invoke.
    if (handler != nullptr && !Callable(handler, 4)) return call.Finish(E_INVALIDARG, "bad-argument");
    // Leaves before the script is stored, a reference is taken or a completion is queued, so the
    // handler of a failing call is never invoked for it.
    if (call.Failing()) return call.Finish(S_OK);
    // A script run now goes to the document a started navigation is about to
    // commit, if there is one: the page that asked for it may be gone.
    if (!addsScript) call.OutNote("document", UnsignedDecimal(ScriptTarget(v)));
    HRESULT hr = call.Finish(S_OK);
    // Stored at once but marked not ready, so a document created before the completion runs does
    // not get it.
    if (addsScript) v.documentScripts.push_back(DocumentScript{javaScript, false});
    // An ExecuteScript call without a handler has nothing left to deliver. An added script goes on
    // even then, because its completion is also what makes it ready.
    if (handler == nullptr && !addsScript) return hr;
    // The completion runs after this call has returned, when the shell may have released its own
    // reference, so the double holds one meanwhile.
    if (handler != nullptr) HandlerAddRef(s, kind, handler);
    Completion done{};
    done.kind = kind;
    done.handler = handler;
    // The scenario's result code applies to added scripts only; ExecuteScript completes with S_OK.
    done.errorCode = addsScript ? static_cast<HRESULT>(s.scenario.scriptHr) : S_OK;
    done.argName = resultName;
    done.argIsText = true;
    done.text = result;
    if (addsScript) {
        // The script is ready only once its completion has run, as documented.
        done.scriptView = &v;
        // An index stays valid when a later push_back moves the vector's elements, where a pointer
        // to the script would not. The third script has index 2 and the id "3".
        done.scriptIndex = v.documentScripts.size() - 1;
        done.delayMs = s.scenario.scriptDelayMs;
    }
    // Without a delay from the scenario the completion comes with the next dispatch.
    Schedule(s, done);
    return hr;
}

HRESULT STDMETHODCALLTYPE addScriptToExecuteOnDocumentCreated(ComObject* self, const wchar_t* javaScript,
                                                              void* handler) {
    WebView& v = viewOf(self);
    // Taken before scriptCall appends the script, so the first one gets "1". A call that is
    // refused or fails appends nothing, and the next call computes the same id again.
    std::wstring id = std::to_wstring(v.documentScripts.size() + 1);
    return scriptCall(self, "AddScriptToExecuteOnDocumentCreated", javaScript, handler,
                      Handler::AddScriptToExecuteOnDocumentCreatedCompleted, "id", id, true);
}

HRESULT STDMETHODCALLTYPE removeScriptToExecuteOnDocumentCreated(ComObject* self, const wchar_t* id) {
    MethodCall call(self, "RemoveScriptToExecuteOnDocumentCreated");
    call.Arg("id", TextValue(id));
    if (!usableText(id)) return call.Finish(E_INVALIDARG, "bad-argument");
    return call.Finish(S_OK);
}

// The script is not run: its text is checked and logged, and a handler later receives the JSON
// text null whatever the script says.
HRESULT STDMETHODCALLTYPE executeScript(ComObject* self, const wchar_t* javaScript, void* handler) {
    return scriptCall(self, "ExecuteScript", javaScript, handler, Handler::ExecuteScriptCompleted, "resultObjectAsJson",
                      L"null", false);
}

// Starts no navigation, so a timeline step waiting for Navigate is not released by it.
HRESULT STDMETHODCALLTYPE reload(ComObject* self) {
    MethodCall call(self, "Reload");
    return call.Finish(S_OK);
}

HRESULT STDMETHODCALLTYPE stop(ComObject* self) {
    MethodCall call(self, "Stop");
    return call.Finish(S_OK);
}

// Web messages are logged with their pointer as well as their text, so a test can
// see that the echo hands back the very buffer TryGetWebMessageAsString gave out.
HRESULT postWebMessage(ComObject* self, const char* method, const char* key, const wchar_t* text) {
    MethodCall call(self, method);
    call.Arg(key, PointerValue(text)).Arg("text", TextValue(text));
    if (!usableText(text)) return call.Finish(E_INVALIDARG, "bad-argument");
    // There is no branch on Failing, unlike in the methods that change the view: no state here has
    // to be left untouched.
    return call.Finish(S_OK);
}

// The text is not parsed, so readable text that is not valid JSON is accepted too.
HRESULT STDMETHODCALLTYPE postWebMessageAsJson(ComObject* self, const wchar_t* webMessageAsJson) {
    return postWebMessage(self, "PostWebMessageAsJson", "webMessageAsJson", webMessageAsJson);
}

HRESULT STDMETHODCALLTYPE postWebMessageAsString(ComObject* self, const wchar_t* webMessageAsString) {
    return postWebMessage(self, "PostWebMessageAsString", "webMessageAsString", webMessageAsString);
}

HRESULT STDMETHODCALLTYPE getBrowserProcessId(ComObject* self, UINT32* value) {
    MethodCall call(self, "get_BrowserProcessId");
    // The double runs inside the shell's process and has no browser process to name, so the shell
    // gets its own id. Code that waits for this process to exit would be waiting for itself.
    return FinishUnsigned(call, "value", value, GetCurrentProcessId());
}

// The answer is fixed, as is that of get_CanGoForward: however many navigations have run, there is
// no history to step through.
HRESULT STDMETHODCALLTYPE getCanGoBack(ComObject* self, BOOL* canGoBack) {
    MethodCall call(self, "get_CanGoBack");
    return FinishSigned(call, "canGoBack", canGoBack, FALSE);
}

HRESULT STDMETHODCALLTYPE getCanGoForward(ComObject* self, BOOL* canGoForward) {
    MethodCall call(self, "get_CanGoForward");
    return FinishSigned(call, "canGoForward", canGoForward, FALSE);
}

HRESULT STDMETHODCALLTYPE getDocumentTitle(ComObject* self, wchar_t** title) {
    MethodCall call(self, "get_DocumentTitle");
    return FinishText(call, "title", title, L"");
}

HRESULT STDMETHODCALLTYPE getContainsFullScreenElement(ComObject* self, BOOL* contains) {
    MethodCall call(self, "get_ContainsFullScreenElement");
    return FinishSigned(call, "containsFullScreenElement", contains, FALSE);
}

// The filters decide which requests raise WebResourceRequested at all.
HRESULT filterCall(ComObject* self, const char* method, const wchar_t* uri, UINT32 context, bool adding) {
    MethodCall call(self, method);
    call.Arg("uri", TextValue(uri)).Arg("resourceContext", UnsignedDecimal(context));
    if (!usableText(uri)) return call.Finish(E_INVALIDARG, "bad-argument");
    // A failing call returns before the list is touched, so the same requests go on raising the
    // event.
    if (call.Failing()) return call.Finish(S_OK);
    std::vector<WebResourceFilter>& filters = viewOf(self).filters;
    if (adding) {
        // Duplicates are kept: adding the same filter twice makes two entries.
        filters.push_back(WebResourceFilter{uri, context});
    } else {
        // Compares the pattern's text and the context exactly, without expanding wildcards, so
        // removing "*" leaves narrower filters in place. It drops every equal entry, so one
        // removal undoes two equal additions, and finding none still counts as success.
        std::erase_if(filters, [&](const WebResourceFilter& f) { return f.uri == uri && f.context == context; });
    }
    return call.Finish(S_OK);
}

HRESULT STDMETHODCALLTYPE addWebResourceRequestedFilter(ComObject* self, const wchar_t* uri, UINT32 resourceContext) {
    return filterCall(self, "AddWebResourceRequestedFilter", uri, resourceContext, true);
}

HRESULT STDMETHODCALLTYPE removeWebResourceRequestedFilter(ComObject* self, const wchar_t* uri,
                                                           UINT32 resourceContext) {
    return filterCall(self, "RemoveWebResourceRequestedFilter", uri, resourceContext, false);
}

const MethodTable& table() {
    // Methods are bound by name, so the order of this chain need not follow the interface's.
    // BindViewMoments gets the table last and adds to it. The result is static because the vtbl of
    // every view comes from it.
    static const MethodTable t =
        BindViewMoments(MethodTable(Iface::WebView)
                            .Bind("get_Settings", &getSettings)
                            .Bind("get_Source", &getSource)
                            .Bind("Navigate", &navigate)
                            .Bind("NavigateToString", &navigateToString)
                            .Bind("add_NavigationStarting", &addNavigationStarting)
                            .Bind("remove_NavigationStarting", &removeNavigationStarting)
                            .Bind("add_FrameNavigationStarting", &AddFrameNavigationStarting)
                            .Bind("remove_FrameNavigationStarting", &RemoveFrameNavigationStarting)
                            .Bind("add_NavigationCompleted", &addNavigationCompleted)
                            .Bind("remove_NavigationCompleted", &removeNavigationCompleted)
                            .Bind("add_PermissionRequested", &addPermissionRequested)
                            .Bind("remove_PermissionRequested", &removePermissionRequested)
                            .Bind("AddScriptToExecuteOnDocumentCreated", &addScriptToExecuteOnDocumentCreated)
                            .Bind("RemoveScriptToExecuteOnDocumentCreated", &removeScriptToExecuteOnDocumentCreated)
                            .Bind("ExecuteScript", &executeScript)
                            .Bind("Reload", &reload)
                            .Bind("PostWebMessageAsJson", &postWebMessageAsJson)
                            .Bind("PostWebMessageAsString", &postWebMessageAsString)
                            .Bind("add_WebMessageReceived", &addWebMessageReceived)
                            .Bind("remove_WebMessageReceived", &removeWebMessageReceived)
                            .Bind("get_BrowserProcessId", &getBrowserProcessId)
                            .Bind("get_CanGoBack", &getCanGoBack)
                            .Bind("get_CanGoForward", &getCanGoForward)
                            .Bind("Stop", &stop)
                            .Bind("get_DocumentTitle", &getDocumentTitle)
                            .Bind("get_ContainsFullScreenElement", &getContainsFullScreenElement)
                            .Bind("add_WebResourceRequested", &addWebResourceRequested)
                            .Bind("remove_WebResourceRequested", &removeWebResourceRequested)
                            .Bind("AddWebResourceRequestedFilter", &addWebResourceRequestedFilter)
                            .Bind("RemoveWebResourceRequestedFilter", &removeWebResourceRequestedFilter)
                            // new windows, window close requests and process failures
                            .Bind("add_NewWindowRequested", &addNewWindowRequested)
                            .Bind("remove_NewWindowRequested", &removeNewWindowRequested)
                            .Bind("add_WindowCloseRequested", &addWindowCloseRequested)
                            .Bind("remove_WindowCloseRequested", &removeWindowCloseRequested)
                            .Bind("add_ProcessFailed", &addProcessFailed)
                            .Bind("remove_ProcessFailed", &removeProcessFailed));
    return t;
}

}  // namespace

WebView* NewWebView(Session& s, Controller* controller) {
    auto* v = new WebView();
    InitComObject(&v->com, Iface::WebView, &s, v);
    // Set before the pointer is given to anyone, since a COM call on the object goes through this
    // table.
    v->com.vtbl = table().Entries();
    v->controller = controller;
    // Read before the push_back, so it equals the view's position in `views`: 0 for the first. The
    // timeline's view=<n> looks views up by that position, so the order of the list must not
    // change.
    v->index = s.views.size();
    s.views.push_back(v);
    Note("created", "interface=ICoreWebView2 ptr=" + PointerValue(&v->com) + " view=" + UnsignedDecimal(v->index));
    // Made after the note above, so the log shows a view before its settings. The session's own
    // `view` field is not set here; until it is, the timeline refuses most page events with an
    // error line.
    v->settings = NewSettings(s, v);
    return v;
}

}  // namespace runtime_double
