// What the window needs of its browser control host. It lives beside the host
// that implements it (chromium.h) so that the host needs nothing of the
// window; it keeps the window's namespace, being the window's view of its host.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "internal/errors/errors.h"
#include "internal/w32/w32.h"
#include "rules/background.h"

namespace webview {

// What came of embedding the browser control in the window.
struct Embedding {
    enum class Outcome {
        Embedded,   // the control exists in the window
        NoRuntime,  // there is no runtime to make one with
        RunEnded,   // the run ended while the control was starting: the window
                    // was closed, or a start failure was told to the user
    };
    Outcome outcome = Outcome::NoRuntime;
    int exitCode = 0;  // RunEnded: the code the run ends with (the quit message's)
};

class browser {
public:
    // Embeds the browser control in the window, running the window's messages
    // until it exists there or the run has ended.
    virtual Embedding Embed(HWND hwnd) = 0;
    // Fits the control to the window's client area; nothing while there is no control.
    virtual void Resize() = 0;
    // Moves the keyboard focus into the control, or remembers to once it exists.
    virtual void Focus() = 0;
    virtual errors::Status NotifyParentWindowPositionChanged() = 0;
    virtual void Navigate(std::string_view url) = 0;
    virtual void NavigateToString(std::string_view html) = 0;
    // Runs `work` once the view's first navigation has been asked for (right
    // after that call, outside any runtime callback), or at once when it has
    // been: what the start can do without until the first page is on its way.
    virtual void AfterFirstNavigation(std::function<void()> work) = 0;
    // Runs `script` in the view's document: once a navigation has begun,
    // in the document it is about to show.
    virtual void Eval(std::string_view script) = 0;
    // Adds `script` to every document the view creates from now on. A
    // navigation asked for before it is in place waits for it.
    virtual void Init(std::string_view script) = 0;
    // Closes the control before its window is destroyed (Microsoft's order);
    // nothing when there is none. The control is of no use afterwards.
    virtual void Close() = 0;
    // Which document of the view's top level a script would run in now: a
    // count of the navigations that have begun there. A script meant for
    // one document is not to run once this has moved on.
    virtual std::uint64_t Document() const = 0;
    // Runs `script`, the reply to page call `callId`, in `document` (what
    // Document said when the call came): now, or once a pending navigation
    // has ended without a new document; not at all once that document is gone.
    virtual void Reply(std::uint64_t document, std::string_view callId, std::string_view script) = 0;
    // The user asked to close the window: true when it closes now; false
    // while the page is asked first (the window then gets WM_CLOSE again
    // once the page has let it go).
    virtual bool AllowClose() = 0;
    // Shows or hides the control (hidden while the window is minimised).
    virtual void SetVisible(bool visible) = 0;
    // The colour the control shows until the page paints. Given before Embed
    // it is in place for the very first frame; later, the control takes it
    // at once (a change of the system's app mode).
    virtual void SetBackground(shell::Colour colour) = 0;

protected:
    ~browser() = default;  // hosts live until the process ends
};

}  // namespace webview
