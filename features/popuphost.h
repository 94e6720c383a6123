// The browser control of one Loomstead pop-up window: its controller and view,
// made from the main view's environment for a page's new-window request, set
// up as the main view is (settings, permissions, accelerators, the shared
// view events) and handed to the request. The pop-up window (webview/popup.cpp)
// creates one per window and forwards sizing, moving, focus and closing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/w32/owned.h"
#include "pkg/edge/EventRegistrationToken.h"
#include "pkg/edge/ICoreWebView2AcceleratorKeyPressedEventHandler.h"
#include "pkg/edge/ICoreWebView2Controller.h"
#include "pkg/edge/ICoreWebView2Environment.h"
#include "pkg/edge/ICoreWebView2Settings.h"
#include "pkg/edge/component.h"
#include "pkg/edge/corewebview2.h"
#include "features/closeguard.h"
#include "features/navigationguard.h"
#include "features/newwindow.h"
#include "features/permissions.h"
#include "features/viewevents.h"
#include "rules/background.h"

namespace edge {

inline constexpr char kPopupControllerFailedFormat[] = "Creating pop-up controller failed with %08x";

// What a pop-up takes from the main view's host: the environment its
// controller is made from, the permissions, the app's address, the window's
// queue, and the main view's handling of accelerator keys. The host outlives
// every pop-up, so the pointers stay valid for a pop-up's whole life.
struct PopupContext {
    ICoreWebView2Environment* environment = nullptr;  // not counted: the main host keeps it
    PermissionGrants grants;
    std::string appAddress;
    Dispatcher dispatch;
    ICoreWebView2AcceleratorKeyPressedEventHandlerImpl* accelerators = nullptr;
};

// Counted as COM counts its handler objects: the window holds the first
// reference and the runtime one per handler it keeps; the last Release frees it.
class PopupHost final : public ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerImpl,
                        public ICoreWebView2AcceleratorKeyPressedEventHandlerImpl {
public:
    // `main` is what the main window's host lends, `hwnd` the pop-up window,
    // `debug` the main view's switch for context menus and developer tools.
    PopupHost(PopupContext main, HWND hwnd, PopupRequest request, bool debug);
    PopupHost(const PopupHost&) = delete;
    PopupHost& operator=(const PopupHost&) = delete;

    // Asks the main view's environment for a controller on the window. False
    // when it refused at once: the request is then settled with nothing opened.
    bool Start();

    // Forwarded by the window, as the main window forwards them to its host.
    void Resize();
    void Focus();
    void NotifyParentWindowPositionChanged();
    // Hidden while the window is minimised.
    void SetVisible(bool visible);
    // The user asked to close the window: true when it closes now, false
    // while its page is asked first (closeguard.h). The page's own
    // window.close() closes at once.
    bool AllowClose();
    // Whether the navigation `navigationId` to `uri` is the shell's own close
    // navigation of this pop-up (closeguard.h), for a navigation rule to let pass.
    bool IsShellClose(std::uint64_t navigationId, std::string_view uri) const {
        return closeGuard_ != nullptr && closeGuard_->IsShellClose(navigationId, uri);
    }
    // The colour the control shows until the page paints: put when the
    // controller comes, and at once when it is there (the app mode changed).
    void SetBackground(shell::Colour colour);
    // Closes the control for good: the request (if still open) is settled with
    // nothing opened, the handlers unregistered, the controller closed and the
    // references given back. The window is the caller's to destroy.
    void Close();

    std::uintptr_t QueryInterface(const HandlerIdentity& self, const GUID* riid, void** ppvObject) override;
    std::uintptr_t AddRef() override;
    std::uintptr_t Release() override;

    std::uintptr_t CreateCoreWebView2ControllerCompleted(std::uintptr_t errorCode,
                                                         ICoreWebView2Controller* created) override;
    std::uintptr_t AcceleratorKeyPressed(ICoreWebView2Controller* sender,
                                         ICoreWebView2AcceleratorKeyPressedEventArgs* args) override;

    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler controllerCompleted;
    ICoreWebView2AcceleratorKeyPressedEventHandler acceleratorKeyPressed;

private:
    ~PopupHost() = default;
    // The controller is of no use: settle the request with nothing and let the
    // window go.
    void GiveUp();
    // Settings, accelerators and the components (permissions, view
    // events), as the main view has them.
    errors::Status SetUp();

    PopupContext main_;
    HWND hwnd_;
    PopupRequest request_;
    bool debug_;
    bool closed_ = false;
    shell::Colour background_ = shell::kLightBackground;
    // Given back when the window closes, the view first.
    w32::ComRef<ICoreWebView2Controller> controller_;
    w32::ComRef<ICoreWebView2> view_;
    Permissions* permissions_ = nullptr;
    NavigationGuard* navigationGuard_ = nullptr;
    ViewEvents* events_ = nullptr;
    CloseGuard* closeGuard_ = nullptr;
    bool pageClosed_ = false;  // the page called window.close()
    bool visible_ = true;
    // The pop-up's navigations that the shell starts itself: the navigation
    // rule lets them pass.
    OwnNavigations ownNavigations_;
    EventRegistrationToken acceleratorToken_{};
    std::atomic<std::uintptr_t> refs_{1};
};

}  // namespace edge
