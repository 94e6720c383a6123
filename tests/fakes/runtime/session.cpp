/*
 * Delivers what the runtime double owes the shell, at the moment the scenario sets, and logs each
 * handler call. Schedule stores a completion in the session and posts a message or sets a timer
 * carrying its index; the session's message-only window receives it and deliver invokes and
 * releases the handler. While a handler runs, handlerDepth is above zero and whatever falls due is
 * queued in deferred, to be drained one flush message at a time afterwards. Nothing here locks,
 * and the window belongs to the thread that called NewSession, so that thread must pump messages
 * for anything to arrive.
 */
#include "session.h"

#include <map>
#include <utility>

#include "log.h"
#include "navigations.h"
#include "objects.h"
#include "probe.h"
#include "timeline.h"

namespace runtime_double {
namespace {

constexpr wchar_t kDeliveryWindowClass[] = L"LoomsteadRuntimeDoubleDelivery";

// A 32-bit HRESULT travels in a 64-bit register whose upper half the x64
// convention leaves undefined; the double fills it with a pattern so that a
// shell that forgets to look at the low 32 bits only is caught.
constexpr std::uintptr_t kUpperHalfPattern = 0xA5A5A5A5ull << 32;

// Sits in the out cell before a probing QueryInterface, to see whether the
// handler wrote it.
void* const kUnwrittenCell = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x5eed5eed));

// The first pointer in a COM object leads to its method table, so a slot number picks the method:
// 0 to 2 are QueryInterface, AddRef and Release, 3 is the first method of the interface itself.
// Nothing is checked here; callers test the object with Callable first.
template <class R, class... A>
R callSlot(void* object, int slot, A... args) {
    using Fn = R(STDMETHODCALLTYPE*)(void*, A...);
    void* const* table = *static_cast<void* const* const*>(object);
    return reinterpret_cast<Fn>(table[slot])(object, args...);
}

std::string handlerName(Handler kind, const char* method) { return std::string(Info(kind).name) + "." + method; }

// The delivered flag is set before anything else, so a second arrival for the same index does
// nothing. That happens when an aborted creation still has its message in the queue, or when the
// handler runs a message loop.
void deliver(Session& s, std::size_t index) {
    if (index >= s.completions.size() || s.completions[index].delivered) return;
    s.completions[index].delivered = true;
    // A copy: handlers may schedule more completions, which can move the vector.
    const Completion c = s.completions[index];
    // Destroying the watcher sends it WM_DESTROY, which creationProc would take for an abort; it
    // skips this entry because delivered is already true.
    if (c.watcher != nullptr && IsWindow(c.watcher)) DestroyWindow(c.watcher);
    if (c.scriptView != nullptr && c.scriptIndex < c.scriptView->documentScripts.size() && SUCCEEDED(c.errorCode)) {
        // From here on every document the view creates runs the script.
        c.scriptView->documentScripts[c.scriptIndex].ready = true;
        Note("script-ready",
             "view=" + UnsignedDecimal(c.scriptView->index) + " id=" + UnsignedDecimal(c.scriptIndex + 1));
    }
    if (c.handler == nullptr) return;  // a script added without a completion handler
    if (c.controller != nullptr && c.object != nullptr) CreateHostWindow(*c.controller);
    // The text pointer leads into the local copy, so it is valid during Invoke but not after this
    // function returns.
    std::uintptr_t second =
        c.argIsText ? reinterpret_cast<std::uintptr_t>(c.text.c_str()) : reinterpret_cast<std::uintptr_t>(c.object);
    std::string secondShown = c.argIsText ? Quote(c.text.c_str(), c.text.size()) : PointerValue(c.object);
    // The cast to 32 bits stops sign extension from overwriting the pattern: E_ABORT, 0x80004004,
    // goes out as 0xA5A5A5A580004004.
    std::uintptr_t code = kUpperHalfPattern | static_cast<std::uint32_t>(c.errorCode);
    HRESULT hr = InvokeHandler(s, c.kind, c.handler, "errorCode", HresultValue(c.errorCode), code, c.argName,
                               secondShown, second);
    (void)hr;  // the runtime does not look at what a completion handler returns
    // This may be the handler's last reference, so c.handler must not be used past this point.
    HandlerRelease(s, c.kind, c.handler);
    if (c.controllerReadyAfter && c.object != nullptr) StartTimeline(s);
}

