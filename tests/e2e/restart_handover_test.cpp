// The restart after the browser process stopped, seen from outside: once the
// user answers Yes, the old loomstead.exe ends with 0 and the new one it
// started is the Loomstead left running, with its window up. The new one must
// find the instance lock free even while the old one still takes its time to
// end (its window still up, its handles still open): the runtime double holds
// the old process in its exit for a while (process-exit in the scenario).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "internal/product/product.h"
#include "features/processfailure.h"
#include "tests/e2e/shell_with_double.h"
#include "webview/webview.h"

namespace e2e {
namespace {

using doublelog::Log;
using doublelog::Record;

const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};

// The process the restart started, opened by its id; ended when the test is
// over, so a failed test leaves nothing behind.
class Started {
public:
    explicit Started(DWORD pid)
        : handle_(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid)) {}
    ~Started() {
        if (handle_ != nullptr) {
            if (::WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT) {
                ::TerminateProcess(handle_, 99);
            }
            ::CloseHandle(handle_);
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    bool Opened() const { return handle_ != nullptr; }
    bool Running() const { return ::WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT; }
    std::optional<DWORD> WaitForExit(Duration timeout) const {
        if (::WaitForSingleObject(handle_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
            return std::nullopt;
        }
        DWORD code = 0;
        ::GetExitCodeProcess(handle_, &code);
        return code;
    }

private:
    HANDLE handle_;
};

struct HandoverCase {
    const char* name;
    int exitDelayMs;  // how long the old process takes to end after the Yes
};

void PrintTo(const HandoverCase& c, std::ostream* os) { *os << c.name; }

class RestartHandover : public ::testing::TestWithParam<HandoverCase> {};

TEST_P(RestartHandover, TheNewShellIsTheOneLeftRunningWithItsWindowUp) {
    const HandoverCase& c = GetParam();
    std::string scenario = "step after=navigate\nprocess-failed kind=0\n";
    if (c.exitDelayMs > 0) {
        scenario += "process-exit delay=" + std::to_string(c.exitDelayMs) + "\n";
    }
    auto started = ShellWithDouble::Start(kPaths, scenario, L"handover");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    const std::wstring product = Widen(shell::ProductName);
    // Both instances write the profile's log file: what the new one said
    // about the lock is there.
    const std::wstring logFile = run.ProfileBase() + L"\\Tamberlyn\\Loomstead\\loomstead.log";
    auto report = [&] {
        auto logged = ReadBytes(logFile);
        return run.Report() + "\nthe profile's log file:\n" + (logged.ok() ? logged.value : logged.err->Text());
    };

    auto box = run.Process().WaitForWindow(kMessageBoxClass, product);
    ASSERT_TRUE(box.ok()) << box.err->Text() << report();
    EXPECT_EQ(MessageBoxText(box.value), Widen(edge::kBrowserStoppedText));
    ASSERT_FALSE(PressButton(box.value, IDYES).has_value());

    // The new instance shows itself through its session in the double's log
    // (the same environment names the same log). While the old one still
    // runs, note whether the new one is up already: with a slow exit it must be.
    const DWORD oldPid = run.Process().ProcessId();
    std::optional<DWORD> newPid;
    bool upBeforeOldEnded = false;
    const auto deadline = std::chrono::steady_clock::now() + kExitTimeout + std::chrono::milliseconds(c.exitDelayMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const bool oldRunning = run.Process().Running();
        auto log = run.ReadLog();
        if (log.ok() && !newPid) {
            for (const Record* s : log.value.All("note", "session")) {
                const DWORD pid = static_cast<DWORD>(std::stoul(s->In("pid").value_or("0")));
                if (pid != oldPid) {
                    newPid = pid;
                    upBeforeOldEnded = oldRunning;
                }
            }
        }
        if (newPid && !oldRunning) {
            break;
        }
        ::Sleep(50);
    }
    auto oldCode = run.Process().WaitForExit(Duration{0});
    ASSERT_TRUE(oldCode.ok()) << "the old instance did not end: " << oldCode.err->Text() << report();
    EXPECT_EQ(oldCode.value, 0u) << report();
    ASSERT_TRUE(newPid.has_value()) << "no new instance started a browser control" << report();

    Started next(*newPid);
    ASSERT_TRUE(next.Opened()) << "the new instance is gone already" << report();
    if (c.exitDelayMs > 0) {
        auto log = run.ReadLog();
        ASSERT_TRUE(log.ok()) << log.err->Text();
        const Record* slow = log.value.FirstWith("note", "process-exit", "pid", std::to_string(oldPid));
        EXPECT_NE(slow, nullptr) << "the old instance was not held in its exit" << report();
        EXPECT_TRUE(upBeforeOldEnded) << "the new instance came up only after the old one had ended" << report();
    }

    // The old one has ended: the new one runs, its window up.
    EXPECT_TRUE(next.Running()) << "the new instance did not stay" << report();
    const HWND window = WaitForWindowOf(*newPid, webview::kWindowClass);
    ASSERT_NE(window, nullptr) << "the new instance has no window" << report();
    EXPECT_EQ(WindowText(window), product);
    // Still there a moment later: it did not take itself for a second start.
    ::Sleep(1000);
    EXPECT_TRUE(next.Running()) << report();
    EXPECT_TRUE(::IsWindowVisible(window)) << report();

    // It meets the same scenario: its own box, answered No, ends it with 1.
    const HWND again = WaitForWindowOf(*newPid, kMessageBoxClass);
    ASSERT_NE(again, nullptr) << report();
    EXPECT_EQ(::GetWindow(again, GW_OWNER), window);
    ASSERT_FALSE(PressButton(again, IDNO).has_value());
    const auto newCode = next.WaitForExit(kExitTimeout + std::chrono::milliseconds(c.exitDelayMs));
    ASSERT_TRUE(newCode.has_value()) << report();
    EXPECT_EQ(*newCode, 1u) << report();
}

INSTANTIATE_TEST_SUITE_P(OldInstance, RestartHandover,
                         ::testing::Values(HandoverCase{"EndsAtOnce", 0}, HandoverCase{"IsSlowToEnd", 10000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
