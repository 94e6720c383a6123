// The built loomstead.exe under Wine with the WebView2 runtime double when a
// browser process fails: a page's process once (reloaded), twice within a
// minute (the user is asked, once the runtime's handler has returned), and
// the browser process itself (the user is
// asked to restart: Yes starts the program again and ends this one with 0,
// No ends it with 1, either way through the window's close).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/product/product.h"
#include "pkg/edge/chromium.h"
#include "features/processfailure.h"
#include "tests/e2e/shell_with_double.h"
#include "tests/e2e/window_runs.h"
#include "webview/webview.h"

namespace e2e {
namespace {

using doublelog::Log;
using doublelog::Record;

const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};

std::wstring Caption() { return Widen(shell::ProductName); }

std::size_t Reloads(const Log& l) { return l.Calls("ICoreWebView2.Reload").size(); }

TEST(ProcessFailure, APagesProcessThatFailsOnceIsReloadedWithoutAsking) {
    auto started = ShellWithDouble::Start(
        kPaths, "step after=navigate\nprocess-failed kind=1\nstep after=300ms\nclose\n", L"render-once");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 0u);
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    const auto reloads = log.value.Calls("ICoreWebView2.Reload");
    ASSERT_EQ(reloads.size(), 1u) << run.Report();
    const Record* failed = log.value.First("invoke", "ICoreWebView2ProcessFailedEventHandler.Invoke");
    ASSERT_NE(failed, nullptr);
    EXPECT_GT(reloads[0]->index, failed->index);
    EXPECT_EQ(reloads[0]->In("this"), failed->In("sender"));
    auto messages = run.LoggedMessagesBeforeTheClose();
    ASSERT_TRUE(messages.ok());
    // Every start names the runtime's version once the environment is there;
    // the line that matters here is the one after it.
    const std::string_view versionFormat(edge::kRuntimeVersionFormat);
    const std::string versionPrefix(versionFormat.substr(0, versionFormat.find('%')));
    std::erase_if(messages.value, [&](const std::string& m) { return m.starts_with(versionPrefix); });
    char line[96];
    std::snprintf(line, sizeof line, edge::kRenderFailedFormat, 1u);
    // The runtime's detail first (the double's defaults for a crashed renderer).
    EXPECT_EQ(messages.value,
              (std::vector<std::string>{"Process failure: reason 3 (crashed), exit code 1, process \"\", module \"\"",
                                        line}));
}

