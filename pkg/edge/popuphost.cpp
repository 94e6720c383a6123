#include "pkg/edge/popuphost.h"

#include "internal/log/log.h"
#include "internal/w32/structs.h"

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

PopupHost::PopupHost(Chromium& main, HWND hwnd, PopupRequest request, bool debug)
    : controllerCompleted(this),
      acceleratorKeyPressed(this),
      main_(main),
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
    auto settings = GetSettings(view_);
    if (!settings.ok()) {
        return settings.err;
    }
    errors::Status err = PutAreDefaultContextMenusEnabled(settings.value, debug_);
    if (!err) {
        err = PutAreDevToolsEnabled(settings.value, debug_);
    }
    settings.value->vtbl->Release.Call(settings.value);
    if (err) {
        return err;
    }
    // The main view's permission rule, word for word.
    permissionRule_ = AttachPermissionRule(view_, main_.Grants(), main_.Dispatch);
    (void)AddAcceleratorKeyPressed(controller_, &acceleratorKeyPressed, &acceleratorToken_);  // not examined
    const HWND window = hwnd_;
    events_ = AttachViewEvents(view_, ViewEventsOptions{window, main_.PermissionOrigin,
                                                        [window] {
                                                            // Closed from the window's own message, as a user's close.
                                                            w32::PostMessageW(window, WM_CLOSE, 0, 0);
                                                        },
                                                        main_.Dispatch});
    return std::nullopt;
}

std::uintptr_t PopupHost::CreateCoreWebView2ControllerCompleted(std::uintptr_t errorCode,
                                                                ICoreWebView2Controller* created) {
    Hold hold(this);
    if (closed_) {
        // The window went while the control was being made: it is not wanted.
        if (created != nullptr && !IsFailure(errorCode)) {
            created->vtbl->Close.Call(created);
        }
        return S_OK;
    }
    if (IsFailure(errorCode) || created == nullptr) {
        const std::uint32_t code = IsFailure(errorCode) ? Low32(errorCode) : static_cast<std::uint32_t>(E_POINTER);
        logger::Printf(kPopupControllerFailedFormat, code);
        GiveUp();
        return S_OK;
    }
    created->vtbl->AddRef.Call(created);
    controller_ = created;
    created->vtbl->get_CoreWebView2.Call(created, &view_);
    if (view_ == nullptr) {
        logger::Printf(kPopupControllerFailedFormat, static_cast<std::uint32_t>(E_POINTER));
        GiveUp();
        return S_OK;
    }
    view_->vtbl->AddRef.Call(view_);
    // Everything the page must find in place is set before the request is
    // handed over: changes made later may miss its document.
    if (auto err = SetUp()) {
        logger::Printf("%s", err->Text().c_str());
        GiveUp();
        return S_OK;
    }
    Resize();
    w32::ShowWindow(hwnd_, SW_SHOW);
    if (!request_.Settle(view_)) {
        w32::PostMessageW(hwnd_, WM_CLOSE, 0, 0);  // the view will never get a page
        return S_OK;
    }
    Focus();
    return S_OK;
}

void PopupHost::Resize() {
    if (controller_ == nullptr || closed_) {
        return;
    }
    w32::Rect bounds{};
    w32::GetClientRect(hwnd_, &bounds);
    controller_->vtbl->put_Bounds.Call(controller_, &bounds);
}

void PopupHost::Focus() {
    if (controller_ != nullptr && !closed_) {
        (void)MoveFocus(controller_, COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);  // not examined
    }
}

void PopupHost::NotifyParentWindowPositionChanged() {
    if (controller_ != nullptr && !closed_) {
        (void)edge::NotifyParentWindowPositionChanged(controller_);  // nothing to do about a failure here
    }
}

void PopupHost::Close() {
    if (closed_) {
        return;
    }
    Hold hold(this);
    closed_ = true;
    request_.Settle(nullptr);
    if (view_ != nullptr) {
        if (events_ != nullptr) {
            events_->Detach();
            events_ = nullptr;
        }
        if (permissionRule_ != nullptr) {
            permissionRule_->Detach();
            permissionRule_ = nullptr;
        }
    }
    if (controller_ != nullptr) {
        controller_->vtbl->remove_AcceleratorKeyPressed.Call(controller_, acceleratorToken_.value);
        controller_->vtbl->Close.Call(controller_);
    }
    // The view must not be used once its controller is closed: both go now.
    if (view_ != nullptr) {
        view_->vtbl->Release.Call(view_);
        view_ = nullptr;
    }
    if (controller_ != nullptr) {
        controller_->vtbl->Release.Call(controller_);
        controller_ = nullptr;
    }
}

std::uintptr_t PopupHost::AcceleratorKeyPressed(ICoreWebView2Controller* sender,
                                                ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    return main_.AcceleratorKeyPressed(sender, args);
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
