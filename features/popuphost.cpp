#include "features/popuphost.h"

#include "internal/errors/ignore.h"
#include "internal/log/log.h"
#include "internal/product/product.h"
#include "internal/w32/structs.h"
#include "features/processfailure.h"
#include "pkg/edge/ICoreWebView2Controller2.h"

namespace edge {

namespace {

std::uint32_t Low32(std::uintptr_t code) { return static_cast<std::uint32_t>(code); }
bool IsFailure(std::uintptr_t code) { return static_cast<std::int32_t>(Low32(code)) < 0; }

// Keeps a host alive across a call that may give its last reference away
// (closing the window from inside one of its own handlers).
class Hold {
public:
    explicit Hold(PopupHost* host) : host_(host) { host_->AddRef(); }
    ~Hold() { host_->Release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    PopupHost* host_;
};

}  // namespace

PopupHost::PopupHost(PopupContext main, HWND hwnd, PopupRequest request, bool debug)
    : controllerCompleted(this),
      acceleratorKeyPressed(this),
      main_(std::move(main)),
      hwnd_(hwnd),
      request_(std::move(request)),
      debug_(debug) {}

bool PopupHost::Start() {
    ICoreWebView2Environment* env = main_.environment;
    const CallResult r = env == nullptr
                             ? CallResult{static_cast<std::uint32_t>(E_POINTER), 0}
                             : env->vtbl->CreateCoreWebView2Controller.Call(env, hwnd_, &controllerCompleted);
    if (r.Failed()) {
        // No completion will come for a request refused outright.
        logger::Printf(kPopupControllerFailedFormat, static_cast<std::uint32_t>(r.Hresult()));
        request_.Settle(nullptr);
        return false;
    }
    return true;
}

void PopupHost::GiveUp() {
    request_.Settle(nullptr);
    // Posted, so that the window goes from its own message rather than from
    // inside the runtime's call.
    w32::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

errors::Status PopupHost::SetUp() {
    auto settings = GetSettings(view_.get());
    if (!settings.ok()) {
        return settings.err;
    }
    auto owned = w32::ComRef<ICoreWebView2Settings>::Attach(settings.value);
    errors::Status err = PutAreDefaultContextMenusEnabled(owned.get(), debug_);
    if (!err) {
        err = PutAreDevToolsEnabled(owned.get(), debug_);
    }
    owned.Reset();  // before anything else reaches the view
    if (err) {
        return err;
    }
    // The main view's permissions, word for word.
    permissions_ = AttachPermissions(view_.get(), main_.grants, main_.dispatch);
    // The application's origin and the product's few more: the pop-up's
    // first page is one of them (the new-window rule opens no other).
    navigationGuard_ = AttachNavigationGuard(
        view_.get(), NavigationGuardOptions{main_.appAddress, shell::kPopupOrigins, &ownNavigations_, main_.dispatch});
    errors::IgnoreResult(AddAcceleratorKeyPressed(controller_.get(), &acceleratorKeyPressed, &acceleratorToken_),
                         "a refused registration leaves the runtime's default");
    const HWND window = hwnd_;
    // The page's close request closes the window from its own message, at
    // once: the page asked for it. The host outlives the view's events.
    const auto closeWindow = [this, window] {
        pageClosed_ = true;
        w32::PostMessageW(window, WM_CLOSE, 0, 0);
    };
    closeGuard_ = AttachCloseGuard(view_.get(), window, &ownNavigations_, main_.dispatch);
    events_ = AttachViewEvents(view_.get(), ViewEventsOptions{window, main_.appAddress, closeWindow, main_.dispatch});
    return std::nullopt;
}

std::uintptr_t PopupHost::CreateCoreWebView2ControllerCompleted(std::uintptr_t errorCode,
                                                                ICoreWebView2Controller* created) {
    Hold hold(this);
    if (closed_) {
        // The window went while the control was being made: it is not wanted.
        if (created != nullptr && !IsFailure(errorCode)) {
            errors::IgnoreResult(created->vtbl->Close.Call(created),
                                 "an unwanted control that will not close is the runtime's");
        }
        return S_OK;
    }
    if (IsFailure(errorCode) || created == nullptr) {
        const std::uint32_t code = IsFailure(errorCode) ? Low32(errorCode) : static_cast<std::uint32_t>(E_POINTER);
        logger::Printf(kPopupControllerFailedFormat, code);
        GiveUp();
        return S_OK;
    }
    controller_ = w32::ComRef<ICoreWebView2Controller>::AddRefFrom(created);
    // The host takes a reference of its own on the view, as on the controller.
    ICoreWebView2* view = nullptr;
    errors::IgnoreResult(created->vtbl->get_CoreWebView2.Call(created, &view), "a null view is what is checked");
    if (view == nullptr) {
        logger::Printf(kPopupControllerFailedFormat, static_cast<std::uint32_t>(E_POINTER));
        GiveUp();
        return S_OK;
    }
    view_ = w32::ComRef<ICoreWebView2>::AddRefFrom(view);
    SetBackground(background_);
    // Everything the page must find in place is set before the request is
    // handed over: changes made later may miss its document.
    if (auto err = SetUp()) {
        logger::Printf("%s", err->Text().c_str());
        GiveUp();
        return S_OK;
    }
    Resize();
    w32::ShowWindow(hwnd_, SW_SHOW);
    if (!request_.Settle(view_.get())) {
        w32::PostMessageW(hwnd_, WM_CLOSE, 0, 0);  // the view will never get a page
        return S_OK;
    }
    Focus();
    return S_OK;
}

void PopupHost::Resize() {
    if (!controller_ || closed_) {
        return;
    }
    w32::Rect bounds{};
    w32::GetClientRect(hwnd_, &bounds);
    errors::IgnoreResult(controller_->vtbl->put_Bounds.Call(controller_.get(), &bounds),
                         "the control keeps its last size until the next resize");
}

void PopupHost::SetBackground(shell::Colour colour) {
    background_ = colour;
    if (controller_ && !closed_) {
        if (auto err = PutDefaultBackgroundColor(controller_.get(), shell::PackedControlColour(colour))) {
            logger::Printf(kDefaultBackgroundFailedFormat, err->Text().c_str());
        }
    }
}

void PopupHost::Focus() {
    if (controller_ && !closed_) {
        errors::IgnoreResult(MoveFocus(controller_.get(), COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC),
                             "focus stays where it was");
    }
}

void PopupHost::NotifyParentWindowPositionChanged() {
    if (controller_ && !closed_) {
        errors::IgnoreResult(edge::NotifyParentWindowPositionChanged(controller_.get()),
                             "nothing to do about a failure here");
    }
}

void PopupHost::SetVisible(bool visible) {
    if (!controller_ || closed_ || visible == visible_) {
        return;
    }
    visible_ = visible;
    errors::IgnoreResult(controller_->vtbl->put_IsVisible.Call(controller_.get(), visible ? TRUE : FALSE),
                         "a control that stays visible only costs more");
}

bool PopupHost::AllowClose() {
    if (closed_ || pageClosed_ || closeGuard_ == nullptr) {
        return true;  // nothing to ask, or the page itself asked to close
    }
    CloseFacts facts;
    facts.sessionEnding = SessionIsEnding();
    facts.browserGone = BrowserProcessGone();
    return closeGuard_->AllowClose(facts);
}

void PopupHost::Close() {
    if (closed_) {
        return;
    }
    Hold hold(this);
    closed_ = true;
    request_.Settle(nullptr);
    constexpr char kGoing[] = "the window is going; nothing to do about a refusal";
    if (view_) {
        if (events_ != nullptr) {
            events_->Detach();
            events_ = nullptr;
        }
        if (permissions_ != nullptr) {
            permissions_->Detach();
            permissions_ = nullptr;
        }
        if (closeGuard_ != nullptr) {
            closeGuard_->Detach();
            closeGuard_ = nullptr;
        }
        if (navigationGuard_ != nullptr) {
            navigationGuard_->Detach();
            navigationGuard_ = nullptr;
        }
    }
    if (controller_) {
        errors::IgnoreResult(
            controller_->vtbl->remove_AcceleratorKeyPressed.Call(controller_.get(), acceleratorToken_.value), kGoing);
        errors::IgnoreResult(controller_->vtbl->Close.Call(controller_.get()), kGoing);
    }
    // The view must not be used once its controller is closed: both go now.
    view_.Reset();
    controller_.Reset();
}

std::uintptr_t PopupHost::AcceleratorKeyPressed(ICoreWebView2Controller* sender,
                                                ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    return main_.accelerators != nullptr ? main_.accelerators->AcceleratorKeyPressed(sender, args) : S_OK;
}

std::uintptr_t PopupHost::QueryInterface(const HandlerIdentity& self, const GUID* riid, void** ppvObject) {
    return QueryHandlerInterface(self, riid, ppvObject);
}

std::uintptr_t PopupHost::AddRef() { return ++refs_; }

std::uintptr_t PopupHost::Release() {
    const std::uintptr_t left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

}  // namespace edge