// What the delivery window's messages and timers do.
void handle(Session& s, UINT message, WPARAM wParam) {
    switch (message) {
    case kDeliverCompletionMessage: deliver(s, wParam); return;
    case kDeliverStepMessage: RunStep(s, wParam); return;
    case kDeliverNavigationMessage: DeliverNavigation(s, wParam); return;
    case kDeliverNavigationStartMessage: BeginNavigation(s, wParam); return;
    case WM_TIMER:
        // SetTimer repeats until killed. Killing first makes each timer fire once, even if the
        // work below pumps messages for longer than the delay.
        KillTimer(s.window, wParam);
        // Timer ids share one number space: kStepTimer is matched exactly, then the bases from the
        // highest down. kRepeatTimerBase must be the larger base, or the navigation branch would
        // swallow nothing but leave its own range to the repeats.
        if (wParam == kStepTimer) {
            StepTimerFired(s);
        } else if (wParam >= kRepeatTimerBase) {
            RepeatDue(s, wParam - kRepeatTimerBase);
        } else if (wParam >= kNavigationTimerBase) {
            DeliverNavigation(s, wParam - kNavigationTimerBase);
        } else {
            // Completion timers are numbered from 1, so timer 1 is completion 0. Their ids must
            // stay below kNavigationTimerBase.
            deliver(s, wParam - 1);
        }
        return;
    default: return;
    }
}

bool isDelivery(UINT message) {
    return message == kDeliverCompletionMessage || message == kDeliverStepMessage ||
           message == kDeliverNavigationMessage || message == kDeliverNavigationStartMessage || message == WM_TIMER;
}

const char* deliveryName(UINT message) {
    switch (message) {
    case kDeliverCompletionMessage: return "completion";
    case kDeliverStepMessage: return "step";
    case kDeliverNavigationMessage: return "navigation";
    case kDeliverNavigationStartMessage: return "navigation-start";
    default: return "timer";
    }
}

LRESULT CALLBACK deliveryProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* s = reinterpret_cast<Session*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The session pointer is null while the window is still being created; those messages fall
    // through to DefWindowProcW.
    if (s != nullptr && isDelivery(message)) {
        if (s->handlerDepth > 0) {
            // The runtime delivers one callback at a time: while a handler of
            // the shell runs (a message box's loop inside it dispatches this),
            // what is due waits until it has returned.
            if (message == WM_TIMER) KillTimer(window, wParam);  // a timer would fire again meanwhile
            s->deferred.push_back(Deferred{message, wParam});
            Note("serialised", std::string("kind=") + deliveryName(message) + " index=" + UnsignedDecimal(wParam) +
                                   " depth=" + Decimal(s->handlerDepth));
            return 0;
        }
        handle(*s, message, wParam);
        return 0;
    }
    if (s != nullptr && message == kFlushMessage) {
        // Cleared before the delivery, so that a handler invoked by it can post the next flush
        // itself; the check further down then avoids a second one. A flush that arrives inside a
        // running handler delivers nothing, and InvokeHandler posts another on the way out.
        s->flushPosted = false;
        if (!s->deferred.empty() && s->handlerDepth == 0) {
            // Copied and removed before it is handled, because handling can append to the queue
            // and move its elements.
            const Deferred d = s->deferred.front();
            s->deferred.erase(s->deferred.begin());
            handle(*s, d.message, d.wParam);
        }
        if (!s->deferred.empty() && s->handlerDepth == 0 && !s->flushPosted) {
            s->flushPosted = true;
            PostMessageW(window, kFlushMessage, 0, 0);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The child a pending controller creation keeps in the parent window: when
// the parent is destroyed before the creation completed, the runtime
// completes it with E_ABORT before DestroyWindow returns.
LRESULT CALLBACK creationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The completion is delivered straight from WM_DESTROY, not through the queue, so it reaches
    // the shell even while another of its handlers is running.
    if (message == WM_DESTROY) {
        auto* s = reinterpret_cast<Session*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        for (std::size_t i = 0; s != nullptr && i < s->completions.size(); ++i) {
            Completion& c = s->completions[i];
            if (c.watcher != window || c.delivered) continue;
            // Cleared so that deliver does not call DestroyWindow on a window already being
            // destroyed.
            c.watcher = nullptr;
            c.errorCode = E_ABORT;
            c.object = nullptr;
            c.controllerReadyAfter = false;
            KillTimer(s->window, 1 + i);
            Note("creation-aborted", "parent=" + PointerValue(GetParent(window)) + " index=" + UnsignedDecimal(i));
            // The handler may schedule more completions and move the vector, so c is dead after
            // this call; the loop goes on by index and reads the size again.
            deliver(*s, i);
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The static initialiser registers both classes once per process, however many sessions are made.
void registerDeliveryClass() {
    static bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = deliveryProc;
        wc.hInstance = DoubleModule();
        wc.lpszClassName = kDeliveryWindowClass;
        WNDCLASSEXW creation = wc;
        creation.lpfnWndProc = creationProc;
        creation.lpszClassName = kCreationWindowClass;
        return RegisterClassExW(&wc) != 0 && RegisterClassExW(&creation) != 0;
    }();
    (void)registered;
}

struct WindowSearch {
    HWND exclude;
    HWND visible = nullptr;
    HWND any = nullptr;
};

// The double's own windows (of every session) are never the shell's.
bool isDoubleWindow(HWND window) {
    wchar_t name[64];
    int n = GetClassNameW(window, name, 64);
    std::wstring cls(name, n > 0 ? static_cast<std::size_t>(n) : 0);
    return cls == kDeliveryWindowClass || cls == kHostWindowClass || cls == kCreationWindowClass;
}

// Returning FALSE ends the enumeration, so the first visible window wins; the first hidden one is
// kept as a fallback. Owned windows, such as dialogs with an owner, are passed over.
BOOL CALLBACK considerWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    if (window == search->exclude || GetWindow(window, GW_OWNER) != nullptr || isDoubleWindow(window)) return TRUE;
    if (search->any == nullptr) search->any = window;
    if (IsWindowVisible(window)) {
        search->visible = window;
        return FALSE;
    }
    return TRUE;
}

HWND threadTopLevelWindow(const Session& s) {
    WindowSearch search{s.window};
    EnumThreadWindows(s.thread, considerWindow, reinterpret_cast<LPARAM>(&search));
    return search.visible != nullptr ? search.visible : search.any;
}

}  // namespace

// Looks the module up by the address of this very function, which gives the module containing the
// double even when that is a DLL and not the executable. The reference count is left alone, so
// callers owe no FreeLibrary.
HINSTANCE DoubleModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&DoubleModule), &module);
    return module;
}

