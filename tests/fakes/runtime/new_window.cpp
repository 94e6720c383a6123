// The event arguments of new-window requests and process failures, the
// deferral and the window features, and what the runtime does once a
// new-window request is settled.
#include <windows.h>

#include "log.h"
#include "moments.h"
#include "objects.h"
#include "probe.h"
#include "session.h"
#include "timeline.h"

namespace runtime_double {
namespace {

// --- ICoreWebView2NewWindowRequestedEventArgs

NewWindowArgs& argsOf(ComObject* self) { return *OwnerOf<NewWindowArgs>(self); }

// The arguments may be used after Invoke returns only under a deferral, and not
// at all once the request is settled.
bool expired(const NewWindowArgs& a) { return a.settled || (!a.invoking && a.deferral == nullptr); }

// Gives the same answer for each use of the arguments that comes too late, so the getters and
// setters need only the expired check.
HRESULT finishExpired(MethodCall& call) { return call.Finish(kInvalidState, "expired"); }

HRESULT STDMETHODCALLTYPE getUri(ComObject* self, wchar_t** uri) {
    MethodCall call(self, "get_Uri");
    // Checked before the out pointer is used, so a late call gets the expired answer even with a
    // bad pointer.
    if (expired(argsOf(self))) return finishExpired(call);
    return FinishText(call, "uri", uri, Wide(argsOf(self).action->uri));
}

// Compares addresses only and never reads through the given pointer. A foreign object or a stray
// value therefore just finds no view and gives null.
WebView* findView(Session& s, const void* object) {
    for (WebView* v : s.views)
        if (&v->com == object) return v;
    return nullptr;
}

// The checks run in a fixed order: expired request, null, unknown view, dead view, view already
// navigated, and last a failing call. Only a call that passes them all records the view.
HRESULT STDMETHODCALLTYPE putNewWindow(ComObject* self, void* newWindow) {
    MethodCall call(self, "put_NewWindow");
    call.Arg("newWindow", PointerValue(newWindow));
    NewWindowArgs& a = argsOf(self);
    if (expired(a)) return finishExpired(call);
    // Null takes back a view given earlier, and the request is then settled by the handled flag
    // alone.
    if (newWindow == nullptr) {
        if (call.Failing()) return call.Finish(S_OK);
        a.newWindow = nullptr;
        return call.Finish(S_OK);
    }
    WebView* view = findView(*self->session, newWindow);
    if (view == nullptr) return call.Finish(E_INVALIDARG, "not-a-view");
    // The reason text says why the view is dead and goes into the call's result. This comes before
    // the navigated check, so a dead view that has also navigated is answered as dead.
    if (DeadReason(&view->com) != nullptr) return call.Finish(kInvalidState, DeadReason(&view->com));
    // The request is loaded into the view: one that has a document of its own already cannot take it.
    if (view->navigated) return call.Finish(kInvalidState, "already-navigated");
    // Comes after the checks, so a wrong argument is still answered as wrong when the call is
    // meant to fail, and a failing call leaves the earlier choice in place.
    if (call.Failing()) return call.Finish(S_OK);
    // Only noted here. The view takes the request's address in SettleNewWindow, so until then a
    // later put_NewWindow can replace it.
    a.newWindow = view;
    return call.Finish(S_OK);
}

HRESULT STDMETHODCALLTYPE getNewWindow(ComObject* self, void** newWindow) {
    MethodCall call(self, "get_NewWindow");
    NewWindowArgs& a = argsOf(self);
    if (expired(a)) return finishExpired(call);
    return FinishObject(call, "newWindow", newWindow, a.newWindow != nullptr ? &a.newWindow->com : nullptr);
}

HRESULT STDMETHODCALLTYPE putHandled(ComObject* self, BOOL handled) {
    MethodCall call(self, "put_Handled");
    call.Arg("handled", Decimal(handled));
    NewWindowArgs& a = argsOf(self);
    if (expired(a)) return finishExpired(call);
    if (call.Failing()) return call.Finish(S_OK);
    // Decides the outcome only when no view was given, because SettleNewWindow looks at newWindow
    // first.
    a.handled = handled;
    return call.Finish(S_OK);
}

HRESULT STDMETHODCALLTYPE getHandled(ComObject* self, BOOL* handled) {
    MethodCall call(self, "get_Handled");
    if (expired(argsOf(self))) return finishExpired(call);
    return FinishSigned(call, "handled", handled, argsOf(self).handled);
}

HRESULT STDMETHODCALLTYPE getIsUserInitiated(ComObject* self, BOOL* isUserInitiated) {
    MethodCall call(self, "get_IsUserInitiated");
    if (expired(argsOf(self))) return finishExpired(call);
    return FinishSigned(call, "isUserInitiated", isUserInitiated, argsOf(self).action->userInitiated);
}

// Declared ahead because GetDeferral needs the table, while the method bound in it comes further
// down.
const MethodTable& deferralTable();

// Calls within one Invoke share a single deferral. Two GetDeferral calls give the same object, so
// one Complete settles the request and a second one is answered "completed-before".
HRESULT STDMETHODCALLTYPE getDeferral(ComObject* self, void** deferral) {
    MethodCall call(self, "GetDeferral");
    NewWindowArgs& a = argsOf(self);
    // Only during Invoke: afterwards the request has been settled already.
    if (!a.invoking || a.settled) return finishExpired(call);
    // This check and the next must come before the deferral is made. An existing deferral keeps
    // the request open after Invoke, and a caller that never received it could not complete it.
    if (!call.OutCell("deferral", deferral, sizeof(void*))) return call.Finish(E_POINTER, "bad-argument");
    if (call.Failing()) return call.Finish(S_OK);
    if (a.deferral == nullptr) {
        a.deferral = MakeObject<Deferral>(*self->session, Iface::Deferral, deferralTable());
        // The way back to the request: Complete reaches the arguments to settle through this
        // pointer.
        a.deferral->args = &a;
        a.deferral->com.refs = 0;  // the reference handed out below is the only one
    }
    return FinishObject(call, "deferral", deferral, &a.deferral->com);
}

const MethodTable& featuresTable();

HRESULT STDMETHODCALLTYPE getWindowFeatures(ComObject* self, void** value) {
    MethodCall call(self, "get_WindowFeatures");
    NewWindowArgs& a = argsOf(self);
    if (expired(a)) return finishExpired(call);
    // Made on the first call and kept, so later calls return the same object. Unlike the deferral
    // it may exist before the out pointer is checked, because it does not keep the request open.
    if (a.features == nullptr) {
        a.features = MakeObject<WindowFeatures>(*self->session, Iface::WindowFeatures, featuresTable());
        a.features->action = a.action;
        // As with the deferral, the count starts at zero so that only the references handed out
        // are counted.
        a.features->com.refs = 0;
    }
    return FinishObject(call, "value", value, &a.features->com);
}

const MethodTable& argsTable() {
    static const MethodTable t = MethodTable(Iface::NewWindowRequestedEventArgs)
                                     .Bind("get_Uri", &getUri)
                                     .Bind("put_NewWindow", &putNewWindow)
                                     .Bind("get_NewWindow", &getNewWindow)
                                     .Bind("put_Handled", &putHandled)
                                     .Bind("get_Handled", &getHandled)
                                     .Bind("get_IsUserInitiated", &getIsUserInitiated)
                                     .Bind("GetDeferral", &getDeferral)
                                     .Bind("get_WindowFeatures", &getWindowFeatures);
    return t;
}

// --- ICoreWebView2Deferral

HRESULT STDMETHODCALLTYPE complete(ComObject* self) {
    MethodCall call(self, "Complete");
    Deferral& d = *OwnerOf<Deferral>(self);
    if (d.completed) return call.Finish(kInvalidState, "completed-before");
    // A failing Complete leaves the deferral open, so the request is not settled and Complete can
    // be called again.
    if (call.Failing()) return call.Finish(S_OK);
    d.completed = true;
    // The call is finished before the request is settled, so the notes written by settling follow
    // the end of this call. The result is kept to be returned afterwards.
    HRESULT hr = call.Finish(S_OK);
    // Completed inside Invoke, the request is settled when Invoke returns.
    if (!d.args->invoking) SettleNewWindow(*self->session, *d.args);
    return hr;
}

const MethodTable& deferralTable() {
    static const MethodTable t = MethodTable(Iface::Deferral).Bind("Complete", &complete);
    return t;
}

// --- ICoreWebView2WindowFeatures

const Action& featuresOf(ComObject* self) { return *OwnerOf<WindowFeatures>(self)->action; }

// One body for six methods. Slot is the method's place in the interface, counted after the three
// of IUnknown, and selects both the name and the value. With a size but no position, slot 3 gives
// 0, slot 4 gives 1 and slots 9 to 12 give 0; with neither, slots 9 to 12 give 1.
template <int Slot>
HRESULT STDMETHODCALLTYPE featureFlag(ComObject* self, BOOL* value) {
    const Action& a = featuresOf(self);
    const char* method = Info(Iface::WindowFeatures).slots[Slot];
    MethodCall call(self, method);
    // A page that names a size or position asks for a bare window (no bars).
    BOOL v = Slot == 3 ? a.hasPosition : Slot == 4 ? a.hasSize : !(a.hasPosition || a.hasSize);
    return FinishSigned(call, "value", value, v);
}

template <int Slot>
HRESULT STDMETHODCALLTYPE featureNumber(ComObject* self, UINT32* value) {
    const Action& a = featuresOf(self);
    MethodCall call(self, Info(Iface::WindowFeatures).slots[Slot]);
    // Height comes before width in the interface: slot 7 is the height, and 8, the only one left,
    // falls through to the width.
    UINT32 v = Slot == 5 ? a.left : Slot == 6 ? a.top : Slot == 7 ? a.height : a.width;
    return FinishUnsigned(call, "value", value, v);
}

// Each name must go with its own slot number. Binding get_Left to slot 6 would return the top and
// report the call as get_Top.
const MethodTable& featuresTable() {
    static const MethodTable t = MethodTable(Iface::WindowFeatures)
                                     .Bind("get_HasPosition", &featureFlag<3>)
                                     .Bind("get_HasSize", &featureFlag<4>)
                                     .Bind("get_Left", &featureNumber<5>)
                                     .Bind("get_Top", &featureNumber<6>)
                                     .Bind("get_Height", &featureNumber<7>)
                                     .Bind("get_Width", &featureNumber<8>)
                                     .Bind("get_ShouldDisplayMenuBar", &featureFlag<9>)
                                     .Bind("get_ShouldDisplayStatus", &featureFlag<10>)
                                     .Bind("get_ShouldDisplayToolbar", &featureFlag<11>)
                                     .Bind("get_ShouldDisplayScrollBars", &featureFlag<12>);
    return t;
}

// --- ICoreWebView2ProcessFailedEventArgs

HRESULT STDMETHODCALLTYPE getProcessFailedKind(ComObject* self, UINT32* kind) {
    MethodCall call(self, "get_ProcessFailedKind");
    return FinishUnsigned(call, "processFailedKind", kind, OwnerOf<ProcessFailedArgs>(self)->kind);
}

const MethodTable& processFailedTable() {
    // The temporary table lives until the end of this statement, and the static is copied from the
    // returned reference before that.
    static const MethodTable t = BindProcessFailedMoments(
        MethodTable(Iface::ProcessFailedEventArgs).Bind("get_ProcessFailedKind", &getProcessFailedKind));
    return t;
}

}  // namespace

// Keeps pointers to the action and the sender, not copies. Both must live until the request is
// settled, which under a deferral can be long after Invoke, because settling reads the address
// from one and names the other as opener.
NewWindowArgs* NewNewWindowArgs(Session& s, const Action& a, WebView* sender) {
    auto* args = MakeObject<NewWindowArgs>(s, Iface::NewWindowRequestedEventArgs, argsTable());
    args->action = &a;
    args->sender = sender;
    return args;
}

ProcessFailedArgs* NewProcessFailedArgs(Session& s, const Action& a) {
    auto* args = MakeObject<ProcessFailedArgs>(s, Iface::ProcessFailedEventArgs, processFailedTable());
    args->kind = a.processFailedKind;
    // The later arguments: the browser process always reports "unexpected"
    // and an unresponsive renderer "unresponsive" with STILL_ACTIVE (259);
    // other kinds "crashed" unless the scenario says otherwise.
    args->level = a.argsLevel;
    // A reason of zero or more in the action wins for each kind; a negative one means none was
    // given. With none, kind 0 gives 0, kind 2 gives 1 and kind 1 gives 3.
    args->reason = a.reason >= 0              ? static_cast<UINT32>(a.reason)
                   : a.processFailedKind == 0 ? 0u
                   : a.processFailedKind == 2 ? 1u
                                              : 3u;
    // Kind 2 gives 259 even when the scenario names a code. For the others a separate flag tells a
    // given 0 from no code at all, which gives 1.
    args->exitCode = a.processFailedKind == 2 ? 259 : a.exitCodeGiven ? a.exitCode : 1;
    args->description = Wide(a.description);
    args->module = Wide(a.module);
    return args;
}

// Ends a request once; a second call returns at the guard. A given view wins over the handled
// flag, so a request with both opens in the view.
void SettleNewWindow(Session& s, NewWindowArgs& args) {
    if (args.settled) return;
    // From here on the arguments count as expired, even if a deferral still exists.
    args.settled = true;
    const std::wstring uri = Wide(args.action->uri);
    const std::string fields = "args=" + PointerValue(&args.com) + " uri=" + Quote(uri.c_str(), uri.size());
    if (args.newWindow != nullptr) {
        // The request's document opens in the shell's view; its opener is the sender.
        args.newWindow->navigated = true;
        // Together with the navigated flag this makes the view one with content of its own, so
        // put_NewWindow refuses it for a later request.
        args.newWindow->source = uri;
        Note("new-window-opened", fields + " view=" + PointerValue(&args.newWindow->com) +
                                      " index=" + UnsignedDecimal(args.newWindow->index) +
                                      " opener=" + PointerValue(&args.sender->com));
    } else if (args.handled) {
        Note("new-window-cancelled", fields);
    } else {
        // What the runtime does with a request nobody took: a window of its own,
        // with developer tools and the default context menu on.
        Note("runtime-popup", fields + " areDevToolsEnabled=1 areDefaultContextMenusEnabled=1");
    }
    // Counted before the notification, so NoteNewWindowSettled finds this request already
    // included.
    ++s.newWindowSettled;
    NoteNewWindowSettled(s);
}

}  // namespace runtime_double
