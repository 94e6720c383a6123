// The single-instance lock under Wine, inside one process: the lock is taken
// when no Loomstead runs and given back on release; when another holder has
// it, a minimised Loomstead window is restored and the caller is told to end.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "internal/product/product.h"
#include "internal/w32/w32.h"
#include "main/instance.h"
#include "webview/webview.h"

namespace {

const std::wstring kTitle(shell::ProductName.begin(), shell::ProductName.end());

// What the lock is told to do when it finds no window: counted here, where
// the shell shows its box.
int g_noWindowTold = 0;
void RecordNoWindow() { ++g_noWindowTold; }

bool MutexExists() {
    HANDLE h = ::OpenMutexW(SYNCHRONIZE, FALSE, shell::kInstanceMutexName);
    if (h == nullptr) return false;
    ::CloseHandle(h);
    return true;
}

// A top-level window of the shell's class and title, as a running instance shows it.
class RunningWindow {
public:
    RunningWindow() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = webview::kWindowClass;
        ::RegisterClassExW(&wc);  // a second fixture finds it registered already
        hwnd_ = ::CreateWindowExW(0, webview::kWindowClass, kTitle.c_str(), WS_OVERLAPPEDWINDOW, 100, 100, 400, 300,
                                  nullptr, nullptr, wc.hInstance, nullptr);
    }
    ~RunningWindow() { ::DestroyWindow(hwnd_); }
    HWND Handle() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

// Another process's lock, held by a handle of this test.
class OtherHolder {
public:
    OtherHolder() : h_(::CreateMutexW(nullptr, FALSE, shell::kInstanceMutexName)) {}
    ~OtherHolder() { ::CloseHandle(h_); }
    bool Created() const { return h_ != nullptr; }

private:
    HANDLE h_;
};

TEST(InstanceLock, IsTakenWhenFreeAndGivenBackOnRelease) {
    ASSERT_FALSE(MutexExists());
    EXPECT_TRUE(shell::AcquireInstanceLock());
    EXPECT_TRUE(MutexExists());
    EXPECT_TRUE(shell::AcquireInstanceLock()) << "taking it again in the holder is no second instance";
    shell::ReleaseInstanceLock();
    EXPECT_FALSE(MutexExists()) << "a restarted process can take it now";
    shell::ReleaseInstanceLock();  // releasing twice is harmless
    EXPECT_TRUE(shell::AcquireInstanceLock());
    shell::ReleaseInstanceLock();
}

TEST(InstanceLock, HeldElsewhereRestoresTheMinimisedWindowAndSaysEnd) {
    RunningWindow running;
    ASSERT_NE(running.Handle(), nullptr);
    ::ShowWindow(running.Handle(), SW_SHOWMINIMIZED);
    ASSERT_TRUE(::IsIconic(running.Handle()));
    OtherHolder other;
    ASSERT_TRUE(other.Created());

    ::testing::internal::CaptureStderr();
    g_noWindowTold = 0;
    EXPECT_FALSE(shell::AcquireInstanceLock(&RecordNoWindow));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_noWindowTold, 0) << "the window was found: nothing to tell";

    EXPECT_FALSE(::IsIconic(running.Handle()));
    EXPECT_TRUE(::IsWindowVisible(running.Handle()));
    EXPECT_NE(err.find("Loomstead is already running: its window is brought to the front"), std::string::npos) << err;
    shell::ReleaseInstanceLock();  // nothing held: a no-op that leaves the other's lock alone
    EXPECT_TRUE(MutexExists());
}

TEST(InstanceLock, HeldElsewhereWithoutAWindowStillSaysEnd) {
    OtherHolder other;
    ASSERT_TRUE(other.Created());
    ::testing::internal::CaptureStderr();
    const DWORD before = ::GetTickCount();
    g_noWindowTold = 0;
    EXPECT_FALSE(shell::AcquireInstanceLock(&RecordNoWindow));
    const DWORD waited = ::GetTickCount() - before;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Loomstead is already running, but its window was not found"), std::string::npos) << err;
    EXPECT_EQ(g_noWindowTold, 1) << "the user is told, once";
    // It looked for the window for a while: a first instance may still be starting.
    EXPECT_GE(waited, shell::kFindWindowMilliseconds - 100);
}

TEST(InstanceLock, AWindowOfAnotherTitleIsNotTheShells) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = webview::kWindowClass;
    ::RegisterClassExW(&wc);
    HWND other = ::CreateWindowExW(0, webview::kWindowClass, L"Another web view", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200,
                                   nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(other, nullptr);
    ::ShowWindow(other, SW_SHOWMINIMIZED);
    EXPECT_FALSE(shell::BringToFront(webview::kWindowClass, kTitle.c_str()));
    EXPECT_TRUE(::IsIconic(other));
    ::DestroyWindow(other);
}

// ---- the restart after an update ----

struct RestartRequest {
    int calls = 0;
    std::optional<std::wstring> commandLine;  // nothing: a null pointer
    DWORD flags = 0;
};
RestartRequest g_restart;
HRESULT g_restartAnswer = S_OK;

HRESULT WINAPI RecordRestart(PCWSTR commandLine, DWORD flags) {
    ++g_restart.calls;
    g_restart.commandLine = commandLine == nullptr ? std::nullopt : std::optional<std::wstring>(commandLine);
    g_restart.flags = flags;
    return g_restartAnswer;
}

struct RestartCase {
    const char* name;
    HRESULT answer;
    std::string logged;  // the line the shell logs; empty: none
};

class UpdateRestart : public ::testing::TestWithParam<RestartCase> {
protected:
    void TearDown() override { w32::RegisterApplicationRestart.Reset(); }
};

TEST_P(UpdateRestart, AsksWithNoCommandLineAndNotAfterACrashOrAHang) {
    g_restart = {};
    g_restartAnswer = GetParam().answer;
    w32::RegisterApplicationRestart.Set(RecordRestart);
    ::testing::internal::CaptureStderr();
    shell::RegisterForUpdateRestart();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_restart.calls, 1);
    EXPECT_EQ(g_restart.commandLine, std::nullopt) << "the shell takes no arguments";
    EXPECT_EQ(g_restart.flags, static_cast<DWORD>(RESTART_NO_CRASH | RESTART_NO_HANG));
    if (GetParam().logged.empty()) {
        EXPECT_EQ(err.find("no restart after updates"), std::string::npos) << err;
    } else {
        EXPECT_NE(err.find(GetParam().logged), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, UpdateRestart,
                         ::testing::Values(RestartCase{"Accepted", S_OK, ""},
                                           RestartCase{"Refused", E_INVALIDARG,
                                                       "no restart after updates: error 80070057"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateRestartBinding, ASystemWithoutTheFunctionIsLoggedAndTheStartGoesOn) {
    w32::RegisterApplicationRestart.Set(nullptr);
    ::testing::internal::CaptureStderr();
    shell::RegisterForUpdateRestart();
    const std::string err = ::testing::internal::GetCapturedStderr();
    w32::RegisterApplicationRestart.Reset();
    EXPECT_NE(err.find("no restart after updates: not offered by this system"), std::string::npos) << err;
}

// The entry binds to kernel32's export of that name (Wine has it too).
TEST(UpdateRestartBinding, KernelHasTheFunction) {
    w32::RegisterApplicationRestart.Reset();
    EXPECT_NE(w32::RegisterApplicationRestart.Get(), nullptr);
}

}  // namespace
