// The browser control host: embeds one WebView2 control in the window and
// drives it for the window. It stands behind the COM handler objects that the
// control calls back.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "internal/w32/owned.h"
#include "pkg/edge/ICoreWebView2AcceleratorKeyPressedEventHandler.h"
#include "pkg/edge/ICoreWebView2Controller.h"
#include "pkg/edge/ICoreWebView2Environment.h"
#include "pkg/edge/ICoreWebView2PermissionRequestedEventHandler.h"
#include "pkg/edge/ICoreWebView2Settings.h"
#include "pkg/edge/ICoreWebView2WebMessageReceivedEventHandler.h"
#include "pkg/edge/ICoreWebView2WebResourceRequestedEventHandler.h"
#include "pkg/edge/browser.h"
#include "pkg/edge/corewebview2.h"
#include "pkg/edge/offline.h"

namespace edge {

// Texts of the host's log lines.
inline constexpr char kLoaderErrorFormat[] = "Error calling Webview2Loader: %s";
inline constexpr char kLoaderResultFormat[] = "Result: %08x";
inline constexpr char kEnvironmentFailedFormat[] = "Creating environment failed with %08x";
inline constexpr char kControllerFailedFormat[] = "Creating controller failed with %08x";
// The runtime's version, logged once the environment exists; a version that
// cannot be read is logged and otherwise ignored.
inline constexpr char kRuntimeVersionFormat[] = "WebView2 Runtime version %s";
inline constexpr char kRuntimeVersionFailedFormat[] = "Cannot read the WebView2 Runtime version: %08x";

class Chromium final : public webview::browser,
                       public ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerImpl,
                       public ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerImpl,
                       public ICoreWebView2WebMessageReceivedEventHandlerImpl,
                       public ICoreWebView2PermissionRequestedEventHandlerImpl,
                       public ICoreWebView2WebResourceRequestedEventHandlerImpl,
                       public ICoreWebView2AcceleratorKeyPressedEventHandlerImpl,
                       public ICoreWebView2NavigationCompletedEventHandlerImpl {
public:
    Chromium();
    Chromium(const Chromium&) = delete;
    Chromium& operator=(const Chromium&) = delete;

    // browser
    bool Embed(HWND hwnd) override;
    void Resize() override;
    void Focus() override;
    errors::Status NotifyParentWindowPositionChanged() override;
    void Navigate(std::string_view url) override;
    void NavigateToString(std::string_view html) override;
    void Eval(std::string_view script) override;
    void Init(std::string_view script) override;

    // The view's permission table and settings.
    void SetPermission(COREWEBVIEW2_PERMISSION_KIND kind, COREWEBVIEW2_PERMISSION_STATE state);
    errors::Result<ICoreWebView2Settings*> GetSettings();
    errors::Status PutAreDefaultContextMenusEnabled(ICoreWebView2Settings* settings, bool enabled);
    errors::Status PutAreDevToolsEnabled(ICoreWebView2Settings* settings, bool enabled);

    // IUnknown for every handler object: nothing is counted, nothing freed.
    std::uintptr_t QueryInterface(const HandlerIdentity& self, const GUID* riid, void** ppvObject) override;
    std::uintptr_t AddRef() override;
    std::uintptr_t Release() override;

    // Completion callbacks.
    std::uintptr_t EnvironmentCompleted(std::uintptr_t errorCode, ICoreWebView2Environment* env) override;
    std::uintptr_t CreateCoreWebView2ControllerCompleted(std::uintptr_t errorCode,
                                                         ICoreWebView2Controller* controller) override;

    // Events (events.cpp).
    std::uintptr_t MessageReceived(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) override;
    std::uintptr_t PermissionRequested(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) override;
    std::uintptr_t WebResourceRequested(ICoreWebView2* sender,
                                        ICoreWebView2WebResourceRequestedEventArgs* args) override;
    std::uintptr_t NavigationCompleted(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) override;
    std::uintptr_t AcceleratorKeyPressed(ICoreWebView2Controller* sender,
                                         ICoreWebView2AcceleratorKeyPressedEventArgs* args) override;

    // The state a page's permission request gets: the table's entry for the
    // kind when the request comes from PermissionOrigin's origin, otherwise
    // COREWEBVIEW2_PERMISSION_STATE_DEFAULT.
    COREWEBVIEW2_PERMISSION_STATE PermissionFor(COREWEBVIEW2_PERMISSION_KIND kind, std::string_view uri) const;

    HWND hwnd = nullptr;
    bool focusOnInit = false;
    // The main window's controller, view and environment live as long as the
    // process: the host holds one reference on each and never gives it back.
    w32::KeptForTheRun<ICoreWebView2Controller> controller;
    w32::KeptForTheRun<ICoreWebView2> webview;
    std::atomic<std::uintptr_t> inited{0};

    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler envCompleted;
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler controllerCompleted;
    ICoreWebView2WebMessageReceivedEventHandler webMessageReceived;
    ICoreWebView2PermissionRequestedEventHandler permissionRequested;
    ICoreWebView2WebResourceRequestedEventHandler webResourceRequested;
    ICoreWebView2AcceleratorKeyPressedEventHandler acceleratorKeyPressed;
    ICoreWebView2NavigationCompletedEventHandler navigationCompleted;

    w32::KeptForTheRun<ICoreWebView2Environment> environment;
    std::string DataPath;
    // The address whose origin (scheme, host, port) is trusted with the
    // permissions in the table; requests from anywhere else get the default.
    std::string PermissionOrigin;
    std::map<COREWEBVIEW2_PERMISSION_KIND, COREWEBVIEW2_PERMISSION_STATE> permissions;
    std::function<void(std::string_view)> MessageCallback;

    // ---- the offline page (offlinepage.cpp) ----
    // The address the window navigated the view to: the application's. While
    // it is empty (a view the window never navigated) there is no offline page.
    std::string AppAddress;
    OfflineRetries offline;
    // Acts on a completed navigation of the view: shows the shell's own page
    // when the application cannot be reached, and arms or stops the retries.
    void OfflineNavigationCompleted(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args);
    // The retry timer fired: navigates to the application while the page shows.
    void OfflineRetryDue();
};

// A new host; it lives until the process ends.
Chromium* NewChromium();

}  // namespace edge
