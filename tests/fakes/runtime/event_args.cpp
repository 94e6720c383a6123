// The event-argument objects and the web resource request.
#include <windows.h>
#include <objbase.h>

#include <cstdio>

#include "log.h"
#include "objects.h"
#include "probe.h"
#include "session.h"

namespace runtime_double {
namespace {

// --- ICoreWebView2WebMessageReceivedEventArgs

WebMessageArgs& messageOf(ComObject* self) { return *OwnerOf<WebMessageArgs>(self); }

// The text getters in this file share this shape: open a MethodCall under the published method
// name, then let FinishText deliver the string and the result.
HRESULT STDMETHODCALLTYPE messageGetSource(ComObject* self, wchar_t** source) {
    MethodCall call(self, "get_Source");
    return FinishText(call, "source", source, messageOf(self).source);
}

HRESULT STDMETHODCALLTYPE messageGetJson(ComObject* self, wchar_t** webMessageAsJson) {
    MethodCall call(self, "get_WebMessageAsJson");
    return FinishText(call, "webMessageAsJson", webMessageAsJson, messageOf(self).json);
}

// The text goes out as a pointer with the text beside it, so that the echo can be
// matched to this very buffer.
HRESULT STDMETHODCALLTYPE messageTryGetString(ComObject* self, wchar_t** webMessageAsString) {
    MethodCall call(self, "TryGetWebMessageAsString");
    // The cell is checked before the message type, so a bad pointer gives E_POINTER even when the
    // message is not a string.
    if (!call.OutCell("webMessageAsString", webMessageAsString, sizeof(wchar_t*)))
        return call.Finish(E_POINTER, "bad-argument");
    WebMessageArgs& m = messageOf(self);
    // As the runtime does for a posted non-string: fail and leave the cell alone.
    if (!m.isString) return call.Finish(E_INVALIDARG, "not-a-string");
    // The copy is task memory, so it is freed with CoTaskMemFree, never with delete or free. The
    // stored text stays with the arguments object, and each successful call makes a new buffer.
    wchar_t* copy = TaskText(m.text);
    if (copy == nullptr) return call.Finish(E_OUTOFMEMORY);
    call.OutValue<wchar_t*>("webMessageAsString", webMessageAsString, copy, PointerValue(copy),
                            [copy] { CoTaskMemFree(copy); });
    call.OutNote("text", Quote(m.text.c_str(), m.text.size()));
    return call.Finish(S_OK);
}

// Built on the first call and shared by all objects of this interface. Methods are bound by name,
// not by position, so the order of the Bind calls carries no meaning. The other tables in this
// file work the same way.
const MethodTable& messageTable() {
    static const MethodTable t = MethodTable(Iface::WebMessageReceivedEventArgs)
                                     .Bind("get_Source", &messageGetSource)
                                     .Bind("get_WebMessageAsJson", &messageGetJson)
                                     .Bind("TryGetWebMessageAsString", &messageTryGetString);
    return t;
}

// A JSON string literal for `text`; unpaired surrogates stay as \u escapes.
std::wstring jsonString(const std::wstring& text) {
    // Builds the literal one UTF-16 unit at a time between two quotes. The text a"b becomes
    // "a\"b", and an empty text becomes just the two quotes.
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        switch (c) {
        case L'"': out += L"\\\""; break;
        case L'\\': out += L"\\\\"; break;
        case L'\n': out += L"\\n"; break;
        case L'\r': out += L"\\r"; break;
        case L'\t': out += L"\\t"; break;
        default:
            if (c < 0x20) {
                wchar_t buf[8];
                std::swprintf(buf, 8, L"\\u%04x", static_cast<unsigned>(c));
                out += buf;
            } else {
                // Everything from 0x20 up is copied unchanged, including characters outside ASCII.
                out += c;
            }
        }
    }
    out += L"\"";
    return out;
}

// --- ICoreWebView2PermissionRequestedEventArgs

PermissionArgs& permissionOf(ComObject* self) { return *OwnerOf<PermissionArgs>(self); }

HRESULT STDMETHODCALLTYPE permissionGetUri(ComObject* self, wchar_t** uri) {
    MethodCall call(self, "get_Uri");
    return FinishText(call, "uri", uri, permissionOf(self).uri);
}

HRESULT STDMETHODCALLTYPE permissionGetKind(ComObject* self, UINT32* permissionKind) {
    MethodCall call(self, "get_PermissionKind");
    return FinishUnsigned(call, "permissionKind", permissionKind, permissionOf(self).kind);
}

HRESULT STDMETHODCALLTYPE permissionGetIsUserInitiated(ComObject* self, BOOL* isUserInitiated) {
    MethodCall call(self, "get_IsUserInitiated");
    return FinishSigned(call, "isUserInitiated", isUserInitiated, permissionOf(self).userInitiated);
}

HRESULT STDMETHODCALLTYPE permissionGetState(ComObject* self, UINT32* state) {
    MethodCall call(self, "get_State");
    return FinishUnsigned(call, "state", state, permissionOf(self).state);
}

// Stores the handler's decision in the arguments object, where get_State reads it back.
HRESULT STDMETHODCALLTYPE permissionPutState(ComObject* self, UINT32 state) {
    MethodCall call(self, "put_State");
    call.Arg("state", UnsignedDecimal(state));
    // The values 0, 1 and 2 are accepted; 3 and above are refused and leave the earlier state in
    // place. This check comes before Failing(), so a bad value is reported as such even in a call
    // that is set to fail.
    if (state > 2) return call.Finish(E_INVALIDARG, "bad-argument");
    if (call.Failing()) return call.Finish(S_OK);
    permissionOf(self).state = state;
    return call.Finish(S_OK);
}

// GetDeferral has a slot in the interface's name table but gets no function here.
const MethodTable& permissionTable() {
    static const MethodTable t = MethodTable(Iface::PermissionRequestedEventArgs)
                                     .Bind("get_Uri", &permissionGetUri)
                                     .Bind("get_PermissionKind", &permissionGetKind)
                                     .Bind("get_IsUserInitiated", &permissionGetIsUserInitiated)
                                     .Bind("get_State", &permissionGetState)
                                     .Bind("put_State", &permissionPutState);
    return t;
}

// --- ICoreWebView2WebResourceRequestedEventArgs

ResourceArgs& resourceOf(ComObject* self) { return *OwnerOf<ResourceArgs>(self); }

// The action scripts three outcomes: Fail returns the scripted HRESULT, Object hands out the
// request made together with these arguments, and any other value hands out null through
// FinishObject.
HRESULT STDMETHODCALLTYPE resourceGetRequest(ComObject* self, void** request) {
    MethodCall call(self, "get_Request");
    ResourceArgs& r = resourceOf(self);
    const Action& a = *r.action;
    if (a.request == Action::Request::Fail) {
        // A scripted failure still checks the cell first, so a bad pointer yields E_POINTER and
        // not the scripted code. No value is written to the cell on this path.
        if (!call.OutCell("request", request, sizeof(void*))) return call.Finish(E_POINTER, "bad-argument");
        // The thread's last error is a separate channel from the HRESULT, so the scenario switches
        // it on by its own flag.
        if (a.requestSetsLastError) call.LastError(a.requestLastError);
        return call.Finish(static_cast<HRESULT>(a.requestHr), "scenario-request");
    }
    return FinishObject(call, "request", request, a.request == Action::Request::Object ? &r.request->com : nullptr);
}

HRESULT STDMETHODCALLTYPE resourceGetResponse(ComObject* self, void** response) {
    MethodCall call(self, "get_Response");
    if (!call.OutCell("response", response, sizeof(void*))) return call.Finish(E_POINTER, "bad-argument");
    // A response the shell put is its own object; it is handed back without a reference.
    void* value = resourceOf(self).response;
    call.OutValue<void*>("response", response, value, PointerValue(value));
    return call.Finish(S_OK);
}

// Keeps the pointer exactly as passed and replaces any earlier one. Null is accepted too, after
// which get_Response hands back null.
HRESULT STDMETHODCALLTYPE resourcePutResponse(ComObject* self, void* response) {
    MethodCall call(self, "put_Response");
    call.Arg("response", PointerValue(response));
    if (call.Failing()) return call.Finish(S_OK);
    resourceOf(self).response = response;
    return call.Finish(S_OK);
}

HRESULT STDMETHODCALLTYPE resourceGetContext(ComObject* self, UINT32* context) {
    MethodCall call(self, "get_ResourceContext");
    return FinishUnsigned(call, "context", context, resourceOf(self).action->context);
}

// GetDeferral, which sits between put_Response and get_ResourceContext in the interface, gets no
// function here.
const MethodTable& resourceTable() {
    static const MethodTable t = MethodTable(Iface::WebResourceRequestedEventArgs)
                                     .Bind("get_Request", &resourceGetRequest)
                                     .Bind("get_Response", &resourceGetResponse)
                                     .Bind("put_Response", &resourcePutResponse)
                                     .Bind("get_ResourceContext", &resourceGetContext);
    return t;
}

// --- ICoreWebView2WebResourceRequest

WebResourceRequest& requestOf(ComObject* self) { return *OwnerOf<WebResourceRequest>(self); }

HRESULT STDMETHODCALLTYPE requestGetUri(ComObject* self, wchar_t** uri) {
    MethodCall call(self, "get_Uri");
    return FinishText(call, "uri", uri, requestOf(self).uri);
}

// Shared body of put_Uri and put_Method. The target is assigned only after all checks, so a
// refused or failing call leaves the old text readable through the matching getter.
HRESULT putText(ComObject* self, const char* method, const char* key, const wchar_t* text, std::wstring* target) {
    MethodCall call(self, method);
    call.Arg(key, TextValue(text));
    // The length is measured before the assignment because copying from a bare pointer reads on
    // until it meets a terminator. The bound passed is 1 << 22, that is 4,194,304, and a negative
    // answer refuses the text.
    if (text == nullptr || SafeTextLength(text, 1u << 22) < 0) return call.Finish(E_INVALIDARG, "bad-argument");
    if (call.Failing()) return call.Finish(S_OK);
    *target = text;
    return call.Finish(S_OK);
}

HRESULT STDMETHODCALLTYPE requestPutUri(ComObject* self, const wchar_t* uri) {
    return putText(self, "put_Uri", "uri", uri, &requestOf(self).uri);
}

HRESULT STDMETHODCALLTYPE requestGetMethod(ComObject* self, wchar_t** method) {
    MethodCall call(self, "get_Method");
    return FinishText(call, "method", method, requestOf(self).method);
}

HRESULT STDMETHODCALLTYPE requestPutMethod(ComObject* self, const wchar_t* method) {
    return putText(self, "put_Method", "method", method, &requestOf(self).method);
}

// The content is null on every call, even after put_Content, which records its argument but stores
// nothing.
HRESULT STDMETHODCALLTYPE requestGetContent(ComObject* self, void** content) {
    MethodCall call(self, "get_Content");
    return FinishObject(call, "content", content, nullptr);
}

HRESULT STDMETHODCALLTYPE requestPutContent(ComObject* self, void* content) {
    MethodCall call(self, "put_Content");
    call.Arg("content", PointerValue(content));
    return call.Finish(S_OK);
}

// get_Headers, the interface's last slot, gets no function here.
const MethodTable& requestTable() {
    static const MethodTable t = MethodTable(Iface::WebResourceRequest)
                                     .Bind("get_Uri", &requestGetUri)
                                     .Bind("put_Uri", &requestPutUri)
                                     .Bind("get_Method", &requestGetMethod)
                                     .Bind("put_Method", &requestPutMethod)
                                     .Bind("get_Content", &requestGetContent)
                                     .Bind("put_Content", &requestPutContent);
    return t;
}

// --- ICoreWebView2NavigationCompletedEventArgs

const Action& navigationOf(ComObject* self) { return *OwnerOf<NavigationArgs>(self)->action; }

// The navigation getters read straight from the scripted Action, not from a copy, so the Action
// has to stay alive while a client can still hold these arguments.
HRESULT STDMETHODCALLTYPE navigationGetIsSuccess(ComObject* self, BOOL* isSuccess) {
    MethodCall call(self, "get_IsSuccess");
    return FinishSigned(call, "isSuccess", isSuccess, navigationOf(self).success);
}

HRESULT STDMETHODCALLTYPE navigationGetWebErrorStatus(ComObject* self, UINT32* status) {
    MethodCall call(self, "get_WebErrorStatus");
    return FinishUnsigned(call, "webErrorStatus", status, navigationOf(self).webErrorStatus);
}

HRESULT STDMETHODCALLTYPE navigationGetNavigationId(ComObject* self, UINT64* navigationId) {
    MethodCall call(self, "get_NavigationId");
    // The id is 64 bits wide, so it is written through OutCell and OutValue directly, while the
    // UINT32 getters go through FinishUnsigned.
    if (!call.OutCell("navigationId", navigationId, sizeof *navigationId))
        return call.Finish(E_POINTER, "bad-argument");
    UINT64 value = navigationOf(self).navigationId;
    call.OutValue<UINT64>("navigationId", navigationId, value, UnsignedDecimal(value));
    return call.Finish(S_OK);
}

const MethodTable& navigationTable() {
    static const MethodTable t = MethodTable(Iface::NavigationCompletedEventArgs)
                                     .Bind("get_IsSuccess", &navigationGetIsSuccess)
                                     .Bind("get_WebErrorStatus", &navigationGetWebErrorStatus)
                                     .Bind("get_NavigationId", &navigationGetNavigationId);
    return t;
}

// --- ICoreWebView2NavigationStartingEventArgs

NavigationStartingArgs& startingOf(ComObject* self) { return *OwnerOf<NavigationStartingArgs>(self); }

HRESULT STDMETHODCALLTYPE startingGetUri(ComObject* self, wchar_t** uri) {
    MethodCall call(self, "get_Uri");
    return FinishText(call, "uri", uri, startingOf(self).uri);
}

HRESULT STDMETHODCALLTYPE startingGetIsUserInitiated(ComObject* self, BOOL* isUserInitiated) {
    MethodCall call(self, "get_IsUserInitiated");
    return FinishSigned(call, "isUserInitiated", isUserInitiated, startingOf(self).userInitiated);
}

HRESULT STDMETHODCALLTYPE startingGetIsRedirected(ComObject* self, BOOL* isRedirected) {
    MethodCall call(self, "get_IsRedirected");
    return FinishSigned(call, "isRedirected", isRedirected, startingOf(self).redirected);
}

HRESULT STDMETHODCALLTYPE startingGetCancel(ComObject* self, BOOL* cancel) {
    MethodCall call(self, "get_Cancel");
    return FinishSigned(call, "cancel", cancel, startingOf(self).cancel);
}

// The value is kept as given, without being reduced to 0 or 1. After put_Cancel(5), get_Cancel
// reports 5, and a reader such as RunFrameNavigation treats any non-zero value as a cancel.
HRESULT STDMETHODCALLTYPE startingPutCancel(ComObject* self, BOOL cancel) {
    MethodCall call(self, "put_Cancel");
    call.Arg("cancel", Decimal(cancel));
    if (call.Failing()) return call.Finish(S_OK);
    startingOf(self).cancel = cancel;
    return call.Finish(S_OK);
}

HRESULT STDMETHODCALLTYPE startingGetNavigationId(ComObject* self, UINT64* navigationId) {
    MethodCall call(self, "get_NavigationId");
    if (!call.OutCell("navigationId", navigationId, sizeof *navigationId))
        return call.Finish(E_POINTER, "bad-argument");
    UINT64 value = startingOf(self).navigationId;
    call.OutValue<UINT64>("navigationId", navigationId, value, UnsignedDecimal(value));
    return call.Finish(S_OK);
}

// get_RequestHeaders has a slot in the interface but gets no function here.
const MethodTable& startingTable() {
    static const MethodTable t = MethodTable(Iface::NavigationStartingEventArgs)
                                     .Bind("get_Uri", &startingGetUri)
                                     .Bind("get_IsUserInitiated", &startingGetIsUserInitiated)
                                     .Bind("get_IsRedirected", &startingGetIsRedirected)
                                     .Bind("get_Cancel", &startingGetCancel)
                                     .Bind("put_Cancel", &startingPutCancel)
                                     .Bind("get_NavigationId", &startingGetNavigationId);
    return t;
}

// A filter's address pattern: '*' stands for any run of characters.
bool wildcardMatch(const wchar_t* pattern, const wchar_t* text) {
    // An empty pattern matches only an empty text, so the whole text has to be covered: the
    // pattern "ab" does not match "abc".
    if (*pattern == L'\0') return *text == L'\0';
    if (*pattern == L'*') {
        // Tries the rest of the pattern at each position, starting with an empty run and ending at
        // the terminator. For "a*c" on "abc", "c" fails against "bc", then matches "c". The
        // terminator itself is tried before giving up, which is how a trailing '*' matches.
        for (const wchar_t* t = text;; ++t) {
            if (wildcardMatch(pattern + 1, t)) return true;
            if (*t == L'\0') return false;
        }
    }
    // Every other character, '?' included, must match exactly, and case counts. The terminator
    // test comes first so the recursion never steps past the end of the text.
    return *text != L'\0' && *pattern == *text && wildcardMatch(pattern + 1, text + 1);
}

// --- ICoreWebView2AcceleratorKeyPressedEventArgs

AcceleratorArgs& acceleratorOf(ComObject* self) { return *OwnerOf<AcceleratorArgs>(self); }

// COREWEBVIEW2_PHYSICAL_KEY_STATUS
struct PhysicalKeyStatus {
    // The client reads this struct by its binary layout: six 4-byte fields in this order, 24 bytes
    // in all. Reordering or resizing a field would make the client read wrong values without any
    // error.
    UINT32 RepeatCount;
    UINT32 ScanCode;
    BOOL IsExtendedKey;
    BOOL IsMenuKeyDown;
    BOOL WasKeyDown;
    BOOL IsKeyReleased;
};

HRESULT STDMETHODCALLTYPE acceleratorGetKind(ComObject* self, UINT32* keyEventKind) {
    MethodCall call(self, "get_KeyEventKind");
    return FinishUnsigned(call, "keyEventKind", keyEventKind, acceleratorOf(self).action->keyEventKind);
}

HRESULT STDMETHODCALLTYPE acceleratorGetVirtualKey(ComObject* self, UINT32* virtualKey) {
    MethodCall call(self, "get_VirtualKey");
    return FinishUnsigned(call, "virtualKey", virtualKey, acceleratorOf(self).action->virtualKey);
}

HRESULT STDMETHODCALLTYPE acceleratorGetLParam(ComObject* self, INT32* lParam) {
    MethodCall call(self, "get_KeyEventLParam");
    return FinishSigned(call, "lParam", lParam, acceleratorOf(self).action->lParam);
}

HRESULT STDMETHODCALLTYPE acceleratorGetPhysicalKeyStatus(ComObject* self, PhysicalKeyStatus* status) {
    MethodCall call(self, "get_PhysicalKeyStatus");
    if (!call.OutCell("physicalKeyStatus", status, sizeof *status)) return call.Finish(E_POINTER, "bad-argument");
    const Action& a = *acceleratorOf(self).action;
    // Kinds 1 and 3 are the key-up kinds (KEY_UP, SYSTEM_KEY_UP).
    const BOOL released = (a.keyEventKind == 1 || a.keyEventKind == 3) ? TRUE : FALSE;
    // Kinds 2 and 3 count as having the menu key down. Kind 0 thus gives menu FALSE and released
    // FALSE, while kind 3 gives TRUE for both. The repeat count is fixed at 1, the extended flag
    // at FALSE, and WasKeyDown follows the released flag.
    PhysicalKeyStatus value{1, a.scanCode, FALSE, a.keyEventKind >= 2 ? TRUE : FALSE, released, released};
    char shown[96];
    // Only repeat, scan code and release state go into the shown text. Even with the widest
    // numbers it stays under 60 characters, well inside the buffer.
    std::snprintf(shown, sizeof shown, "{repeat=%u,scan=%u,released=%d}", value.RepeatCount, value.ScanCode,
                  value.IsKeyReleased);
    call.OutValue<PhysicalKeyStatus>("physicalKeyStatus", status, value, shown);
    return call.Finish(S_OK);
}

HRESULT STDMETHODCALLTYPE acceleratorGetHandled(ComObject* self, BOOL* handled) {
    MethodCall call(self, "get_Handled");
    return FinishSigned(call, "handled", handled, acceleratorOf(self).handled);
}

// Stores the flag as given; get_Handled returns the same number.
HRESULT STDMETHODCALLTYPE acceleratorPutHandled(ComObject* self, BOOL handled) {
    MethodCall call(self, "put_Handled");
    call.Arg("handled", Decimal(handled));
    if (call.Failing()) return call.Finish(S_OK);
    acceleratorOf(self).handled = handled;
    return call.Finish(S_OK);
}

const MethodTable& acceleratorTable() {
    static const MethodTable t = MethodTable(Iface::AcceleratorKeyPressedEventArgs)
                                     .Bind("get_KeyEventKind", &acceleratorGetKind)
                                     .Bind("get_VirtualKey", &acceleratorGetVirtualKey)
                                     .Bind("get_KeyEventLParam", &acceleratorGetLParam)
                                     .Bind("get_PhysicalKeyStatus", &acceleratorGetPhysicalKeyStatus)
                                     .Bind("get_Handled", &acceleratorGetHandled)
                                     .Bind("put_Handled", &acceleratorPutHandled);
    return t;
}

}  // namespace