Session* NewSession(Scenario scenario) {
    static int nextId = 1;
    auto* s = new Session();  // lives until the process ends, like the runtime's objects
    s->id = nextId++;
    s->thread = GetCurrentThreadId();
    s->scenario = std::move(scenario);
    registerDeliveryClass();
    s->window =
        CreateWindowExW(0, kDeliveryWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, DoubleModule(), nullptr);
    SetWindowLongPtrW(s->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
    return s;
}

// Returns the number of earlier calls for the same scenario path and kind: 0, then 1, then 2. The
// count is kept outside the session so that a new session on the same path continues it.
int CountCreation(Session& s, int kind) {
    static std::map<std::pair<std::wstring, int>, int> counts;  // lives as long as the process
    return counts[{s.scenarioPath, kind}]++;
}

// The index doubles as message parameter and timer id, so entries must not be erased or reordered.
// No reference is added to the handler here although deliver releases one, so the caller must have
// counted it.
std::size_t Schedule(Session& s, Completion c) {
    std::size_t index = s.completions.size();
    s.completions.push_back(std::move(c));
    Completion& added = s.completions.back();
    // The watcher is made before the delay is looked at, so a creation held with kNever also ends
    // with E_ABORT when its parent window is destroyed.
    if (added.kind == Handler::ControllerCompleted && IsWindow(added.controller ? added.controller->parent : nullptr)) {
        added.watcher = CreateWindowExW(0, kCreationWindowClass, L"", WS_CHILD, 0, 0, 0, 0, added.controller->parent,
                                        nullptr, DoubleModule(), nullptr);
        SetWindowLongPtrW(added.watcher, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&s));
    }
    if (added.delayMs == kNever) {
        Note("held", "handler=" + PointerValue(added.handler) + " interface=" + Info(added.kind).name);
        return index;
    }
    // Even a zero delay goes through the queue, so the handler is not invoked from inside
    // Schedule. With a delay of 50, completion 2 gets timer 3, which handle turns back into index
    // 2.
    if (added.delayMs == 0)
        PostMessageW(s.window, kDeliverCompletionMessage, index, 0);
    else
        SetTimer(s.window, 1 + index, static_cast<UINT>(added.delayMs), nullptr);
    return index;
}

void Register(Session& s, Handler kind, void* handler, std::int64_t token, ComObject* source) {
    s.registrations.push_back(Registration{kind, handler, token, true, source});
    HandlerAddRef(s, kind, handler);
    ProbeHandler(s, kind, handler);
}

// The entry stays in the list, marked inactive, so a second removal with the same token finds
// nothing and returns null. The reference Register added is still counted on the returned handler;
// releasing it is left to the caller.
void* Unregister(Session& s, Handler kind, std::int64_t token) {
    for (Registration& r : s.registrations) {
        if (r.kind == kind && r.token == token && r.active) {
            r.active = false;
            return r.handler;
        }
    }
    return nullptr;
}

