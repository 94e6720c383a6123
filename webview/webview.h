// The web view window: a top-level window of class "webview" that hosts the
// browser control, its message loop, and the queue of work for the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errors/ignore.h"
#include "internal/lock/lock.h"
#include "internal/w32/structs.h"
#include "pkg/edge/browser.h"
#include "webview/bindings.h"
#include "webview/toplevel.h"

namespace webview {

inline constexpr wchar_t kWindowClass[] = L"webview";

// A link of the shell's scheme handed to the running shell by a second start:
// WM_COPYDATA to its window with this dwData and the link's bytes (UTF-8, no
// terminator, at most the rule's length). The window checks it again by the
// link rule, comes to the front and goes there; the message's result is TRUE
// when it took the link. Any other WM_COPYDATA is refused.
inline constexpr ULONG_PTR kLinkCopyDataTag = 0x4c4b4e4c;  // "LNKL"
inline constexpr char kOpeningLinkFormat[] = "opening a link: %s";

// The log line of the queue's exception boundary: nothing thrown leaves a
// queued function (the window procedure's is in toplevel.h).
inline constexpr char kQueuedWorkFailedFormat[] = "queued work failed: %s";

struct FrameOptions {
    std::string Title;
    std::uint64_t Width = 0;
    std::uint64_t Height = 0;
    std::uint64_t Icon = 0;
    bool Centered = false;
};

struct ViewOptions {
    HWND ParentWindow = nullptr;  // not read: the window is always top-level
    bool Debug = false;
    std::string DataPath;
    bool Autofocus = false;
    FrameOptions Frame;
    // The address whose origin (scheme, host, port) the browser's permission
    // grants are for; requests from any other origin get the default answer.
    std::string PermissionOrigin;
};

using Hint = std::intptr_t;
inline constexpr Hint HintNone = 0;

// The window as the launch sequence and the page call bridge see it.
class WebView {
public:
    virtual void SetSize(std::int64_t width, std::int64_t height, Hint hint) = 0;
    virtual void Navigate(std::string_view url) = 0;
    // Runs `work` right after the first navigation has been asked of the
    // control (browser::AfterFirstNavigation).
    virtual void AfterFirstNavigation(std::function<void()> work) = 0;
    // Runs the window's messages until the run ends; returns its exit code
    // (0 after the user's close, what an end through w32::EndRun asked for).
    virtual int Run() = 0;
    virtual void Destroy() = 0;
    virtual void Dispatch(std::function<void()> f) = 0;
    virtual void Eval(std::string_view script) = 0;

protected:
    ~WebView() = default;  // windows live until the process ends
};

// The window record. Created once and kept by the window record table
// (toplevel.cpp) until the process ends, also after its window is gone.
class webview final : public WebView, public TopLevelWindow<webview> {
public:
    webview(bool autofocus, browser* host) : browser(host), autofocus(autofocus) {}

    bool CreateWithOptions(const FrameOptions& frame);

    void SetSize(std::int64_t width, std::int64_t height, Hint hint) override;
    void Navigate(std::string_view url) override;
    void AfterFirstNavigation(std::function<void()> work) override;
    int Run() override;
    void Destroy() override;
    void Dispatch(std::function<void()> f) override;
    void Eval(std::string_view script) override;

    // Runs the work queued so far, oldest first; what is queued meanwhile waits
    // for the next wake-up. Nothing thrown by one function stops the others.
    void runQueue();

    // Message handlers of the window procedure: the main window's own
    // messages (the shared ones are TopLevelWindow's).
    LRESULT OnMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT onDestroy();
    LRESULT onNcLButtonDown(HWND h, WPARAM wp, LPARAM lp);
    LRESULT onClose(HWND h);
    // Closes the window at once, without asking the page: its pop-ups, its
    // placement saved, the control, then the window.
    LRESULT closeNow(HWND h);
    LRESULT onQueryEndSession();
    LRESULT onEndSession(HWND h, WPARAM wp);
    // A link handed over by a second start (handover.cpp).
    LRESULT onCopyData(HWND h, LPARAM lp);
    // Goes to a taken link's address; a link that comes while the control
    // is still starting is where the first navigation goes instead.
    void openLink(const std::string& address);

    // The page call bridge (bridge.cpp).
    void msgcb(std::string_view message);
    bindingResult callbinding(std::int64_t id, std::string_view method, const paramList& params);

    DWORD mainthread = 0;
    class browser* browser;
    bool autofocus;
    w32::Point maxsz{};
    w32::Point minsz{};
    locks::Lock m;          // guards dispatchq and bindings
    bindingTable bindings;  // stays empty: the shell registers no host function
    std::vector<std::function<void()>> dispatchq;
    // Where Dispatch posts its wake-up (guarded by m): the window once it
    // exists, so that any loop that dispatches (a modal move, a menu, a message
    // box) runs the queue; before that, the thread, for Run to take.
    HWND wake = nullptr;

    bool embedded = false;      // Embed yielded true: a control exists
    bool ncButtonDown = false;  // inside the default handling of a frame click
    // The registry key (under HKEY_CURRENT_USER) that keeps the placement
    // between runs; empty: the window does not remember its placement.
    std::wstring placementKey;
    bool placementRestored = false;  // opened where the user left it: SetSize keeps it
    // What the run ends with when the window is destroyed: 0, or the code of
    // the end that closed it (w32::EndRunMessage).
    int exitCode = 0;
    // CreateWithOptions yielded false because the run ended while the control
    // was starting: its exit code.
    std::optional<int> endedWhileStarting;
    std::string linkWhileStarting;  // the latest link handed over before the control was up

private:
    friend class TopLevelWindow<webview>;
    // What the browser control does when the window changes (TopLevelWindow).
    void FitControl() { browser->Resize(); }
    void ShowControl(bool visible) { browser->SetVisible(visible); }
    void ControlWindowMoved() {
        errors::IgnoreResult(browser->NotifyParentWindowPositionChanged(), "nothing to do about a failure here");
    }
    void FocusControl() { browser->Focus(); }
    void BackgroundChanged(shell::Colour colour) { browser->SetBackground(colour); }
    bool FocusFollowsActivation() const { return autofocus; }
    // While a frame click is handled the focus must stay on the window itself
    // (onNcLButtonDown); before the control exists there is nothing to focus.
    bool FocusFollowsWindowFocus() const { return embedded && autofocus && !ncButtonDown; }
};

// What NewWithOptions made.
struct Opened {
    WebView* view = nullptr;  // the window with its browser control; null: none
    // With no view: the run ended while the control was starting (the window
    // closed, or a start failure told), and this is its exit code. Empty:
    // there is no runtime to make a control with (the window stays, empty).
    std::optional<int> ended;
};

// Builds the window with its browser control.
Opened NewWithOptions(const ViewOptions& options);

// The main window's class procedure: TopLevelWindow<webview>::Procedure.
LRESULT CALLBACK wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// The main window's record for `hwnd` (stored when the window was created,
// kept after it is gone); null for any other handle, a pop-up's included.
webview* getWindowContext(HWND hwnd);

}  // namespace webview
