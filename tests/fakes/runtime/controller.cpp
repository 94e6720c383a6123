// ICoreWebView2Controller. The controller owns a plain child window of the
// shell's window, so sizing and focus have a visible effect as with the runtime.
#include <windows.h>

#include "log.h"
#include "objects.h"
#include "probe.h"
#include "session.h"

namespace runtime_double {
namespace {

// The cast is unchecked. It holds because NewController passes the Controller itself as the owner
// and binds this table only to that face.
Controller& controllerOf(ComObject* self) { return *OwnerOf<Controller>(self); }

// Does nothing before CreateHostWindow has run or after the window has gone with its parent. The
// bounds hold edges while SetWindowPos wants a size: left 10 and right 110 give a width of 100.
// The flags keep the stacking order and the active window as they are.
void placeHost(Controller& c) {
    if (c.host == nullptr || !IsWindow(c.host)) return;
    SetWindowPos(c.host, nullptr, c.bounds.left, c.bounds.top, c.bounds.right - c.bounds.left,
                 c.bounds.bottom - c.bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

HRESULT STDMETHODCALLTYPE getIsVisible(ComObject* self, BOOL* isVisible) {
    MethodCall call(self, "get_IsVisible");
    return FinishSigned(call, "isVisible", isVisible, controllerOf(self).visible);
}

HRESULT STDMETHODCALLTYPE putIsVisible(ComObject* self, BOOL isVisible) {
    MethodCall call(self, "put_IsVisible");
    call.Arg("isVisible", Decimal(isVisible));
    // Checked before any state changes, so a call that the scenario or a closed controller makes
    // fail leaves both the flag and the window alone. The other setters follow the same order; the
    // S_OK passed here is replaced in Finish.
    if (call.Failing()) return call.Finish(S_OK);
    Controller& c = controllerOf(self);
    c.visible = isVisible;
    // SW_SHOWNA shows the window without activating it, so a change of visibility does not move
    // the focus.
    if (c.host != nullptr && IsWindow(c.host)) ShowWindow(c.host, isVisible ? SW_SHOWNA : SW_HIDE);
    return call.Finish(S_OK);
}

HRESULT STDMETHODCALLTYPE getBounds(ComObject* self, RECT* bounds) {
    MethodCall call(self, "get_Bounds");
    if (!call.OutCell("bounds", bounds, sizeof *bounds)) return call.Finish(E_POINTER, "bad-argument");
    RECT value = controllerOf(self).bounds;
    call.OutValue<RECT>("bounds", bounds, value, RectValue(&value));
    return call.Finish(S_OK);
}

// The RECT arrives as the address of the caller's copy (x64 passes 16-byte records so).
HRESULT STDMETHODCALLTYPE putBounds(ComObject* self, const RECT* bounds) {
    MethodCall call(self, "put_Bounds");
    call.Arg("bounds", RectValue(bounds));
    // The pointer is tested before it is dereferenced. An unreadable one leaves the bounds and the
    // window as they were.
    if (bounds == nullptr || !Readable(bounds, sizeof *bounds)) return call.Finish(E_INVALIDARG, "bad-argument");
    if (call.Failing()) return call.Finish(S_OK);
    Controller& c = controllerOf(self);
    c.bounds = *bounds;
    placeHost(c);
    return call.Finish(S_OK);
}

HRESULT STDMETHODCALLTYPE getZoomFactor(ComObject* self, double* zoomFactor) {
    MethodCall call(self, "get_ZoomFactor");
    if (!call.OutCell("zoomFactor", zoomFactor, sizeof *zoomFactor)) return call.Finish(E_POINTER, "bad-argument");
    double value = controllerOf(self).zoom;
    call.OutValue<double>("zoomFactor", zoomFactor, value, RealValue(value));
    return call.Finish(S_OK);
}

// Takes any factor without a range check. The value is only kept for get_ZoomFactor and does not
// change the host window.
HRESULT STDMETHODCALLTYPE putZoomFactor(ComObject* self, double zoomFactor) {
    MethodCall call(self, "put_ZoomFactor");
    call.Arg("zoomFactor", RealValue(zoomFactor));
    if (call.Failing()) return call.Finish(S_OK);
    controllerOf(self).zoom = zoomFactor;
    return call.Finish(S_OK);
}

HRESULT STDMETHODCALLTYPE setBoundsAndZoomFactor(ComObject* self, const RECT* bounds, double zoomFactor) {
    MethodCall call(self, "SetBoundsAndZoomFactor");
    call.Arg("bounds", RectValue(bounds)).Arg("zoomFactor", RealValue(zoomFactor));
    // Refuses before either value is stored, so a bad rectangle leaves the zoom factor unchanged
    // as well.
    if (bounds == nullptr || !Readable(bounds, sizeof *bounds)) return call.Finish(E_INVALIDARG, "bad-argument");
    if (call.Failing()) return call.Finish(S_OK);
    Controller& c = controllerOf(self);
    c.bounds = *bounds;
    c.zoom = zoomFactor;
    placeHost(c);
    return call.Finish(S_OK);
}

HRESULT STDMETHODCALLTYPE moveFocus(ComObject* self, UINT32 reason) {
    MethodCall call(self, "MoveFocus");
    call.Arg("reason", UnsignedDecimal(reason));
    // Reasons 0, 1 and 2 are accepted; 3 and above are refused before the focus is touched.
    if (reason > 2) return call.Finish(E_INVALIDARG, "bad-argument");
    if (call.Failing()) return call.Finish(S_OK);
    Controller& c = controllerOf(self);
    // As the runtime answers while the parent window is minimised.
    if (IsWindow(c.parent) && IsIconic(c.parent)) return call.Finish(E_INVALIDARG, "minimised");
    // The line is written before the focus moves, because SetFocus sends messages at once and the
    // shell may make further calls while handling them. Those calls are then logged after this
    // one.
    HRESULT hr = call.Finish(S_OK);
    // The result is ignored, as the runtime ignores it.
    if (c.host != nullptr && IsWindow(c.host)) SetFocus(c.host);
    return hr;
}

HRESULT STDMETHODCALLTYPE addAcceleratorKeyPressed(ComObject* self, void* eventHandler, INT64* token) {
    return AddHandlerMethod(self, "add_AcceleratorKeyPressed", "eventHandler", Handler::AcceleratorKeyPressed,
                            eventHandler, token);
}

HRESULT STDMETHODCALLTYPE removeAcceleratorKeyPressed(ComObject* self, INT64 token) {
    return RemoveHandlerMethod(self, "remove_AcceleratorKeyPressed", Handler::AcceleratorKeyPressed, token);
}

HRESULT STDMETHODCALLTYPE getParentWindow(ComObject* self, HWND* parentWindow) {
    MethodCall call(self, "get_ParentWindow");
    if (!call.OutCell("parentWindow", parentWindow, sizeof *parentWindow))
        return call.Finish(E_POINTER, "bad-argument");
    // Gives back the stored handle without checking that the window still exists.
    HWND value = controllerOf(self).parent;
    call.OutValue<HWND>("parentWindow", parentWindow, value, PointerValue(value));
    return call.Finish(S_OK);
}

HRESULT STDMETHODCALLTYPE putParentWindow(ComObject* self, HWND parentWindow) {
    MethodCall call(self, "put_ParentWindow");
    call.Arg("parentWindow", PointerValue(parentWindow)).Arg("parentIsWindow", IsWindow(parentWindow) ? "1" : "0");
    if (call.Failing()) return call.Finish(S_OK);
    Controller& c = controllerOf(self);
    // Stored even when the handle is not a window; the call still succeeds and the log shows
    // parentIsWindow=0. The host window moves only when both handles are live windows.
    c.parent = parentWindow;
    if (c.host != nullptr && IsWindow(c.host) && IsWindow(parentWindow)) SetParent(c.host, parentWindow);
    return call.Finish(S_OK);
}

// Only logged: the host is a child window, so the system already moves it along with its parent.
HRESULT STDMETHODCALLTYPE notifyParentWindowPositionChanged(ComObject* self) {
    MethodCall call(self, "NotifyParentWindowPositionChanged");
    return call.Finish(S_OK);
}

HRESULT STDMETHODCALLTYPE close(ComObject* self) {
    MethodCall call(self, "Close");
    if (call.Failing()) return call.Finish(S_OK);
    // Finish comes first so that the Close line precedes the host-destroyed note. A second Close
    // finds the controller closed when its recorder is built, so it returns at Failing with the
    // note "closed".
    HRESULT hr = call.Finish(S_OK);
    Controller& c = controllerOf(self);
    // Must be set before DestroyWindow, which runs hostProc before it returns; otherwise the note
    // would say closed=0.
    c.closed = true;  // from here on the controller and its view refuse every call
    if (c.host != nullptr && IsWindow(c.host)) DestroyWindow(c.host);
    c.host = nullptr;
    return hr;
}

HRESULT STDMETHODCALLTYPE getDefaultBackgroundColor(ComObject* self, BackgroundColor* backgroundColor) {
    MethodCall call(self, "get_DefaultBackgroundColor");
    if (!call.OutCell("backgroundColor", backgroundColor, sizeof *backgroundColor))
        return call.Finish(E_POINTER, "bad-argument");
    const BackgroundColor value = controllerOf(self).background;
    call.OutValue<BackgroundColor>("backgroundColor", backgroundColor, value, ColorValue(value));
    return call.Finish(S_OK);
}

// The colour comes by value, its four bytes in one register. The runtime
// takes only alpha 0 (transparent) or 255 (opaque).
HRESULT STDMETHODCALLTYPE putDefaultBackgroundColor(ComObject* self, BackgroundColor backgroundColor) {
    MethodCall call(self, "put_DefaultBackgroundColor");
    call.Arg("backgroundColor", ColorValue(backgroundColor));
    // An alpha of 128, for example, is refused and the earlier colour stays.
    if (backgroundColor.A != 0 && backgroundColor.A != 255) return call.Finish(E_INVALIDARG, "bad-argument");
    if (call.Failing()) return call.Finish(S_OK);
    controllerOf(self).background = backgroundColor;
    return call.Finish(S_OK);
}

HRESULT STDMETHODCALLTYPE getCoreWebView2(ComObject* self, void** coreWebView2) {
    MethodCall call(self, "get_CoreWebView2");
    Controller& c = controllerOf(self);
    // A controller without a view answers S_OK with a null pointer.
    return FinishObject(call, "coreWebView2", coreWebView2, c.view ? &c.view->com : nullptr);
}

// One table serves all controllers and is built on first use. It must stay static, because each
// object's vtbl points into its array. The chain works on a temporary that is copied into t.
// Methods not bound here keep the stub that logs and returns E_NOTIMPL.
const MethodTable& table() {
    static const MethodTable t = MethodTable(Iface::Controller)
                                     .Bind("get_IsVisible", &getIsVisible)
                                     .Bind("put_IsVisible", &putIsVisible)
                                     .Bind("get_Bounds", &getBounds)
                                     .Bind("put_Bounds", &putBounds)
                                     .Bind("get_ZoomFactor", &getZoomFactor)
                                     .Bind("put_ZoomFactor", &putZoomFactor)
                                     .Bind("SetBoundsAndZoomFactor", &setBoundsAndZoomFactor)
                                     .Bind("MoveFocus", &moveFocus)
                                     .Bind("add_AcceleratorKeyPressed", &addAcceleratorKeyPressed)
                                     .Bind("remove_AcceleratorKeyPressed", &removeAcceleratorKeyPressed)
                                     .Bind("get_ParentWindow", &getParentWindow)
                                     .Bind("put_ParentWindow", &putParentWindow)
                                     .Bind("NotifyParentWindowPositionChanged", &notifyParentWindowPositionChanged)
                                     .Bind("Close", &close)
                                     .Bind("get_CoreWebView2", &getCoreWebView2)
                                     .Bind("get_DefaultBackgroundColor", &getDefaultBackgroundColor)
                                     .Bind("put_DefaultBackgroundColor", &putDefaultBackgroundColor);
    return t;
}

// The controller's window goes either by Close or, when the shell destroys
// its window first, with its parent: the note tells which.
LRESULT CALLBACK hostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        // The user data is zero until CreateHostWindow stores the controller, so a window
        // destroyed before that writes no note. Otherwise closed=1 means Close destroyed the
        // window, and closed=0 that it went before Close was called.
        if (auto* c = reinterpret_cast<Controller*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            Note("host-destroyed", "hwnd=" + PointerValue(window) + " controller=" + PointerValue(&c->com) +
                                       " closed=" + Decimal(c->closed ? 1 : 0));
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void registerHostClass() {
    // The static initialiser runs once however many controllers are created; registering the same
    // class name again in one module would fail.
    static bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = hostProc;
        wc.hInstance = DoubleModule();
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        wc.lpszClassName = kHostWindowClass;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
}

}  // namespace

// Sets up the controller's face before making the view, which receives the controller as its
// owner. The host window is not made here but in CreateHostWindow.
Controller* NewController(Session& s, HWND parent) {
    auto* c = new Controller();
    InitComObject(&c->com, Iface::Controller, &s, c);
    c->com.vtbl = table().Entries();
    c->parent = parent;
    // Without the variable the controller keeps the background it was constructed with.
    if (s.hasBackgroundVariable) c->background = s.backgroundVariable;
    Note("created", "interface=ICoreWebView2Controller ptr=" + PointerValue(&c->com));
    c->view = NewWebView(s, c);
    s.controllers.push_back(c);
    // The first controller also becomes the session's main one, together with its view and
    // settings. Later ones are found only through the controllers list.
    if (s.controller == nullptr) {
        s.controller = c;
        s.view = c->view;
        s.settings = c->view->settings;
    }
    return c;
}

// Returns null while the object works, otherwise the word that MethodCall logs as the note. A view
// or settings object has no closed flag of its own, so the path leads back to its controller:
// settings to view to controller.
const char* DeadReason(const ComObject* object) {
    const Controller* owner = nullptr;
    switch (object->iface) {
    // An environment has no controller, so only the death of the browser can stop it.
    case Iface::Environment: break;
    case Iface::Controller: owner = static_cast<const Controller*>(object->owner); break;
    case Iface::WebView: owner = static_cast<const WebView*>(object->owner)->controller; break;
    case Iface::Settings: {
        const WebView* view = static_cast<const Settings*>(object->owner)->view;
        owner = view != nullptr ? view->controller : nullptr;
        break;
    }
    default: return nullptr;  // event arguments belong to their event
    }
    // Tested first, so a closed controller in a dead session reports "dead".
    if (object->session != nullptr && object->session->browserDead) return "dead";
    if (owner != nullptr && owner->closed) return "closed";
    return nullptr;
}

void CreateHostWindow(Controller& c) {
    // A second call while the host exists does nothing, and neither does a call whose parent is
    // not a window.
    if (c.host != nullptr || !IsWindow(c.parent)) return;
    registerHostClass();
    // Created visible but with no size; it covers nothing until placeHost applies the bounds. The
    // module must be the one that registered the class, or the name is not found.
    c.host = CreateWindowExW(0, kHostWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, c.parent,
                             nullptr, DoubleModule(), nullptr);
    // Stores a bare pointer for hostProc, so the controller must outlive its window.
    SetWindowLongPtrW(c.host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&c));
    Note("host-window", "hwnd=" + PointerValue(c.host) + " parent=" + PointerValue(c.parent));
}

}  // namespace runtime_double