// Before a controller with a living parent window exists, the target is searched among the
// top-level windows of the session's thread. WM_CLOSE is posted, so the shell handles it from its
// own message loop and not inside this call.
void CloseShellWindow(Session& s, const char* point) {
    HWND target = nullptr;
    if (s.controller != nullptr && IsWindow(s.controller->parent))
        target = s.controller->parent;
    else
        target = threadTopLevelWindow(s);
    if (target == nullptr) {
        Error("close", std::string("no window of the shell to close at ") + point);
        return;
    }
    Note("close", "hwnd=" + PointerValue(target) + " point=" + point);
    PostMessageW(target, WM_CLOSE, 0, 0);
}

// The values in first and second are what the handler receives; the shown strings go to the log
// alone.
HRESULT InvokeHandler(Session& s, Handler kind, void* handler, const char* firstName, const std::string& firstShown,
                      std::uintptr_t first, const char* secondName, const std::string& secondShown,
                      std::uintptr_t second) {
    const std::string name = handlerName(kind, "Invoke");
    LogLine("invoke", name)
        .Field("this", PointerValue(handler))
        .Field(firstName, firstShown)
        .Field(secondName, secondShown)
        .Write();
    // Four slots are needed: the three of IUnknown and Invoke.
    if (!Callable(handler, 4)) {
        Error(name, "handler " + PointerValue(handler) + " cannot be called");
        return E_POINTER;
    }
    // A counter and not a flag, because calls can nest: an abort during a handler raises it from 1
    // to 2, and the return to 1 must not start the flush yet.
    ++s.handlerDepth;
    HRESULT hr = callSlot<HRESULT>(handler, 3, first, second);
    --s.handlerDepth;
    LogLine("return", name).Field("this", PointerValue(handler)).Arrow().Field("hr", HresultValue(hr)).Write();
    // What came while it ran is delivered now, one message at a time, in order.
    if (s.handlerDepth == 0 && !s.deferred.empty() && !s.flushPosted) {
        s.flushPosted = true;
        PostMessageW(s.window, kFlushMessage, 0, 0);
    }
    return hr;
}

namespace {

ULONG countCall(Handler kind, void* handler, const char* method, int slot) {
    const std::string name = handlerName(kind, method);
    LogLine("invoke", name).Field("this", PointerValue(handler)).Write();
    if (!Callable(handler, 4)) {
        Error(name, "handler " + PointerValue(handler) + " cannot be called");
        return 0;
    }
    ULONG refs = callSlot<ULONG>(handler, slot);
    LogLine("return", name).Field("this", PointerValue(handler)).Arrow().Field("refs", UnsignedDecimal(refs)).Write();
    return refs;
}

}  // namespace

ULONG HandlerAddRef(Session&, Handler kind, void* handler) { return countCall(kind, handler, "AddRef", 1); }

ULONG HandlerRelease(Session&, Handler kind, void* handler) { return countCall(kind, handler, "Release", 2); }

// Asks for the handler's own interface, IUnknown and the web view interface. An answer is judged
// by whether result and out cell agree, not by which interfaces are accepted.
void ProbeHandler(Session& s, Handler kind, void* handler) {
    if (!s.scenario.queryHandlers) return;
    IID unknown{};
    ParseIid("00000000-0000-0000-c000-000000000046", &unknown);
    const IID asked[] = {IidOf(kind), unknown, IidOf(Iface::WebView)};
    const std::string name = handlerName(kind, "QueryInterface");
    for (const IID& iid : asked) {
        void* cell = kUnwrittenCell;
        LogLine("invoke", name)
            .Field("this", PointerValue(handler))
            .Field("riid", IidValue(&iid))
            .Field("ppvObject", PointerValue(&cell))
            .Write();
        if (!Callable(handler, 4)) {
            Error(name, "handler " + PointerValue(handler) + " cannot be called");
            return;
        }
        HRESULT hr = callSlot<HRESULT>(handler, 0, &iid, &cell);
        LogLine("return", name)
            .Field("this", PointerValue(handler))
            .Arrow()
            .Field("hr", HresultValue(hr))
            .Field("*ppvObject", cell == kUnwrittenCell ? "unwritten" : PointerValue(cell))
            .Write();
        if (FAILED(hr)) {
            // The cell starts with a marker that is not null, so a handler that fails without
            // touching it is reported too.
            if (cell != nullptr) Error(name, "failed but did not set *ppvObject to null");
        } else if (cell == nullptr || cell == kUnwrittenCell) {
            Error(name, "succeeded without an interface pointer");
        } else if (Callable(cell, 3)) {
            HandlerRelease(s, kind, cell);  // the reference the successful query counted
        }
    }
}

void Note(const std::string& what, const std::string& fields) {
    WriteLogLine(fields.empty() ? "note " + what : "note " + what + " " + fields);
}

void Error(const std::string& what, const std::string& message) {
    WriteLogLine("error " + what + " message=" + QuoteUtf8(message));
}

}  // namespace runtime_double
