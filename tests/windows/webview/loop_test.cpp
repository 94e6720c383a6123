// The message loop, the queue of work for the UI thread, and closing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/w32/runend.h"
#include "webview/webview.h"
#include "window_harness.h"

namespace {

using ::testing::ElementsAre;
using windowtest::ReplacedEntry;

// What the loop took from the queue, among the messages these tests care
// about, interleaved with what the queued functions did.
std::vector<std::string> g_journal;
std::vector<MSG> g_wakeups;  // every WM_APP the loop took, as taken

void Note(std::string entry) { g_journal.push_back(std::move(entry)); }

BOOL WINAPI JournalGetMessage(LPMSG msg, HWND hwnd, UINT first, UINT last) {
    const BOOL got = ::GetMessageW(msg, hwnd, first, last);
    switch (msg->message) {
    case WM_APP:
        g_wakeups.push_back(*msg);
        Note("WM_APP");
        break;
    case WM_CLOSE: Note("WM_CLOSE"); break;
    case WM_QUIT: Note("WM_QUIT"); break;
    default: break;
    }
    return got;
}

std::vector<int> g_quitCodes;

void WINAPI RecordQuit(int code) {
    g_quitCodes.push_back(code);
    ::PostQuitMessage(code);
}

// Should the loop never see WM_QUIT, a thread timer ends it so that the test
// fails instead of hanging.
bool g_watchdogFired = false;

void CALLBACK Watchdog(HWND, UINT, UINT_PTR, DWORD) {
    g_watchdogFired = true;
    ::PostQuitMessage(99);
}

class Loop : public windowtest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        g_journal.clear();
        g_wakeups.clear();
        g_quitCodes.clear();
        g_watchdogFired = false;
        auto w = Open();
        record_ = &w.record;
        host_ = &w.host;
    }

    // Runs the loop as the shell does, watching what it takes; what Run
    // returned.
    int RunLoop() { return RunLoopOf(record()); }
    int RunLoopOf(webview::webview& w) {
        ReplacedEntry<decltype(::GetMessageW)> get(w32::GetMessageW, JournalGetMessage);
        ReplacedEntry<decltype(::PostQuitMessage)> quit(w32::PostQuitMessage, RecordQuit);
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 20000, Watchdog);
        const int code = w.Run();
        ::KillTimer(nullptr, timer);
        EXPECT_FALSE(g_watchdogFired) << "the loop never took WM_QUIT";
        return code;
    }

    webview::webview& record() { return *record_; }
    windowtest::RecordingBrowser& host() { return *host_; }

private:
    webview::webview* record_ = nullptr;
    windowtest::RecordingBrowser* host_ = nullptr;
};

TEST_F(Loop, CallsQueuedBeforeOneWakeUpRunInOrderInThatPassAndLaterWakeUpsRunNothing) {
    record().Dispatch([] { Note("first"); });
    record().Dispatch([] { Note("second"); });
    record().Dispatch([] {
        Note("third");
        ::PostQuitMessage(0);  // taken only once the queue is empty
    });

    RunLoop();

    EXPECT_THAT(g_journal, ElementsAre("WM_APP", "first", "second", "third", "WM_APP", "WM_APP", "WM_QUIT"));
    ASSERT_EQ(g_wakeups.size(), 3u);
    for (const MSG& m : g_wakeups) {
        // Posted to the window, so that a loop of anyone else's delivers it too.
        EXPECT_EQ(m.hwnd, record().hwnd);
        EXPECT_EQ(m.wParam, 0u);
        EXPECT_EQ(m.lParam, 0);
    }
    EXPECT_TRUE(record().dispatchq.empty());
}

TEST_F(Loop, AFunctionQueuedByAQueuedFunctionRunsAtTheNextWakeUp) {
    auto& w = record();
    w.Dispatch([&w] {
        Note("outer");
        w.Dispatch([] {
            Note("inner");
            ::PostQuitMessage(0);
        });
    });
    w.Dispatch([] { Note("outer's neighbour"); });

    RunLoop();

    EXPECT_THAT(g_journal, ElementsAre("WM_APP", "outer", "outer's neighbour", "WM_APP", "inner", "WM_APP", "WM_QUIT"));
}

// A loop that only peeks and dispatches, as a modal move or size loop, a menu
// or a message box runs one, for `ms` milliseconds.
void NestedLoop(DWORD ms) {
    Note("nested loop begins");
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < ms) {
        MSG msg{};
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);  // a message without a window goes nowhere
        }
        ::Sleep(5);
    }
    Note("nested loop ends");
}

