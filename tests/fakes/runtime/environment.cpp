// ICoreWebView2Environment, and the add_/remove_ pattern shared by the controller and the view.
#include <windows.h>

#include "log.h"
#include "moments.h"
#include "objects.h"
#include "probe.h"
#include "session.h"

namespace runtime_double {
namespace {

// The answer comes in two stages: the call returns an HRESULT at once, and the handler learns the
// outcome later through the Completion given to Schedule. A bad handler, a Failing() call or a
// non-zero scripted return ends the method before a controller is made or a reference is taken, so
// no completion follows those paths.
HRESULT STDMETHODCALLTYPE createController(ComObject* self, HWND parentWindow, void* handler) {
    Session& s = *self->session;
    MethodCall call(self, "CreateCoreWebView2Controller");
    call.Arg("parentWindow", PointerValue(parentWindow))
        .Arg("parentIsWindow", IsWindow(parentWindow) ? "1" : "0")
        .Arg("handler", PointerValue(handler));
    if (handler == nullptr || !Callable(handler, 4)) return call.Finish(E_INVALIDARG, "bad-argument");
    if (call.Failing()) return call.Finish(S_OK);
    // The first controller follows `controller`, every later one `popup-controller`.
    const bool first = s.controllers.empty();
    Creation c = first ? s.scenario.controller : s.scenario.popupController;
    // CountCreation stands left of the &&, so a try is counted even when `tries` is negative. A
    // negative value keeps the scripted outcome for every try; otherwise a default Creation
    // replaces it once the count reaches `tries`.
    if (first) {
        // The main controller of each environment counts as one try: a shell
        // that starts again from a new environment meets the next outcome.
        if (CountCreation(s, 1) >= c.tries && c.tries >= 0) c = Creation{};
    }
    if (c.returns != 0) return call.Finish(static_cast<HRESULT>(c.returns), "scenario-returns");
    HRESULT hr = call.Finish(S_OK);

    // As the runtime does, every call makes a controller and a view of its own.
    Controller* made = NewController(s, parentWindow);
    // The completion uses the handler after this method has returned, when the caller may have
    // dropped its own reference, so one is taken here.
    HandlerAddRef(s, Handler::ControllerCompleted, handler);
    ProbeHandler(s, Handler::ControllerCompleted, handler);
    // This reads the scenario and not `c`, which may have been swapped for a default Creation
    // above.
    if (s.scenario.controller.closeWindowFirst && first) CloseShellWindow(s, "controller");

    Completion done{};
    done.kind = Handler::ControllerCompleted;
    done.handler = handler;
    done.errorCode = static_cast<HRESULT>(c.completion);
    done.argName = "createdController";
    // The handler may be told null although a controller exists; `done.controller` carries the
    // real one either way.
    done.object = HandsObject(c) ? &made->com : nullptr;
    done.delayMs = c.delayMs;
    done.controllerReadyAfter = first;
    done.controller = made;
    Schedule(s, done);
    return hr;
}

HRESULT STDMETHODCALLTYPE getBrowserVersionString(ComObject* self, wchar_t** versionInfo) {
    MethodCall call(self, "get_BrowserVersionString");
    return FinishText(call, "versionInfo", versionInfo, Wide(self->session->scenario.browserVersion));
}

const MethodTable& table() {
    static const MethodTable t =
        BindEnvironmentMoments(MethodTable(Iface::Environment)
                                   .Bind("CreateCoreWebView2Controller", &createController)
                                   .Bind("get_BrowserVersionString", &getBrowserVersionString));
    return t;
}

}  // namespace

Environment* NewEnvironment(Session& s) {
    auto* e = new Environment();
    InitComObject(&e->com, Iface::Environment, &s, e);
    e->com.vtbl = table().Entries();
    Note("created", "interface=ICoreWebView2Environment ptr=" + PointerValue(&e->com));
    return e;
}

// Copies unit by unit, which is lossless because wchar_t is 16 bits wide on Windows: a surrogate
// pair stays two units.
std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// The handler is judged before the token cell, so a call with both bad gets E_INVALIDARG and not
// E_POINTER. The session's counter moves only past all the checks: with nextToken at 5, the caller
// receives 5 and the counter becomes 6.
HRESULT AddHandlerMethod(ComObject* self, const char* method, const char* handlerKey, Handler kind, void* handler,
                         INT64* token) {
    Session& s = *self->session;
    MethodCall call(self, method);
    call.Arg(handlerKey, PointerValue(handler));
    bool cellOk = call.OutCell("token", token, sizeof *token);
    if (handler == nullptr || !Callable(handler, 4)) return call.Finish(E_INVALIDARG, "bad-argument");
    if (!cellOk) return call.Finish(E_POINTER, "bad-argument");
    if (call.Failing()) return call.Finish(S_OK);
    INT64 value = s.nextToken++;
    call.OutValue<INT64>("token", token, value, Decimal(value));
    HRESULT hr = call.Finish(S_OK);
    Register(s, kind, handler, value, self);
    return hr;
}

// The search goes by kind and token; `self` is not part of it. The handler's reference is released
// after Finish, since a release can run the client's own code.
HRESULT RemoveHandlerMethod(ComObject* self, const char* method, Handler kind, INT64 token) {
    Session& s = *self->session;
    MethodCall call(self, method);
    call.Arg("token", Decimal(token));
    if (call.Failing()) return call.Finish(S_OK);
    // The real runtime accepts unknown tokens too; the note makes them visible.
    void* handler = Unregister(s, kind, token);
    HRESULT hr = call.Finish(S_OK, handler != nullptr ? nullptr : "unknown-token");
    if (handler != nullptr) HandlerRelease(s, kind, handler);
    return hr;
}

}  // namespace runtime_double
