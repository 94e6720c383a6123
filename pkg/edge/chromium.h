// The browser control host: creates the WebView2 environment and the
// controller on the window, drives the view through the `browser` interface,
// and attaches the main view's feature components. It stands behind the COM
// handler objects of both creations, of web messages, resource requests and
// accelerator keys.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/w32/owned.h"
#include "pkg/edge/ICoreWebView2AcceleratorKeyPressedEventHandler.h"
#include "pkg/edge/ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler.h"
#include "pkg/edge/ICoreWebView2Controller.h"
#include "pkg/edge/ICoreWebView2Environment.h"
#include "pkg/edge/ICoreWebView2NewBrowserVersionAvailableEventHandler.h"
#include "pkg/edge/ICoreWebView2Settings.h"
#include "pkg/edge/ICoreWebView2WebMessageReceivedEventHandler.h"
#include "pkg/edge/ICoreWebView2WebResourceRequestedEventHandler.h"
#include "pkg/edge/browser.h"
#include "features/closeguard.h"
#include "pkg/edge/component.h"
#include "features/documents.h"
#include "pkg/edge/corewebview2.h"
#include "features/navigationguard.h"
#include "features/offlinepage.h"
#include "features/permissions.h"
#include "rules/startretry.h"
#include "features/viewevents.h"
#include "rules/bridgesource.h"