TEST_F(Loop, WorkQueuedDuringANestedLoopRunsInsideItInOrderWithTheWorkAroundIt) {
    auto& w = record();
    w.Dispatch([&w] {
        Note("before");
        w.Dispatch([] { Note("during"); });
        NestedLoop(300);
        w.Dispatch([] {
            Note("after");
            ::PostQuitMessage(0);
        });
    });

    RunLoop();

    EXPECT_THAT(g_journal, ElementsAre("WM_APP", "before", "nested loop begins", "during", "nested loop ends", "WM_APP",
                                       "after", "WM_QUIT"));
}

TEST_F(Loop, AWakeUpPostedBeforeTheWindowExistsIsTakenByRun) {
    // A record whose window is not made yet: its wake-up goes to the thread.
    auto* host = new windowtest::RecordingBrowser;
    auto* early = new webview::webview(true, host);  // never freed, like the shell's own
    early->mainthread = ::GetCurrentThreadId();
    early->Dispatch([] {
        Note("early work");
        ::PostQuitMessage(0);
    });

    ReplacedEntry<decltype(::GetMessageW)> get(w32::GetMessageW, JournalGetMessage);
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 20000, Watchdog);
    early->Run();
    ::KillTimer(nullptr, timer);

    ASSERT_FALSE(g_watchdogFired);
    EXPECT_THAT(g_journal, ElementsAre("WM_APP", "early work", "WM_QUIT"));
    ASSERT_EQ(g_wakeups.size(), 1u);
    EXPECT_EQ(g_wakeups[0].hwnd, nullptr);
}

TEST_F(Loop, CloseEndsTheLoopAtTheQuitThatFollowsOnceTheQueueIsProcessed) {
    auto& w = record();
    const HWND hwnd = w.hwnd;
    w.Dispatch([&w, hwnd] {
        Note("closing");
        w.Destroy();
        w.Dispatch([hwnd] { Note(::IsWindow(hwnd) ? "after close: window open" : "after close: window gone"); });
    });

    RunLoop();

    EXPECT_THAT(g_journal,
                ElementsAre("WM_APP", "closing", "WM_CLOSE", "WM_APP", "after close: window gone", "WM_QUIT"));
    EXPECT_THAT(g_quitCodes, ElementsAre(0));
    EXPECT_FALSE(::IsWindow(hwnd));
}

TEST_F(Loop, AnEndAskedForClosesTheWindowAsACloseDoesAndRunReturnsItsCode) {
    struct EndCase {
        const char* name;
        int code;
        bool windowFirst;  // the window still exists when the end is asked for
    };
    const EndCase cases[] = {
        {"declined restart", 1, true},
        {"restart started", 0, true},
        {"another code", 7, true},
        {"after the window has gone", 1, false},
    };
    for (const EndCase& c : cases) {
        g_journal.clear();
        g_quitCodes.clear();
        auto opened = Open();
        webview::webview& w = opened.record;
        const HWND hwnd = w.hwnd;
        if (!c.windowFirst) {
            ::DestroyWindow(hwnd);
            windowtest::DrainThreadQueue();  // the quit message of that destruction
            g_quitCodes.clear();
        }
        opened.host.calls.clear();
        // Asked for from queued work, as the process-failure and start-failure
        // boxes' answers are.
        w.Dispatch([&w, code = c.code] {
            Note("end asked for");
            w32::EndRun(code);
            w.Dispatch([] { Note("queued after the end"); });
        });

        EXPECT_EQ(RunLoopOf(w), c.code) << c.name;

        EXPECT_FALSE(::IsWindow(hwnd)) << c.name;
        EXPECT_THAT(g_quitCodes, ElementsAre(c.code)) << c.name;
        if (c.windowFirst) {
            // The control is closed while its window still exists, as on WM_CLOSE.
            EXPECT_THAT(opened.host.calls, ::testing::Contains("Close")) << c.name;
            EXPECT_TRUE(opened.host.windowAtClose) << c.name;
        }
        EXPECT_THAT(g_journal, ::testing::Contains("queued after the end")) << "the queue still runs: " << c.name;
        EXPECT_EQ(g_journal.back(), "WM_QUIT") << c.name;
    }
}

TEST_F(Loop, DestroyAfterTheWindowHasGoneChangesNothing) {
    auto& w = record();
    auto bystander = Open();
    w.Dispatch([&w] { w.Destroy(); });
    RunLoop();
    ASSERT_FALSE(::IsWindow(w.hwnd));
    windowtest::DrainThreadQueue();
    host().calls.clear();
    bystander.host.calls.clear();

    w.Destroy();

    EXPECT_THAT(windowtest::TakePostedMessages(), ::testing::IsEmpty());
    EXPECT_THAT(host().calls, ::testing::IsEmpty());
    EXPECT_EQ(webview::getWindowContext(w.hwnd), &w);
    EXPECT_TRUE(::IsWindow(bystander.record.hwnd));
    EXPECT_TRUE(::IsWindowVisible(bystander.record.hwnd));
    EXPECT_THAT(bystander.host.calls, ::testing::IsEmpty());
}

}  // namespace
