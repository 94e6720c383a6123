// What the window tests share: a browser host that records what the window
// asks of it, a guard that puts replaced Windows function table entries back,
// and a fixture that opens real windows of class "webview" and closes them
// again.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/w32/w32.h"
#include "pkg/edge/browser.h"
#include "webview/webview.h"

namespace windowtest {

// Stands in for the browser control host. Every call the window makes is
// written to `calls`, in order; the answers of Embed and
// NotifyParentWindowPositionChanged are chosen by the test.
class RecordingBrowser final : public webview::browser {
public:
    bool embedAnswer = false;
    errors::Status positionAnswer;
    // When set, Resize throws it after recording the call.
    std::function<void()> resizeThrows;

    std::vector<std::string> calls;

    // What the window looked like when Embed was called.
    HWND embeddedIn = nullptr;
    bool visibleAtEmbed = false;
    bool focusedAtEmbed = false;

    webview::Embedding Embed(HWND hwnd) override {
        calls.emplace_back("Embed");
        embeddedIn = hwnd;
        visibleAtEmbed = ::IsWindowVisible(hwnd) != FALSE;
        focusedAtEmbed = ::GetFocus() == hwnd;
        return webview::Embedding{embedAnswer ? webview::Embedding::Outcome::Embedded
                                              : webview::Embedding::Outcome::NoRuntime};
    }
    void Resize() override {
        calls.emplace_back("Resize");
        if (resizeThrows) resizeThrows();
    }
    void Focus() override { calls.emplace_back("Focus"); }
    errors::Status NotifyParentWindowPositionChanged() override {
        calls.emplace_back("NotifyParentWindowPositionChanged");
        return positionAnswer;
    }
    void Navigate(std::string_view url) override { calls.push_back("Navigate " + std::string(url)); }
    void NavigateToString(std::string_view html) override { calls.push_back("NavigateToString " + std::string(html)); }
    // Kept, not run: the window only hands the work on.
    std::vector<std::function<void()>> afterFirstNavigation;
    void AfterFirstNavigation(std::function<void()> work) override {
        calls.emplace_back("AfterFirstNavigation");
        afterFirstNavigation.push_back(std::move(work));
    }
    void Eval(std::string_view script) override { calls.push_back("Eval " + std::string(script)); }
    void Init(std::string_view script) override { calls.push_back("Init " + std::string(script)); }
    void Close() override {
        calls.emplace_back("Close");
        windowAtClose = embeddedIn != nullptr && ::IsWindow(embeddedIn) != FALSE;
    }
    bool windowAtClose = false;  // the window still existed at the last Close
    // Which document the view shows: the test moves it on as a navigation would.
    std::uint64_t document = 0;
    std::uint64_t Document() const override { return document; }
    void Reply(std::uint64_t forDocument, std::string_view, std::string_view script) override {
        calls.push_back("Reply " + std::to_string(forDocument) + " " + std::string(script));
    }
    // Whether a close request closes at once (a host asking its page says no).
    bool allowClose = true;
    int closeRequests = 0;
    bool AllowClose() override {
        ++closeRequests;
        return allowClose;
    }
    std::vector<bool> visibility;  // every SetVisible, in order
    void SetVisible(bool visible) override { visibility.push_back(visible); }
    // Recorded as "Background " and the colour's WEBVIEW2_DEFAULT_BACKGROUND_COLOR value.
    void SetBackground(shell::Colour colour) override {
        calls.push_back("Background " + shell::BackgroundVariableValue(colour));
    }
};

// Replaces one entry of the Windows function table for the guard's lifetime,
// then puts back whatever the entry held before (the bound system function,
// or an outer guard's replacement).
template <class F>
class ReplacedEntry {
public:
    ReplacedEntry(w32::Proc<F>& entry, F* replacement) : entry_(entry), previous_(entry.Get()) {
        entry_.Set(replacement);
    }
    ~ReplacedEntry() { entry_.Set(previous_); }
    ReplacedEntry(const ReplacedEntry&) = delete;
    ReplacedEntry& operator=(const ReplacedEntry&) = delete;

private:
    w32::Proc<F>& entry_;
    F* previous_;
};

// Takes every message waiting for this thread, the quit message included, and
// delivers the window messages among them, so that one test's leftovers never
// reach the next test's message loop. Returns the ids taken.
inline std::vector<UINT> DrainThreadQueue() {
    std::vector<UINT> taken;
    MSG msg{};
    // Bounded: a window that keeps asking to be painted must not hang the run.
    for (int i = 0; i < 10000 && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        taken.push_back(msg.message);
        if (msg.message != WM_QUIT) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    return taken;
}

// Takes the messages posted to this thread or its windows (not paint or
// input), leaving them undelivered. Returns their ids.
inline std::vector<UINT> TakePostedMessages() {
    std::vector<UINT> taken;
    MSG msg{};
    for (int i = 0; i < 10000 && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE); ++i) {
        taken.push_back(msg.message);
    }
    return taken;
}

// The frame the shell opens its window with.
inline webview::FrameOptions ShellFrame() {
    webview::FrameOptions frame;
    frame.Title = "Loomstead";
    frame.Width = 1366;
    frame.Height = 860;
    frame.Icon = 2;
    frame.Centered = true;
    return frame;
}

struct OpenedWindow {
    webview::webview& record;
    RecordingBrowser& host;
    bool created;  // what CreateWithOptions yielded
};

// Opens windows through CreateWithOptions, as the shell's constructor does,
// and keeps one test's leftover messages from reaching the next.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { DrainThreadQueue(); }

    // Windows are left open, as the shell leaves its own: under Wine without
    // a window manager every destruction of a shown window waits two seconds
    // for a withdrawal that never comes. The process ends them all at exit.
    void TearDown() override { DrainThreadQueue(); }

    OpenedWindow Open(const webview::FrameOptions& frame = ShellFrame(), bool embeds = false, bool autofocus = true) {
        // Like the shell's own, the record and its host are never freed: the
        // window-context table keeps pointing at the record after the window
        // is gone.
        auto* host = new RecordingBrowser;
        host->embedAnswer = embeds;
        auto* record = new webview::webview(autofocus, host);
        record->mainthread = ::GetCurrentThreadId();
        const bool created = record->CreateWithOptions(frame);
        return OpenedWindow{*record, *host, created};
    }
};

inline RECT WindowRect(HWND hwnd) {
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    return r;
}

inline RECT ClientRect(HWND hwnd) {
    RECT r{};
    ::GetClientRect(hwnd, &r);
    return r;
}

}  // namespace windowtest
