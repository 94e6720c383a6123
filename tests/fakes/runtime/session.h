// One run of the runtime double: what CreateCoreWebView2EnvironmentWithOptions
// starts. It owns the scenario, the objects handed to the shell, the handlers the
// shell registered, and the hidden message-only window through which every
// completion and event is delivered from the UI thread's message dispatch.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "com_object.h"
#include "interfaces.h"
#include "scenario.h"

namespace runtime_double {

struct Environment;
struct ComObject;
struct Controller;
struct WebView;
struct Settings;

// A handler call that waits for the message dispatch.
struct Completion {
    Handler kind;
    void* handler;
    HRESULT errorCode;
    const char* argName;  // the second Invoke argument's name in the log
    bool argIsText = false;
    void* object = nullptr;             // the second argument when it is an object
    std::wstring text;                  // the second argument when it is a text
    int delayMs = 0;                    // 0 next dispatch, N ms, kNever
    bool controllerReadyAfter = false;  // the timeline starts once this one returns
    Controller* controller = nullptr;   // the controller a controller completion delivers
    bool delivered = false;
    // A script of AddScriptToExecuteOnDocumentCreated: ready for the documents
    // created from the moment its completion runs (the handler may be null).
    WebView* scriptView = nullptr;
    std::size_t scriptIndex = 0;
    HWND watcher = nullptr;  // a controller creation's child of the parent: its destruction aborts it
};

// One of the shell's own navigations, waiting for its completion
// (navigations.cpp). `action` carries what the event arguments answer.
struct PendingNavigation {
    Action* action = nullptr;
    bool delivered = false;
    bool canceled = false;
    WebView* view = nullptr;
    std::wstring uri;       // what get_Source answers once its document commits
    bool download = false;  // turns into a download: no document commits
    int delayMs = 0;        // from NavigationStarting to the commit and the completion
    bool started = false;   // NavigationStarting raised
    bool committed = false;
    bool byPage = false;  // started by the page (a timeline action), not by the shell
    bool userInitiated = false;
    bool completes = true;  // NavigationCompleted is raised for it
    int redirects = 0;      // NavigationStarting raised again this many times, same id
    bool keptPage = false;  // the page's beforeunload kept it: nothing commits
};

// A delivery-window message held back while a handler of the shell runs.
struct Deferred {
    unsigned message;
    std::uintptr_t wParam;
};

// A process failure raised again on a timer (process-failed repeat=).
struct Repeat {
    const Action* action;
    int left;
};

struct Registration {
    Handler kind;
    void* handler;
    std::int64_t token;
    bool active;
    ComObject* source = nullptr;  // the object whose add_ took it: its events only
};

struct Session {
    int id = 0;
    DWORD thread = 0;
    HWND window = nullptr;  // message-only delivery window
    Scenario scenario;
    std::wstring scenarioPath;  // tries= counts the creations of one scenario file in the process

    Environment* environment = nullptr;
    Controller* controller = nullptr;
    WebView* view = nullptr;
    Settings* settings = nullptr;
    // Every controller and view made, in creation order (the first ones above too).
    std::vector<Controller*> controllers;
    std::vector<WebView*> views;
    bool browserDead = false;  // the browser process exited: every object is dead
    // What WEBVIEW2_DEFAULT_BACKGROUND_COLOR gave when the entry was called
    // (the browser process inherits the environment then): every controller
    // of the session starts with it.
    bool hasBackgroundVariable = false;
    BackgroundColor backgroundVariable;
    int newWindowRequests = 0;  // raised
    int newWindowSettled = 0;   // outcome decided
    bool waitingForNewWindows = false;

    std::vector<Completion> completions;
    std::vector<Registration> registrations;
    std::int64_t nextToken = 1;

    bool navigated = false;
    bool ready = false;
    std::size_t nextStep = 0;  // first step not posted yet
    std::size_t groupEnd = 0;  // last step of the group posted most recently
    bool waitingForNavigate = false;

    // ---- navigation results ----
    std::vector<PendingNavigation> navigations;
    std::size_t navigateResultsTaken = 0;
    std::size_t stringResultsTaken = 0;
    std::uint64_t nextNavigationId = 1;
    ULONGLONG firstNavigationTick = 0;  // the log's at= counts from the first navigation

    // ---- callbacks one at a time ----
    int handlerDepth = 0;            // > 0 while a handler of the shell runs
    std::vector<Deferred> deferred;  // what came meanwhile, in order
    bool flushPosted = false;
    std::vector<Repeat> repeats;
    // The version a new-browser-version action announced (moments.cpp).
    std::wstring availableVersion;
};

// Creates the session and its delivery window on the calling thread.
Session* NewSession(Scenario scenario);

// The number of earlier creations of this kind (0 environments, 1 main
// controllers) for the session's scenario file in this process; counts this one.
int CountCreation(Session& s, int kind);

// Queues a completion for delivery (next dispatch, after a delay, or never).
// Returns its index.
std::size_t Schedule(Session& s, Completion c);

// Handler registrations of add_/remove_ methods.
// Register takes a reference on the handler; Unregister returns the handler it
// deactivated (or null), whose reference the caller gives back.
void Register(Session& s, Handler kind, void* handler, std::int64_t token, ComObject* source);
void* Unregister(Session& s, Handler kind, std::int64_t token);

// Posts WM_CLOSE to the shell's window: the controller's parent once known,
// otherwise the calling thread's top-level window.
void CloseShellWindow(Session& s, const char* point);

// Calls into the shell's handler objects, each logged as an invoke/return pair.
HRESULT InvokeHandler(Session& s, Handler kind, void* handler, const char* firstName, const std::string& firstShown,
                      std::uintptr_t first, const char* secondName, const std::string& secondShown,
                      std::uintptr_t second);
ULONG HandlerAddRef(Session& s, Handler kind, void* handler);
ULONG HandlerRelease(Session& s, Handler kind, void* handler);
// With query-handlers on: checks the handler's QueryInterface against COM's rule.
void ProbeHandler(Session& s, Handler kind, void* handler);

// The double's own module handle (window classes are registered under it).
HINSTANCE DoubleModule();

// Writes a "note" line.
void Note(const std::string& what, const std::string& fields = {});

// A new object of one of the kinds of objects.h (each holds its ComObject as
// `com`), on `table`, its creation logged.
template <class T>
T* MakeObject(Session& s, Iface iface, const MethodTable& table) {
    auto* object = new T();
    InitComObject(&object->com, iface, &s, object);
    object->com.vtbl = table.Entries();
    Note("created", std::string("interface=") + Info(iface).name + " ptr=" + PointerValue(&object->com));
    return object;
}
// Writes an "error" line.
void Error(const std::string& what, const std::string& message);

}  // namespace runtime_double
