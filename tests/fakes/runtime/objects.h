// The objects the double hands to the shell. Each starts with its COM face; the
// members behind it are what the double reports through its getters.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "com_object.h"
#include "scenario.h"

namespace runtime_double {

struct Environment {
    ComObject com;
};

struct WebView;

struct Controller {
    ComObject com;
    WebView* view = nullptr;  // the controller's own view
    bool closed = false;      // after Close every call on it and its view fails
    HWND parent = nullptr;
    HWND host = nullptr;  // the child window standing in for the browser's own
    BOOL visible = TRUE;
    RECT bounds{};
    double zoom = 1.0;
    // COREWEBVIEW2_COLOR: the session's WEBVIEW2_DEFAULT_BACKGROUND_COLOR
    // when it gave one, else opaque white; put_DefaultBackgroundColor changes it.
    BackgroundColor background;
};

struct Settings;

struct DocumentScript {
    std::wstring text;
    bool ready = false;  // its completion has run: documents created from now on run it
};

struct WebResourceFilter {
    std::wstring uri;  // may hold '*' wildcards
    UINT32 context;    // COREWEBVIEW2_WEB_RESOURCE_CONTEXT; 0 is every context
};

struct WebView {
    ComObject com;
    std::wstring source;
    std::vector<DocumentScript> documentScripts;
    std::vector<WebResourceFilter> filters;
    // Documents are named by the navigation that committed them (0: the first,
    // empty one). `pendingDocument` is a navigation whose NavigationStarting
    // was raised and whose document has not committed yet: scripts run now go there.
    std::uint64_t document = 0;
    std::uint64_t pendingDocument = 0;
    Controller* controller = nullptr;
    Settings* settings = nullptr;  // the view's own settings
    std::size_t index = 0;         // creation order in the session: 0 is the first view
    bool navigated = false;        // a document was asked for (Navigate, or opened as a new window)
    // The page's beforeunload (moments.cpp): the document that asks, how the
    // user answers the runtime's "Leave site?" dialog, and the status a
    // navigation the user stayed for completes with.
    enum class BeforeUnload { None, Stay, Leave } beforeUnload = BeforeUnload::None;
    std::uint64_t beforeUnloadDocument = 0;
    std::uint32_t beforeUnloadStatus = 0;
};

struct Settings {
    ComObject com;
    BOOL values[kTableSize];  // by the slot of the property's getter
    WebView* view = nullptr;
};

struct WebResourceRequest {
    ComObject com;
    std::wstring uri;
    std::wstring method;
};

// Event arguments live only for their event as far as the double is concerned,
// but are never freed, so a shell that keeps one does not crash the test.
struct WebMessageArgs {
    ComObject com;
    bool isString;
    std::wstring text;
    std::wstring json;
    std::wstring source;
};

struct PermissionArgs {
    ComObject com;
    std::wstring uri;
    UINT32 kind;
    BOOL userInitiated;
    UINT32 state = 0;  // COREWEBVIEW2_PERMISSION_STATE_DEFAULT
};

struct ResourceArgs {
    ComObject com;
    const Action* action;
    WebResourceRequest* request;
    void* response = nullptr;
};

struct NavigationArgs {
    ComObject com;
    const Action* action;
};

// ICoreWebView2NavigationStartingEventArgs.
struct NavigationStartingArgs {
    ComObject com;
    std::wstring uri;
    std::uint64_t navigationId;
    BOOL userInitiated;
    BOOL cancel = FALSE;
    BOOL redirected = FALSE;  // raised again for a redirect, with the same id
};

struct AcceleratorArgs {
    ComObject com;
    const Action* action;
    BOOL handled = FALSE;
};

// ---- new windows, window close requests and process failures ----

struct Deferral;
struct WindowFeatures;

struct NewWindowArgs {
    ComObject com;
    const Action* action;
    WebView* sender;
    WebView* newWindow = nullptr;  // put_NewWindow
    BOOL handled = FALSE;
    Deferral* deferral = nullptr;  // taken with GetDeferral during Invoke
    bool invoking = true;          // Invoke has not returned yet
    bool settled = false;          // outcome decided: the arguments may no longer be used
    WindowFeatures* features = nullptr;
};

struct Deferral {
    ComObject com;
    NewWindowArgs* args;
    bool completed = false;
};

struct WindowFeatures {
    ComObject com;
    const Action* action;
};

struct ProcessFailedArgs {
    ComObject com;
    UINT32 kind;
    // ICoreWebView2ProcessFailedEventArgs2 and 3, answered up to `level`
    // (1: the base interface only).
    int level = 3;
    UINT32 reason = 0;
    INT32 exitCode = 0;
    std::wstring description;
    std::wstring module;
};

NewWindowArgs* NewNewWindowArgs(Session& s, const Action& a, WebView* sender);
ProcessFailedArgs* NewProcessFailedArgs(Session& s, const Action& a);
// The request's outcome once Invoke has returned without a deferral, or its
// deferral was completed: opened in the shell's view, cancelled, or left to the
// runtime's own pop-up window. Logged as a note; the arguments expire.
void SettleNewWindow(Session& s, NewWindowArgs& args);

// Why calls on `object` fail now: "dead" (the browser process exited),
// "closed" (its controller was closed), or null when they work.
const char* DeadReason(const ComObject* object);
// The code those calls return: HRESULT_FROM_WIN32(ERROR_INVALID_STATE).
inline constexpr HRESULT kInvalidState = static_cast<HRESULT>(0x8007139f);

// Class of the controller's child window.
inline constexpr wchar_t kHostWindowClass[] = L"LoomsteadRuntimeDoubleHost";
// Class of the hidden child a pending controller creation keeps in the parent.
inline constexpr wchar_t kCreationWindowClass[] = L"LoomsteadRuntimeDoubleCreation";

Environment* NewEnvironment(Session& s);
Controller* NewController(Session& s, HWND parent);
// The controller's child window in its parent, made when the controller is delivered.
void CreateHostWindow(Controller& c);
WebView* NewWebView(Session& s, Controller* controller);
Settings* NewSettings(Session& s, WebView* view);
WebResourceRequest* NewWebResourceRequest(Session& s, const Action& a);
WebMessageArgs* NewWebMessageArgs(Session& s, const Action& a, const std::wstring& source);
PermissionArgs* NewPermissionArgs(Session& s, const Action& a);
ResourceArgs* NewResourceArgs(Session& s, const Action& a);
NavigationArgs* NewNavigationArgs(Session& s, const Action& a);
NavigationStartingArgs* NewNavigationStartingArgs(Session& s, const std::wstring& uri, std::uint64_t id,
                                                  bool userInitiated, bool redirected = false);
// Whether a resource request for `uri` in `context` passes one of the view's filters.
bool FilterMatches(const WebView& v, const std::wstring& uri, UINT32 context);
AcceleratorArgs* NewAcceleratorArgs(Session& s, const Action& a);

std::wstring Wide(const std::u16string& text);

// add_/remove_ methods: register the handler with the session and hand out its token.
HRESULT AddHandlerMethod(ComObject* self, const char* method, const char* handlerKey, Handler kind, void* handler,
                         INT64* token);
HRESULT RemoveHandlerMethod(ComObject* self, const char* method, Handler kind, INT64 token);

}  // namespace runtime_double