// Copies the address and method out of the action, so put_Uri and put_Method change this object
// and leave the scenario as it was.
WebResourceRequest* NewWebResourceRequest(Session& s, const Action& a) {
    auto* r = MakeObject<WebResourceRequest>(s, Iface::WebResourceRequest, requestTable());
    r->uri = Wide(a.uri);
    r->method = Wide(a.method);
    return r;
}

// The action can override what would otherwise be derived, so a scenario can present a JSON form
// or a source that does not follow from the text or from the caller's `source`.
WebMessageArgs* NewWebMessageArgs(Session& s, const Action& a, const std::wstring& source) {
    auto* m = MakeObject<WebMessageArgs>(s, Iface::WebMessageReceivedEventArgs, messageTable());
    m->isString = a.isString;
    m->text = Wide(a.text);
    // Without scripted JSON the text is encoded as a JSON string, whatever `isString` says. A
    // non-string message therefore needs its JSON given in the action if it is to look like an
    // object or a number.
    m->json = a.hasJson ? Wide(a.json) : jsonString(m->text);
    m->source = a.hasSource ? Wide(a.source) : source;
    return m;
}

// The permission state is not set here, so it keeps its initial value until a handler calls
// put_State.
PermissionArgs* NewPermissionArgs(Session& s, const Action& a) {
    auto* p = MakeObject<PermissionArgs>(s, Iface::PermissionRequestedEventArgs, permissionTable());
    p->uri = Wide(a.uri);
    p->kind = a.permissionKind;
    p->userInitiated = a.userInitiated;
    return p;
}

