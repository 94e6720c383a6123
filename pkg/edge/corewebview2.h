// The UI thread's COM apartment, the view (ICoreWebView2), and the three
// handler kinds of creation and navigation: environment created, controller
// created, navigation completed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "internal/errors/errors.h"
#include "pkg/edge/ICoreWebView2Controller.h"
#include "pkg/edge/ICoreWebView2Environment.h"
#include "pkg/edge/ICoreWebView2Settings.h"
#include "pkg/edge/comhandler.h"
#include "pkg/edge/comproc.h"

namespace edge {

// ---- the COM start-up step ----

// Logged when the UI thread cannot enter a single-threaded apartment; the
// code as eight lowercase hexadecimal digits.
inline constexpr char kCoInitializeExFailed[] = "Warning: CoInitializeEx call failed: E=%08x";

// Makes the calling thread a COM single-threaded apartment. Call it first
// thing in the program's entry, on the thread that stays the UI thread for
// the whole run (the process's initial thread; the shell starts no others).
// A failure is logged and otherwise ignored: S_OK and S_FALSE say nothing.
// The apartment is never left.
void InitializeComApartment();

// ---- ICoreWebView2: the view ----

inline constexpr GUID IID_ICoreWebView2{0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};

struct ICoreWebView2Vtbl {
    ComProc QueryInterface;                           // 0
    ComProc AddRef;                                   // 1
    ComProc Release;                                  // 2
    ComProc get_Settings;                             // 3  (ICoreWebView2Settings** out)
    ComProc get_Source;                               // 4  (LPWSTR* out; free it with CoTaskMemFree)
    ComProc Navigate;                                 // 5  (LPCWSTR uri)
    ComProc NavigateToString;                         // 6  (LPCWSTR htmlContent)
    ComProc add_NavigationStarting;                   // 7  (handler, EventRegistrationToken* out)
    ComProc remove_NavigationStarting;                // 8  (EventRegistrationToken)
    ComProc add_ContentLoading;                       // 9
    ComProc remove_ContentLoading;                    // 10
    ComProc add_SourceChanged;                        // 11
    ComProc remove_SourceChanged;                     // 12
    ComProc add_HistoryChanged;                       // 13
    ComProc remove_HistoryChanged;                    // 14
    ComProc add_NavigationCompleted;                  // 15 (handler, EventRegistrationToken* out)
    ComProc remove_NavigationCompleted;               // 16
    ComProc add_FrameNavigationStarting;              // 17
    ComProc remove_FrameNavigationStarting;           // 18
    ComProc add_FrameNavigationCompleted;             // 19
    ComProc remove_FrameNavigationCompleted;          // 20
    ComProc add_ScriptDialogOpening;                  // 21
    ComProc remove_ScriptDialogOpening;               // 22
    ComProc add_PermissionRequested;                  // 23 (handler, EventRegistrationToken* out)
    ComProc remove_PermissionRequested;               // 24
    ComProc add_ProcessFailed;                        // 25
    ComProc remove_ProcessFailed;                     // 26
    ComProc AddScriptToExecuteOnDocumentCreated;      // 27 (LPCWSTR javaScript, completion handler or null)
    ComProc RemoveScriptToExecuteOnDocumentCreated;   // 28
    ComProc ExecuteScript;                            // 29 (LPCWSTR javaScript, completion handler or null)
    ComProc CapturePreview;                           // 30
    ComProc Reload;                                   // 31
    ComProc PostWebMessageAsJson;                     // 32
    ComProc PostWebMessageAsString;                   // 33 (LPCWSTR webMessageAsString)
    ComProc add_WebMessageReceived;                   // 34 (handler, EventRegistrationToken* out)
    ComProc remove_WebMessageReceived;                // 35
    ComProc CallDevToolsProtocolMethod;               // 36
    ComProc get_BrowserProcessId;                     // 37
    ComProc get_CanGoBack;                            // 38
    ComProc get_CanGoForward;                         // 39
    ComProc GoBack;                                   // 40
    ComProc GoForward;                                // 41
    ComProc GetDevToolsProtocolEventReceiver;         // 42
    ComProc Stop;                                     // 43
    ComProc add_NewWindowRequested;                   // 44
    ComProc remove_NewWindowRequested;                // 45
    ComProc add_DocumentTitleChanged;                 // 46
    ComProc remove_DocumentTitleChanged;              // 47
    ComProc get_DocumentTitle;                        // 48
    ComProc AddHostObjectToScript;                    // 49
    ComProc RemoveHostObjectFromScript;               // 50
    ComProc OpenDevToolsWindow;                       // 51
    ComProc add_ContainsFullScreenElementChanged;     // 52
    ComProc remove_ContainsFullScreenElementChanged;  // 53
    ComProc get_ContainsFullScreenElement;            // 54
    ComProc add_WebResourceRequested;                 // 55 (handler, EventRegistrationToken* out)
    ComProc remove_WebResourceRequested;              // 56
    ComProc AddWebResourceRequestedFilter;            // 57
    ComProc RemoveWebResourceRequestedFilter;         // 58
    ComProc add_WindowCloseRequested;                 // 59
    ComProc remove_WindowCloseRequested;              // 60
};
static_assert(offsetof(ICoreWebView2Vtbl, AddRef) / sizeof(ComProc) == 1);
static_assert(offsetof(ICoreWebView2Vtbl, get_Settings) / sizeof(ComProc) == 3);
static_assert(offsetof(ICoreWebView2Vtbl, Navigate) / sizeof(ComProc) == 5);
static_assert(offsetof(ICoreWebView2Vtbl, add_NavigationStarting) / sizeof(ComProc) == 7);
static_assert(offsetof(ICoreWebView2Vtbl, add_NavigationCompleted) / sizeof(ComProc) == 15);
static_assert(offsetof(ICoreWebView2Vtbl, add_PermissionRequested) / sizeof(ComProc) == 23);
static_assert(offsetof(ICoreWebView2Vtbl, AddScriptToExecuteOnDocumentCreated) / sizeof(ComProc) == 27);
static_assert(offsetof(ICoreWebView2Vtbl, ExecuteScript) / sizeof(ComProc) == 29);
static_assert(offsetof(ICoreWebView2Vtbl, PostWebMessageAsString) / sizeof(ComProc) == 33);
static_assert(offsetof(ICoreWebView2Vtbl, add_WebMessageReceived) / sizeof(ComProc) == 34);
static_assert(offsetof(ICoreWebView2Vtbl, add_WebResourceRequested) / sizeof(ComProc) == 55);
static_assert(sizeof(ICoreWebView2Vtbl) == 61 * sizeof(ComProc));

struct ICoreWebView2 {
    const ICoreWebView2Vtbl* vtbl;
};

// get_Settings: the view's settings, or an error when the call fails or
// yields none.
errors::Result<ICoreWebView2Settings*> GetSettings(ICoreWebView2* view);

// ---- ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler ----

inline constexpr GUID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler{
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};

class ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerImpl : public HandlerHost {
public:
    // `errorCode`: the low 32 bits are the HRESULT.
    virtual std::uintptr_t EnvironmentCompleted(std::uintptr_t errorCode,
                                                ICoreWebView2Environment* createdEnvironment) = 0;

protected:
    ~ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerImpl() = default;
};

using ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler =
    Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerImpl,
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            &ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerImpl::EnvironmentCompleted>;

// ---- ICoreWebView2CreateCoreWebView2ControllerCompletedHandler ----

inline constexpr GUID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler{
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};

class ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerImpl : public HandlerHost {
public:
    // `errorCode`: the low 32 bits are the HRESULT.
    virtual std::uintptr_t CreateCoreWebView2ControllerCompleted(std::uintptr_t errorCode,
                                                                 ICoreWebView2Controller* createdController) = 0;

protected:
    ~ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerImpl() = default;
};

using ICoreWebView2CreateCoreWebView2ControllerCompletedHandler =
    Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerImpl,
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            &ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerImpl::CreateCoreWebView2ControllerCompleted>;

// ---- ICoreWebView2NavigationCompletedEventHandler ----

// The event's arguments (ICoreWebView2NavigationCompletedEventArgs.h).
struct ICoreWebView2NavigationCompletedEventArgs;

inline constexpr GUID IID_ICoreWebView2NavigationCompletedEventHandler{
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};

class ICoreWebView2NavigationCompletedEventHandlerImpl : public HandlerHost {
public:
    virtual std::uintptr_t NavigationCompleted(ICoreWebView2* sender,
                                               ICoreWebView2NavigationCompletedEventArgs* args) = 0;

protected:
    ~ICoreWebView2NavigationCompletedEventHandlerImpl() = default;
};

using ICoreWebView2NavigationCompletedEventHandler =
    Handler<ICoreWebView2NavigationCompletedEventHandlerImpl, IID_ICoreWebView2NavigationCompletedEventHandler,
            &ICoreWebView2NavigationCompletedEventHandlerImpl::NavigationCompleted>;

}  // namespace edge