class RenderFailsAgain : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(RenderFailsAgain, AsksWhetherToReload) {
    const AnswerCase& c = GetParam();
    // The page's process exits twice within a second.
    auto started = ShellWithDouble::Start(kPaths, "step after=navigate\nprocess-failed kind=1\nprocess-failed kind=1\n",
                                          L"render-twice");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto box = run.Process().WaitForWindow(kMessageBoxClass, Caption());
    ASSERT_TRUE(box.ok()) << box.err->Text() << run.Report();
    EXPECT_EQ(MessageBoxText(box.value), Widen(edge::kPageFailedAgainText));
    // The question waits for no handler: both have returned while it shows.
    auto before = run.ReadLog();
    ASSERT_TRUE(before.ok());
    EXPECT_EQ(before.value.All("return", "ICoreWebView2ProcessFailedEventHandler.Invoke").size(), 2u) << run.Report();
    EXPECT_EQ(Reloads(before.value), 1u) << "the first failure only" << run.Report();
    ASSERT_FALSE(PressButton(box.value, c.answer).has_value());
    for (int i = 0; i < 200 && ::IsWindow(box.value); ++i) {
        ::Sleep(50);
    }
    ::Sleep(300);  // the answer's reload is made as the box closes
    auto answered = run.ReadLog();
    ASSERT_TRUE(answered.ok()) << answered.err->Text() << run.Report();
    EXPECT_EQ(Reloads(answered.value), c.reloads) << run.Report();
    EXPECT_TRUE(run.Process().Running()) << "the program carries on";
    auto main = run.Process().WaitForWindow(webview::kWindowClass, std::nullopt);
    ASSERT_TRUE(main.ok());
    ASSERT_FALSE(AskToClose(main.value).has_value());
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, RenderFailsAgain,
                         ::testing::Values(AnswerCase{"YesReloads", IDYES, 2}, AnswerCase{"NoLeavesIt", IDNO, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The browser process exits: one box for every view, whose calls all fail now.
constexpr char kBrowserExits[] = "step after=navigate\nprocess-failed kind=0\n";

TEST(ProcessFailure, BrowserExitAnsweredNoEndsWithOne) {
    window::ForgetPlacement();
    auto started = ShellWithDouble::Start(kPaths, kBrowserExits, L"browser-no");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto box = run.Process().WaitForWindow(kMessageBoxClass, Caption());
    ASSERT_TRUE(box.ok()) << box.err->Text() << run.Report();
    EXPECT_EQ(MessageBoxText(box.value), Widen(edge::kBrowserStoppedText));
    ASSERT_FALSE(PressButton(box.value, IDNO).has_value());
    auto code = run.Process().WaitForExit();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 1u);
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    EXPECT_EQ(log.value.All("note", "session").size(), 1u) << "no new instance";
    EXPECT_EQ(Reloads(log.value), 0u);
    // The end left through the window's loop, as a close by the user does:
    // the controller was closed before its window went, and the window's
    // placement was saved.
    EXPECT_EQ(log.value.Calls("ICoreWebView2Controller.Close").size(), 1u) << run.Report();
    EXPECT_TRUE(window::SavedPlacement().has_value()) << run.Report();
}

TEST(ProcessFailure, BrowserExitAnsweredYesStartsANewInstanceAndEndsWithZero) {
    auto started = ShellWithDouble::Start(kPaths, kBrowserExits, L"browser-yes");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto box = run.Process().WaitForWindow(kMessageBoxClass, Caption());
    ASSERT_TRUE(box.ok()) << box.err->Text() << run.Report();
    ASSERT_FALSE(PressButton(box.value, IDYES).has_value());
    auto code = run.Process().WaitForExit();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 0u);

    // The new instance: the same program in the same environment, so the
    // double's log (named by the inherited environment) gets its session.
    // Polled here: the run's own wait gives up once its first process has ended.
    std::optional<Log> second;
    for (auto end = std::chrono::steady_clock::now() + kExitTimeout; std::chrono::steady_clock::now() < end;) {
        auto log = run.ReadLog();
        if (log.ok() && log.value.All("note", "session").size() == 2) {
            second = log.value;
            break;
        }
        ::Sleep(100);
    }
    ASSERT_TRUE(second.has_value()) << run.Report();
    const auto sessions = second->All("note", "session");
    EXPECT_NE(sessions[0]->In("pid"), sessions[1]->In("pid"));
    EXPECT_EQ(sessions[0]->In("scenario"), sessions[1]->In("scenario"));
    const auto creates = second->Calls("WebView2Loader.CreateCoreWebView2EnvironmentWithOptions");
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(creates[0]->In("userDataFolder"), creates[1]->In("userDataFolder"));

    // It meets the same scenario: answer its box No, and it ends with 1.
    const DWORD pid = static_cast<DWORD>(std::stoul(sessions[1]->In("pid").value_or("0")));
    HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
    ASSERT_NE(process, nullptr);
    const HWND again = WaitForWindowOf(pid, kMessageBoxClass);
    if (again == nullptr) {
        ::TerminateProcess(process, 99);
    }
    ASSERT_NE(again, nullptr) << run.Report();
    EXPECT_EQ(MessageBoxText(again), Widen(edge::kBrowserStoppedText));
    ASSERT_FALSE(PressButton(again, IDNO).has_value());
    EXPECT_EQ(::WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
    DWORD secondCode = 0;
    ::GetExitCodeProcess(process, &secondCode);
    EXPECT_EQ(secondCode, 1u);
    ::CloseHandle(process);
}

TEST(ProcessFailure, WithAPopUpOpenOneBoxAsksForAllViews) {
    const std::string app = shell::ProductAddress();
    auto started = ShellWithDouble::Start(kPaths,
                                          "step after=navigate\nnew-window uri=" + ScenarioQuote(Widen(app + "x")) +
                                              "\nstep after=new-window\nprocess-failed kind=0\n",
                                          L"browser-popup");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto box = run.Process().WaitForWindow(kMessageBoxClass, Caption());
    ASSERT_TRUE(box.ok()) << box.err->Text() << run.Report();
    ASSERT_FALSE(PressButton(box.value, IDNO).has_value());
    auto code = run.Process().WaitForExit();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 1u);
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    EXPECT_EQ(log.value.All("note", "browser-exited").size(), 1u);
}

}  // namespace
}  // namespace e2e