namespace edge {

// Texts of the host's log lines.
inline constexpr char kLoaderErrorFormat[] = "Error calling Webview2Loader: %s";
inline constexpr char kLoaderResultFormat[] = "Result: %08x";
inline constexpr char kEnvironmentFailedFormat[] = "Creating environment failed with %08x";
inline constexpr char kControllerFailedFormat[] = "Creating controller failed with %08x";
// The runtime's version, logged right after the first navigation was asked
// for (or, when the start ends before it, before the line that says why); a
// version that cannot be read is logged and otherwise ignored.
inline constexpr char kRuntimeVersionFormat[] = "WebView2 Runtime version %s";
inline constexpr char kRuntimeVersionFailedFormat[] = "Cannot read the WebView2 Runtime version: %08x";
// A newer runtime was installed while the shell runs: this run keeps the
// version it started with, the next start uses the new one.
inline constexpr char kNewRuntimeVersionText[] =
    "A newer WebView2 Runtime is installed: Loomstead uses it from its next start";
// A creation that completed after the user closed the window (E_ABORT, or
// any code while the window goes): the run ends as a normal close.
inline constexpr char kClosedWhileStartingText[] = "The window was closed while the browser control started";
// A script for every document (the page call bridge) that the view refused
// or could not put in place; the navigations go ahead without it.
inline constexpr char kDocumentScriptFailedFormat[] = "Adding the script for every document failed with %08x";
// A message from a document that is not the application's: refused unread.
inline constexpr char kBridgeMessageRefusedFormat[] = "Bridge message refused from a page of another origin: %s";

// Fields the window sets are capitalised, as the names one subsystem gives
// another are; the host's own start with a lower-case letter.
class Chromium final : public webview::browser,
                       public ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerImpl,
                       public ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerImpl,
                       public ICoreWebView2WebMessageReceivedEventHandlerImpl,
                       public ICoreWebView2WebResourceRequestedEventHandlerImpl,
                       public ICoreWebView2AcceleratorKeyPressedEventHandlerImpl,
                       public ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandlerImpl,
                       public ICoreWebView2NewBrowserVersionAvailableEventHandlerImpl {
public:
    Chromium();
    Chromium(const Chromium&) = delete;
    Chromium& operator=(const Chromium&) = delete;

    // browser
    webview::Embedding Embed(HWND hwnd) override;
    void Resize() override;
    void Focus() override;
    errors::Status NotifyParentWindowPositionChanged() override;
    void Navigate(std::string_view url) override;
    void NavigateToString(std::string_view html) override;
    void AfterFirstNavigation(std::function<void()> work) override;
    void Eval(std::string_view script) override;
    void Init(std::string_view script) override;
    void Close() override;
    // The document tracker knows which document of the main view a message comes from.
    std::uint64_t Document() const override { return pageDocuments != nullptr ? pageDocuments->Document() : 0; }
    void Reply(std::uint64_t document, std::string_view callId, std::string_view script) override;
    bool AllowClose() override;
    void SetVisible(bool visible) override;
    void SetBackground(shell::Colour colour) override;

    // The view's permission table and settings.
    void SetPermission(COREWEBVIEW2_PERMISSION_KIND kind, COREWEBVIEW2_PERMISSION_STATE state);
    errors::Result<ICoreWebView2Settings*> GetSettings();
    // Logs the current environment's runtime version, once per environment:
    // after the first navigation, or before whatever ends a start that never
    // got there (a failed controller, a window closed meanwhile, settings
    // that cannot be made).
    void TellRuntimeVersion();
    errors::Status PutAreDefaultContextMenusEnabled(ICoreWebView2Settings* settings, bool enabled);
    errors::Status PutAreDevToolsEnabled(ICoreWebView2Settings* settings, bool enabled);

    // What a view's permissions component grants: the permissions table, to pages
    // of PermissionOrigin's origin. The main view's and every pop-up's.
    PermissionGrants Grants() const;

    // IUnknown for the host's handler objects: nothing is counted, nothing freed.
    std::uintptr_t QueryInterface(const HandlerIdentity& self, const GUID* riid, void** ppvObject) override;
    std::uintptr_t AddRef() override;
    std::uintptr_t Release() override;

    // Completion callbacks.
    std::uintptr_t EnvironmentCompleted(std::uintptr_t errorCode, ICoreWebView2Environment* env) override;
    std::uintptr_t CreateCoreWebView2ControllerCompleted(std::uintptr_t errorCode,
                                                         ICoreWebView2Controller* controller) override;
    // A script of Init is in place (or failed to be): a navigation held for
    // it goes ahead.
    std::uintptr_t DocumentScriptAdded(std::uintptr_t errorCode, const wchar_t* id) override;
    // A newer runtime is installed: logged, with the version this run keeps.
    std::uintptr_t NewBrowserVersionAvailable(ICoreWebView2Environment* sender, ::IUnknown* args) override;

    // The loader entry's answer: what it means, and its code.
    struct LoaderEntry {
        LoaderEntryOutcome outcome;
        std::uint32_t code;
    };
    LoaderEntry StartEnvironment();
    // The start-failure box, shown from the window's queue.
    void StartFailedLater(const char* logFormat, std::uint32_t code);
    // A controller creation failed: another try, the box, or the user's close.
    void ControllerFailed(std::uint32_t code);

    // Events (events.cpp).
    std::uintptr_t MessageReceived(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) override;
    std::uintptr_t WebResourceRequested(ICoreWebView2* sender,
                                        ICoreWebView2WebResourceRequestedEventArgs* args) override;
    std::uintptr_t AcceleratorKeyPressed(ICoreWebView2Controller* sender,
                                         ICoreWebView2AcceleratorKeyPressedEventArgs* args) override;

    // After a failed controller creation's pause: starts again from a new
    // environment (the retry timer calls it).
    void StartAgain();

    // ---- the host's own ----
    HWND hwnd = nullptr;
    std::wstring dataFolder;  // DataPath as the loader takes it
    int controllerTries = 0;  // failed controller creations so far
    int busyTries = 0;        // environment creations that met a busy profile folder
    // StartAgain after `pauseMs`; the start-failure box with `code` when no timer can be had.
    void RetryLater(std::uint32_t pauseMs, std::uint32_t code);
    bool closed = false;      // the main controller was closed: nothing more is asked of it
    bool focusOnInit = false;
    shell::Colour background = shell::kLightBackground;  // SetBackground's, for the controller
    // Puts `background` as the controller's default background.
    void ApplyBackground();
    // The main window's controller and view live as long as the process: the
    // host holds one reference on each and never gives it back (the
    // environment below, once the control is up, too).
    w32::KeptForTheRun<ICoreWebView2Controller> controller;
    w32::KeptForTheRun<ICoreWebView2> view;
    std::atomic<std::uintptr_t> inited{0};

    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler envCompleted;
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler controllerCompleted;
    ICoreWebView2WebMessageReceivedEventHandler webMessageReceived;
    ICoreWebView2WebResourceRequestedEventHandler webResourceRequested;
    ICoreWebView2AcceleratorKeyPressedEventHandler acceleratorKeyPressed;
    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler documentScriptAdded;
    ICoreWebView2NewBrowserVersionAvailableEventHandler newBrowserVersionAvailable;

    // Init's scripts whose completion has not come yet, and the navigation
    // that waits for them: the runtime documents a script as ready only once
    // its completion has run, and the first page must find the bridge.
    std::size_t scriptsPending = 0;
    std::function<void()> heldNavigation;
    // Runs `go` (a navigation of the main view) now, or once Init's scripts
    // are in place.
    void Navigation(std::function<void()> go);
    // Runs `go`; after the first one, the work that waited for it.
    void Go(const std::function<void()>& go);
    bool navigated = false;  // the main view's first navigation was asked for
    std::vector<std::function<void()>> afterFirstNavigation;

    // The environment of the current try. One whose controller failed is
    // released before the next try starts from a new one (the objects of the
    // old version go first, as Microsoft advises); the one that brought the
    // control up is kept for the run.
    w32::ComRef<ICoreWebView2Environment> environment;
    EventRegistrationToken versionToken{};
    bool versionRegistered = false;
    bool versionTold = false;  // the current environment's version line is in the log
    // Gives back the failed try's environment (its event first).
    void ReleaseEnvironment();
    std::map<COREWEBVIEW2_PERMISSION_KIND, COREWEBVIEW2_PERMISSION_STATE> permissions;

    // The main view's components, attached when the controller is ready and
    // never detached (see CreateCoreWebView2ControllerCompleted).
    Permissions* viewPermissions = nullptr;
    NavigationGuard* navigationGuard = nullptr;
    OfflineFallback* offlineFallback = nullptr;
    // The documents of other origins whose messages were refused and logged.
    RefusedSenders refusedSenders;
    // The main view's navigations that the shell starts (the application's
    // address, the offline page, a blank page before closing): the
    // navigation rule lets them pass.
    OwnNavigations ownNavigations;
    ViewEvents* viewEvents = nullptr;
    // The close guard also tells a navigation rule which about:blank is the
    // shell's own close (CloseGuard::IsShellClose).
    CloseGuard* closeGuard = nullptr;
    PageDocuments* pageDocuments = nullptr;
    bool controlVisible = true;  // as a new controller is

    // ---- set by the window ----
    std::string DataPath;
    // The address whose origin (scheme, host, port) is trusted with the
    // permissions in the table; requests from anywhere else get the default.
    // Its origin is also the application's own for the new-window rule.
    std::string PermissionOrigin;
    std::function<void(std::string_view)> MessageCallback;
    // The window's queue, for the components' handlers to hand work to.
    Dispatcher Dispatch;
};

// A new host; it lives until the process ends.
Chromium* NewChromium();

}  // namespace edge
