#include "pkg/edge/chromium.h"

#include <utility>

#include "internal/errors/ignore.h"
#include "internal/log/log.h"
#include "internal/w32/structs.h"
#include "internal/w32/wide.h"
#include "features/processfailure.h"
#include "features/viewevents.h"
#include "features/startfailure.h"
#include "rules/startretry.h"
#include "pkg/edge/ICoreWebView2Controller2.h"
#include "webviewloader/module.h"

namespace edge {

namespace {

std::uint32_t Low32(std::uintptr_t code) { return static_cast<std::uint32_t>(code); }
bool IsFailure(std::uintptr_t code) { return static_cast<std::int32_t>(Low32(code)) < 0; }

// One line naming the runtime a support request is about.
void LogBrowserVersion(ICoreWebView2Environment* env) {
    // A failing call may still have handed a text out: it is freed either way.
    w32::CoTaskMemText version;
    const CallResult r = env->vtbl->get_BrowserVersionString.Call(env, version.Put());
    if (r.Failed()) {
        logger::Printf(kRuntimeVersionFailedFormat, static_cast<unsigned>(r.Hresult()));
    } else {
        logger::HeaderPrintf(kRuntimeVersionFormat, w32::Utf16PtrToString(version.get()).c_str());
    }
}

// The window is being or has been destroyed: whatever completes now completes
// for a window the user closed.
bool WindowClosing(HWND hwnd) { return hwnd == nullptr || !w32::IsWindow(hwnd); }

// The pause before another try at starting the control. Its timer procedure
// has no way to the host but this: there is one main host, and one pause at
// a time.
constexpr UINT_PTR kRetryTimerId = 0x4C53;  // "LS"
Chromium* retryingHost = nullptr;

void CALLBACK RetryTimerElapsed(HWND window, UINT, UINT_PTR id, DWORD) {
    w32::KillTimer(window, id);
    if (Chromium* host = std::exchange(retryingHost, nullptr)) {
        host->StartAgain();
    }
}

}  // namespace

Chromium::Chromium()
    : envCompleted(this),
      controllerCompleted(this),
      webMessageReceived(this),
      webResourceRequested(this),
      acceleratorKeyPressed(this),
      documentScriptAdded(this),
      newBrowserVersionAvailable(this) {}

Chromium* NewChromium() {
    return new Chromium();  // kept until the process ends, with its handler objects
}

webview::Embedding Chromium::Embed(HWND parent) {
    hwnd = parent;
    // A folder that cannot be passed leaves the choice to the runtime.
    dataFolder = w32::WideArg(DataPath, "browser profile folder").value_or(std::wstring());

    const LoaderEntry entry = StartEnvironment();
    switch (entry.outcome) {
    case LoaderEntryOutcome::Started: break;
    case LoaderEntryOutcome::MissingRuntime:
        return webview::Embedding{webview::Embedding::Outcome::NoRuntime};  // the launch sequence's prompt
    case LoaderEntryOutcome::StartFailure:
        // A runtime that is there but cannot be started (access denied, a
        // full disk, one being removed): installing it again is not the answer.
        // Not inside a runtime callback: the box can show here. The run's end
        // it asks for comes through the loop below.
        StartFailed(hwnd, kLoaderResultFormat, entry.code, DataPath);
        break;
    }

    w32::Msg msg{};
    while (inited.load() == 0) {
        if (w32::GetMessageW(&msg, nullptr, 0, 0) == 0) {
            // The window was closed before the control came up (by the user,
            // or at the end a start failure asked for). There is no view to
            // use and nothing to offer the user: the run ends with the code
            // its window's destruction posted, as a normal close does. The
            // runtime it had, if any, is still named.
            TellRuntimeVersion();
            return webview::Embedding{webview::Embedding::Outcome::RunEnded, static_cast<int>(msg.wParam)};
        }
        w32::TranslateMessage(&msg);
        w32::DispatchMessageW(&msg);
    }
    return webview::Embedding{webview::Embedding::Outcome::Embedded};
}

Chromium::LoaderEntry Chromium::StartEnvironment() {
    // The runtime's browser process takes its controllers' first default
    // background from its environment, which it inherits now: the very first
    // frame has the colour, before put_DefaultBackgroundColor can be called.
    const auto name = w32::WideArg(shell::kBackgroundVariable, "variable name");
    const auto value = w32::WideArg(shell::BackgroundVariableValue(background), "background colour");
    if (name && value) {
        errors::IgnoreResult(w32::SetEnvironmentVariableW(name->c_str(), value->c_str()) != 0,
                             "the controller's default background is put again once it exists");
    }
    const auto created = webviewloader::CreateCoreWebView2EnvironmentWithOptions(
        0, reinterpret_cast<std::uintptr_t>(dataFolder.c_str()), 0, reinterpret_cast<std::uintptr_t>(&envCompleted));
    if (!created.ok()) {
        logger::Printf(kLoaderErrorFormat, created.err->Text().c_str());
        return LoaderEntry{ClassifyLoaderEntry(false, 0), 0};
    }
    const std::uint32_t code = Low32(created.value);
    const LoaderEntryOutcome outcome = ClassifyLoaderEntry(true, code);
    if (outcome == LoaderEntryOutcome::MissingRuntime) {
        logger::Printf(kLoaderResultFormat, code);  // the start-failure box logs its own line
    }
    return LoaderEntry{outcome, code};
}

void Chromium::ReleaseEnvironment() {
    if (!environment) {
        return;
    }
    if (versionRegistered) {
        versionRegistered = false;
        errors::IgnoreResult(
            environment->vtbl->remove_NewBrowserVersionAvailable.Call(environment.get(), versionToken.value),
            "the environment is given back either way");
    }
    environment.Reset();
    versionTold = false;
}

void Chromium::TellRuntimeVersion() {
    if (environment && !versionTold) {
        versionTold = true;
        LogBrowserVersion(environment.get());
    }
}

std::uintptr_t Chromium::NewBrowserVersionAvailable(ICoreWebView2Environment*, ::IUnknown*) {
    logger::Printf("%s", kNewRuntimeVersionText);
    if (environment) {
        LogBrowserVersion(environment.get());  // the version this run keeps
    }
    return S_OK;
}

void Chromium::StartAgain() {
    if (WindowClosing(hwnd)) {
        return;  // the loop that waits for the control ends with the window
    }
    // The failed try's objects go before the new environment is made.
    ReleaseEnvironment();
    const LoaderEntry entry = StartEnvironment();
    if (entry.outcome != LoaderEntryOutcome::Started) {
        // The window is up: whatever the entry says now, the box tells it.
        StartFailed(hwnd, kLoaderResultFormat, entry.code != 0 ? entry.code : static_cast<std::uint32_t>(E_FAIL),
                    DataPath);
    }
}

void Chromium::StartFailedLater(const char* logFormat, std::uint32_t code) {
    // Inside a runtime callback a box would hold back every other callback
    // until it closed: it is shown from the window's queue instead.
    if (Dispatch) {
        Dispatch([this, logFormat, code] { StartFailed(hwnd, logFormat, code, DataPath); });
    } else {
        StartFailed(hwnd, logFormat, code, DataPath);
    }
}

void Chromium::ControllerFailed(std::uint32_t code) {
    TellRuntimeVersion();  // the failed try's runtime, before what comes of it
    ++controllerTries;
    switch (AfterControllerFailure(code, controllerTries, WindowClosing(hwnd))) {
    case ControllerFailureStep::UserClosed: logger::Printf("%s", kClosedWhileStartingText); return;
    case ControllerFailureStep::GiveUp: StartFailedLater(kControllerFailedFormat, code); return;
    case ControllerFailureStep::Retry: break;
    }
    // A runtime update may have removed the version the old environment
    // used: the next try starts from a new one, after a short pause.
    logger::Printf(kControllerRetryFormat, controllerTries + 1, static_cast<unsigned>(code));
    RetryLater(kControllerRetryPauseMs, code);
}

void Chromium::RetryLater(std::uint32_t pauseMs, std::uint32_t code) {
    retryingHost = this;
    if (w32::SetTimer(hwnd, kRetryTimerId, pauseMs, &RetryTimerElapsed) == 0) {
        retryingHost = nullptr;
        StartFailedLater(kControllerFailedFormat, code);
    }
}

std::uintptr_t Chromium::EnvironmentCompleted(std::uintptr_t errorCode, ICoreWebView2Environment* env) {
    std::uint32_t code = IsFailure(errorCode) ? Low32(errorCode) : 0;
    if (code == 0 && env == nullptr) {
        code = static_cast<std::uint32_t>(E_POINTER);
    }
    if (IsUserClose(code, WindowClosing(hwnd))) {
        // The user closed the window while the control was starting: that
        // close ends the run, with nothing to tell.
        logger::Printf("%s", kClosedWhileStartingText);
        return S_OK;
    }
    if (code != 0 && RetryEnvironment(code, busyTries, WindowClosing(hwnd))) {
        // The old instance's browser process is still ending: a moment later
        // the folder is free.
        ++busyTries;
        logger::Printf(kEnvironmentBusyFormat, static_cast<unsigned>(code), busyTries);
        RetryLater(kBusyRetryPauseMs, code);
        return S_OK;
    }
    if (code != 0) {
        // Told to the user in a box before the process ends: the window is
        // up, and would otherwise just vanish.
        StartFailedLater(kEnvironmentFailedFormat, code);
        return S_OK;
    }
    environment = w32::ComRef<ICoreWebView2Environment>::AddRefFrom(env);
    versionTold = false;
    // The version line waits for the first navigation (TellRuntimeVersion).
    // A runtime that refuses it simply never tells of a newer version.
    versionRegistered =
        !env->vtbl->add_NewBrowserVersionAvailable.Call(env, &newBrowserVersionAvailable, &versionToken).Failed();
    const CallResult r = env->vtbl->CreateCoreWebView2Controller.Call(env, hwnd, &controllerCompleted);
    if (r.Failed()) {
        // No completion will come for a request that was refused outright.
        ControllerFailed(static_cast<std::uint32_t>(r.Hresult()));
    }
    return S_OK;
}

std::uintptr_t Chromium::CreateCoreWebView2ControllerCompleted(std::uintptr_t errorCode,
                                                               ICoreWebView2Controller* created) {
    std::uint32_t code = IsFailure(errorCode) ? Low32(errorCode) : 0;
    if (code == 0 && created == nullptr) {
        code = static_cast<std::uint32_t>(E_POINTER);
    }
    if (code == 0 && WindowClosing(hwnd)) {
        TellRuntimeVersion();
        logger::Printf("%s", kClosedWhileStartingText);
        return S_OK;
    }
    if (code != 0) {
        ControllerFailed(code);
        return S_OK;
    }
    controller = w32::ComRef<ICoreWebView2Controller>::AddRefFrom(created).KeepForRun();
    // The host takes a reference of its own on the view, as on the controller.
    ICoreWebView2* got = nullptr;
    errors::IgnoreResult(created->vtbl->get_CoreWebView2.Call(created, &got), "a null view is what is checked");
    if (got == nullptr) {
        // A controller without a view cannot show anything; every later call
        // would go through a null pointer.
        TellRuntimeVersion();
        StartFailedLater(kControllerFailedFormat, static_cast<std::uint32_t>(E_POINTER));
        return S_OK;
    }
    view = w32::ComRef<ICoreWebView2>::AddRefFrom(got).KeepForRun();
    // Before the first navigation, and for runtimes that ignore the variable.
    ApplyBackground();

    // The host's own handlers. A registration the view refuses means that
    // event never comes, and the runtime's default applies.
    constexpr char kRefusedRegistration[] = "a refused registration leaves the runtime's default";
    EventRegistrationToken token{};  // never read: nothing of the main view is unregistered
    errors::IgnoreResult(view->vtbl->add_WebMessageReceived.Call(view.get(), &webMessageReceived, &token),
                         kRefusedRegistration);
    errors::IgnoreResult(view->vtbl->add_WebResourceRequested.Call(view.get(), &webResourceRequested, &token),
                         kRefusedRegistration);
    errors::IgnoreResult(AddAcceleratorKeyPressed(controller, &acceleratorKeyPressed, &token), kRefusedRegistration);

    // The main view's components: the permissions, the offline page, and
    // new windows and browser process failures. The main view lives as long as
    // the process, so these registrations last for the whole run: they are
    // never detached, and nothing of the main view is released or removed.
    // The main window closes only at the user's hand, so the page's close
    // request is not taken.
    viewPermissions = AttachPermissions(view, Grants(), Dispatch);
    // The navigation rule first: a navigation it cancels is one the other
    // handlers see cancelled.
    navigationGuard =
        AttachNavigationGuard(view, NavigationGuardOptions{PermissionOrigin, {}, &ownNavigations, Dispatch});
    offlineFallback = AttachOfflineFallback(view, hwnd, Dispatch);
    offlineFallback->SetOwnNavigations(&ownNavigations);
    viewEvents = AttachViewEvents(view, ViewEventsOptions{hwnd, PermissionOrigin, {}, Dispatch});
    closeGuard = AttachCloseGuard(view, hwnd, &ownNavigations, Dispatch);
    pageDocuments = AttachPageDocuments(view, Dispatch);

    inited.store(1);
    if (focusOnInit) {
        Focus();
    }
    return S_OK;
}

void Chromium::Navigate(std::string_view url) {
    if (offlineFallback != nullptr) {
        offlineFallback->SetAppAddress(url);  // what the offline page's retries go back to
    }
    auto wide = w32::WideArg(url, "address to navigate to");
    if (!wide) {
        return;
    }
    // A refused navigation shows in its completion, where the offline page acts.
    Navigation([this, wide = std::move(*wide), address = std::string(url)] {
        ownNavigations.Expect(address);
        errors::IgnoreResult(view->vtbl->Navigate.Call(view.get(), wide.c_str()), "its completion reports it");
    });
}

void Chromium::NavigateToString(std::string_view html) {
    auto wide = w32::WideArg(html, "page to show");
    if (!wide) {
        return;
    }
    Navigation([this, wide = std::move(*wide)] {
        ownNavigations.ExpectDocument();
        errors::IgnoreResult(view->vtbl->NavigateToString.Call(view.get(), wide.c_str()),
                             "on a failure the runtime's page stays");
    });
}

void Chromium::Navigation(std::function<void()> go) {
    if (scriptsPending > 0) {
        heldNavigation = std::move(go);  // the latest asked for is the one that counts
        return;
    }
    Go(go);
}

void Chromium::Go(const std::function<void()>& go) {
    go();
    if (navigated) {
        return;
    }
    navigated = true;
    // The first page is on its way: now what the start could do without.
    // Never inside a runtime callback: a held navigation goes ahead from the
    // window's queue.
    TellRuntimeVersion();
    for (const std::function<void()>& work : std::exchange(afterFirstNavigation, {})) {
        work();
    }
}

void Chromium::AfterFirstNavigation(std::function<void()> work) {
    if (navigated) {
        work();
        return;
    }
    afterFirstNavigation.push_back(std::move(work));
}

void Chromium::Init(std::string_view script) {
    const auto wide = w32::WideArg(script, "script for every document");
    if (!wide) {
        return;
    }
    const CallResult r =
        view->vtbl->AddScriptToExecuteOnDocumentCreated.Call(view.get(), wide->c_str(), &documentScriptAdded);
    if (r.Failed()) {
        // No completion comes for a refused call: nothing to wait for.
        logger::Printf(kDocumentScriptFailedFormat, static_cast<unsigned>(r.Hresult()));
        return;
    }
    ++scriptsPending;
}

std::uintptr_t Chromium::DocumentScriptAdded(std::uintptr_t errorCode, const wchar_t*) {
    if (IsFailure(errorCode)) {
        // The page finds the bridge missing; holding the page back would not bring it.
        logger::Printf(kDocumentScriptFailedFormat, static_cast<unsigned>(Low32(errorCode)));
    }
    if (scriptsPending == 0 || --scriptsPending > 0 || !heldNavigation) {
        return S_OK;
    }
    // From the window's queue, once this completion has returned: the runtime
    // counts the script as ready only then.
    std::function<void()> go = [this, held = std::exchange(heldNavigation, nullptr)] { Go(held); };
    if (Dispatch) {
        Dispatch(std::move(go));
    } else {
        go();
    }
    return S_OK;
}

void Chromium::Eval(std::string_view script) {
    const auto wide = w32::WideArg(script, "script to run");
    if (!wide) {
        return;
    }
    errors::IgnoreResult(view->vtbl->ExecuteScript.Call(view.get(), wide->c_str(), nullptr),
                         "a script the page cannot run has no one to answer");
}

void Chromium::Close() {
    // Microsoft's order: the controller closes before its window goes.
    if (controller != nullptr && !closed) {
        closed = true;
        errors::IgnoreResult(controller->vtbl->Close.Call(controller.get()), "the window goes either way");
    }
}

void Chromium::Reply(std::uint64_t document, std::string_view callId, std::string_view script) {
    if (pageDocuments == nullptr || closed) {
        return;  // no view, or it has gone: no page to answer
    }
    pageDocuments->Reply(document, std::string(callId), std::string(script));
}

bool Chromium::AllowClose() {
    if (closeGuard == nullptr || closed) {
        return true;  // no control to ask
    }
    CloseFacts facts;
    facts.sessionEnding = SessionIsEnding();
    facts.browserGone = BrowserProcessGone();
    facts.offlinePage = offlineFallback != nullptr && offlineFallback->Showing();
    facts.noPage = pageDocuments == nullptr || pageDocuments->Document() == 0;
    return closeGuard->AllowClose(facts);
}

void Chromium::SetVisible(bool visible) {
    if (controller == nullptr || closed || visible == controlVisible) {
        return;
    }
    controlVisible = visible;
    errors::IgnoreResult(controller->vtbl->put_IsVisible.Call(controller.get(), visible ? TRUE : FALSE),
                         "a control that stays visible only costs more");
}

void Chromium::SetBackground(shell::Colour colour) {
    background = colour;
    if (controller != nullptr && !closed) {
        ApplyBackground();
    }
}

void Chromium::ApplyBackground() {
    if (auto err = PutDefaultBackgroundColor(controller, shell::PackedControlColour(background))) {
        logger::Printf(kDefaultBackgroundFailedFormat, err->Text().c_str());
    }
}

void Chromium::Focus() {
    if (closed) {
        return;  // the window is going: its focus moves as it does
    }
    if (controller != nullptr) {
        errors::IgnoreResult(MoveFocus(controller, COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC),
                             "focus stays where it was");
    } else {
        focusOnInit = true;
    }
}

errors::Status Chromium::NotifyParentWindowPositionChanged() {
    if (controller == nullptr || closed) {
        return std::nullopt;
    }
    return edge::NotifyParentWindowPositionChanged(controller);
}

void Chromium::SetPermission(COREWEBVIEW2_PERMISSION_KIND kind, COREWEBVIEW2_PERMISSION_STATE state) {
    permissions[kind] = state;
}

PermissionGrants Chromium::Grants() const { return PermissionGrants{PermissionOrigin, permissions}; }

errors::Result<ICoreWebView2Settings*> Chromium::GetSettings() { return edge::GetSettings(view); }

errors::Status Chromium::PutAreDefaultContextMenusEnabled(ICoreWebView2Settings* settings, bool enabled) {
    return edge::PutAreDefaultContextMenusEnabled(settings, enabled);
}

errors::Status Chromium::PutAreDevToolsEnabled(ICoreWebView2Settings* settings, bool enabled) {
    return edge::PutAreDevToolsEnabled(settings, enabled);
}

std::uintptr_t Chromium::QueryInterface(const HandlerIdentity& self, const GUID* riid, void** ppvObject) {
    return QueryHandlerInterface(self, riid, ppvObject);
}

std::uintptr_t Chromium::AddRef() { return 1; }

std::uintptr_t Chromium::Release() { return 1; }

}  // namespace edge