// Keeps a pointer to the action, not a copy, so the action must outlive the arguments. The request
// is created along with them even when get_Request is scripted to fail or to hand out null.
ResourceArgs* NewResourceArgs(Session& s, const Action& a) {
    auto* r = MakeObject<ResourceArgs>(s, Iface::WebResourceRequestedEventArgs, resourceTable());
    r->action = &a;
    r->request = NewWebResourceRequest(s, a);
    return r;
}

// Stores the action's address; the getters read through it later, so a temporary Action must not
// be passed.
NavigationArgs* NewNavigationArgs(Session& s, const Action& a) {
    auto* n = MakeObject<NavigationArgs>(s, Iface::NavigationCompletedEventArgs, navigationTable());
    n->action = &a;
    return n;
}

// Takes plain values instead of an Action because a start can come from a caller's own address and
// id. The bools become TRUE or FALSE, the BOOL form the getters return.
NavigationStartingArgs* NewNavigationStartingArgs(Session& s, const std::wstring& uri, std::uint64_t id,
                                                  bool userInitiated, bool redirected) {
    auto* n = MakeObject<NavigationStartingArgs>(s, Iface::NavigationStartingEventArgs, startingTable());
    n->uri = uri;
    n->navigationId = id;
    n->userInitiated = userInitiated ? TRUE : FALSE;
    n->redirected = redirected ? TRUE : FALSE;
    return n;
}

// True as soon as one filter fits in both context and address; a view without filters matches
// nothing. A filter context of 0 fits any request, so {0, "*"} accepts everything, while a filter
// with context 3 accepts only requests whose context is 3.
bool FilterMatches(const WebView& v, const std::wstring& uri, UINT32 context) {
    for (const WebResourceFilter& f : v.filters)
        if ((f.context == 0 || f.context == context) && wildcardMatch(f.uri.c_str(), uri.c_str())) return true;
    return false;
}

// The key data stays in the action and is read through this pointer; just the handled flag lives
// in the arguments object.
AcceleratorArgs* NewAcceleratorArgs(Session& s, const Action& a) {
    auto* k = MakeObject<AcceleratorArgs>(s, Iface::AcceleratorKeyPressedEventArgs, acceleratorTable());
    k->action = &a;
    return k;
}

}  // namespace runtime_double
