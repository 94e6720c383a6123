// What a test asks the runtime double to do: creation outcomes, failing calls
// and a timeline of page events. The text format is described in README.md.
// Free of Windows headers: the parser is plain text work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/errors/errors.h"

namespace runtime_double {

inline constexpr int kNever = -1;  // a delay that never elapses

// How the environment or the controller is created.
struct Creation {
    std::uint32_t returns = 0;     // returned at once by the creating call; non-zero: no completion
    std::uint32_t completion = 0;  // errorCode handed to the completion handler's Invoke
    int delayMs = 0;               // 0: next dispatch; N: after N ms; kNever: never delivered
    bool delayGiven = false;       // without it, a close at this point holds the completion back
    enum class Object { Default, Yes, No } object = Object::Default;  // Default: null on failure
    bool closeWindowFirst = false;  // WM_CLOSE posted to the shell's window before the completion
    // The outcome above applies to this many creations in the process (one per
    // environment: a shell that starts again from a new environment meets the
    // next one); later ones succeed at once. -1: every one.
    int tries = -1;
};

// What a completion hands over: the object on success, null on failure, unless
// the scenario says otherwise.
bool HandsObject(const Creation& c);

// A call that fails instead of doing its work.
struct Failure {
    std::string interfaceName;
    std::string method;
    std::uint32_t hr = 0x80004005;  // E_FAIL
    bool setsLastError = false;
    std::uint32_t lastError = 0;
    enum class Out { Keep, Null, Set } out = Out::Keep;  // what happens to out cells
};

enum class ActionKind {
    Post,
    Permission,
    Resource,
    NavigationCompleted,
    Accelerator,
    Close,
    // new windows, window close requests and process failures
    NewWindow,
    WindowCloseRequest,
    ProcessFailed,
    // a navigation the page starts (a link, a script), not the shell
    PageNavigation,
    // the user signs out: the session ends around the runtime's processes
    EndSession,
    // the moments Windows brings (moments.cpp)
    BeforeUnload,
    NewBrowserVersion,
    // a frame inside the page navigates (frame_navigation.cpp)
    FrameNavigation,
    // The shell's window, driven from inside its process.
    ModalLoop,
    WindowMove,
    WindowSize,
    WindowShow,
    WindowActivate,
    WindowDpi,
    WindowReport,
    PointerDown,
    PointerMove,
    PointerUp,
};

struct Action {
    ActionKind kind = ActionKind::Post;
    int line = 0;
    // post
    bool isString = true;  // TryGetWebMessageAsString succeeds
    std::u16string text;   // the posted string
    std::u16string json;   // get_WebMessageAsJson; derived from text when not given
    bool hasJson = false;
    std::u16string source;  // get_Source; the navigated address when not given
    bool hasSource = false;
    // permission
    std::uint32_t permissionKind = 0;
    std::u16string uri;  // permission origin, or resource address
    std::int32_t userInitiated = 1;
    // resource
    std::u16string method = u"GET";
    std::uint32_t context = 1;  // COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT
    enum class Request { Object, Null, Fail } request = Request::Object;
    std::uint32_t requestHr = 0x80004005;
    bool requestSetsLastError = false;
    std::uint32_t requestLastError = 0;
    // navigation completed
    std::int32_t success = 1;
    std::uint32_t webErrorStatus = 0;
    std::uint64_t navigationId = 1;
    // accelerator
    std::uint32_t virtualKey = 0;
    std::uint32_t keyEventKind = 0;  // COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN
    std::int32_t lParam = 0;
    std::uint32_t scanCode = 0;
    // every event: the view it is raised on, by creation order (0: the first view)
    std::size_t view = 0;
    // new window (uri and userInitiated above): the window features
    bool hasPosition = false;
    bool hasSize = false;
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // process failed: COREWEBVIEW2_PROCESS_FAILED_KIND, raised `repeat` times
    // in all, `everyMs` apart (the runtime repeats an unresponsive renderer's report)
    std::uint32_t processFailedKind = 0;
    std::int32_t repeat = 1;
    std::int32_t everyMs = 5000;
    // page navigation (uri, success above): how it ends
    bool download = false;  // turns into a download: IsSuccess 0, status 9, no document commits
    std::int32_t delayMs = 0;
    std::int32_t redirects = 0;  // NavigationStarting again with IsRedirected, same id
    // beforeunload: the user stays (else leaves); the status a stayed navigation ends with
    bool beforeUnloadStays = false;
    // process failed: ICoreWebView2ProcessFailedEventArgs2/3 (argsLevel 1 to 3)
    std::int32_t argsLevel = 3;
    std::int32_t reason = -1;  // -1: the kind's own (unexpected, unresponsive, crashed)
    std::int32_t exitCode = 0;
    bool exitCodeGiven = false;
    std::u16string description;
    std::u16string module;
    // end-session: cancelled after the runtime's processes ended; messages
    // dispatched between the question and the end
    bool cancelEnd = false;
    std::int32_t waitMs = 0;
    // the shell's window
    std::int32_t ms = 0;                             // modal-loop: how long it runs
    std::int32_t x = 0, y = 0;                       // window-move: the new top-left corner
    std::int32_t windowWidth = 0, windowHeight = 0;  // window-size: the new outer size
    std::int32_t dx = 0, dy = 0;                     // pointer-move: how far from where the button went down
    enum class Show { Maximize, Minimize, Restore } show = Show::Restore;  // window-show
    std::uint32_t dpi = 96;                                                // window-dpi: the new DPI
    std::int32_t suggestedLeft = 0, suggestedTop = 0, suggestedRight = 0,
                 suggestedBottom = 0;  // window-dpi: the suggested rectangle
    std::string tag;                   // window-report: a word to find the line by
};

enum class Trigger {
    Ready,       // when the controller completion has returned
    Previous,    // after the previous step has been dispatched
    Together,    // posted at the same moment as the previous step, as the next message
    Navigate,    // once ICoreWebView2.Navigate has been called
    NewWindows,  // once every new-window request raised so far has been settled
    Delay        // delayMs after the previous step has been dispatched (or after ready)
};

struct Step {
    Trigger trigger = Trigger::Previous;
    int delayMs = 0;
    int line = 0;
    std::vector<Action> actions;
};

// ---- navigation results and the browser version ----

// How one of the shell's own navigations (Navigate, NavigateToString) completes.
struct NavigationResult {
    std::int32_t success = 1;
    std::uint32_t webErrorStatus = 0;
    int line = 0;           // the navigation-result line it came from
    bool download = false;  // turns into a download: no document commits
    int delayMs = 0;        // from NavigationStarting to the commit and the completion
    int redirects = 0;      // NavigationStarting again with IsRedirected, same id
};

struct Scenario {
    Creation environment;
    Creation controller;
    Creation popupController;  // every controller after the first
    std::vector<Failure> failures;
    bool queryHandlers = false;
    std::vector<Step> steps;

    // With any navigation-result line, every Navigate and NavigateToString
    // completes: with the next result of its own list, success when it is empty.
    bool completesNavigations = false;
    std::vector<NavigationResult> navigateResults;
    std::vector<NavigationResult> stringResults;
    // AddScriptToExecuteOnDocumentCreated: its completion (and with it the
    // script's readiness) comes this long after the call, with this code.
    int scriptDelayMs = 0;
    std::uint32_t scriptHr = 0;
    // What get_BrowserVersionString answers.
    std::u16string browserVersion = u"0.0.0.0 runtime double";
    // How long the process takes to end once it exits: the double holds the
    // process in its own detach for this long (0: not at all).
    int exitDelayMs = 0;

    const Failure* FailureFor(const char* interfaceName, const char* method) const;
};

// Checks interface and method names of `fail` lines; the parser takes it so that
// it needs no knowledge of the method tables.
using MethodCheck = bool (*)(const char* interfaceName, const char* method);

errors::Result<Scenario> ParseScenario(const std::string& text, MethodCheck knownMethod);

}  // namespace runtime_double
