// How a run of the built loomstead.exe ends when the runtime (the WebView2
// runtime double beside it) fails or succeeds oddly while the control is set
// up (a failed creation is told in a box: start_failure_test.cpp), and when
// the window is closed before the control exists: exit code, the log lines on
// standard error, no message box ever, and what the runtime was and was not
// asked to do. (A resource request the shell cannot fetch:
// tests/windows/edge/resource_handler_test.cpp, since the runtime raises none
// without a filter. A close while the controller is created, and a failure
// just after the window closed: strict_runtime_test.cpp.)
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "internal/product/product.h"
#include "pkg/edge/chromium.h"
#include "tests/e2e/shell_with_double.h"

namespace e2e {
namespace {

using doublelog::Log;
using doublelog::RecordProblems;

const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};

constexpr std::uint32_t kEFail = 0x80004005;
constexpr std::uint32_t kEPointer = 0x80004003;
constexpr std::uint32_t kEAccessDenied = 0x80070005;

// The line every run logs once the environment exists: the double's version.
const std::string kVersion = "WebView2 Runtime version 0.0.0.0 runtime double";

// A run that gets as far as navigating ends when the runtime closes the
// window, so that a run that carries on shows it by ending with code 0.
constexpr char kCloseAfterNavigate[] = "step after=navigate\nclose\n";

// The records the checks name: "<kind> <name>", where a name ending in "."
// stands for every method of that interface.
struct EndingCase {
    const char* name;
    std::string scenario;
    DWORD exitCode;
    std::vector<std::string> messages;  // the shell's log lines, all of them
    std::vector<std::string> present;   // records the log must have
    std::vector<std::string> absent;    // records it must not have
};

std::vector<EndingCase> Cases() {
    return {
        // Failures of the environment and controller completions tell the
        // user in a box first: start_failure_test.cpp.
        {"EnvironmentCompletesWithSFalse",
         std::string("environment hr=S_FALSE\n") + kCloseAfterNavigate,
         0,
         {kVersion},
         {"call ICoreWebView2Environment.CreateCoreWebView2Controller", "call ICoreWebView2.Navigate"},
         {}},
        {"ControllerCompletesWithSFalse",
         std::string("controller hr=S_FALSE\n") + kCloseAfterNavigate,
         0,
         {kVersion},
         {"call ICoreWebView2Controller.get_CoreWebView2", "call ICoreWebView2.Navigate"},
         {}},
        // The HRESULT decides, not the last-error code the call leaves.
        {"SettingsCannotBeTaken",
         "fail ICoreWebView2.get_Settings hr=E_FAIL lasterror=5\n",
         1,
         {kVersion, SystemMessageFor(kEFail)},
         {"call ICoreWebView2.get_Settings"},
         {"call ICoreWebView2Settings.", "call ICoreWebView2.Navigate"}},
        // A success without an object: nothing may be called through the null pointer.
        {"SettingsObjectMissing",
         "fail ICoreWebView2.get_Settings hr=S_OK out=null\n",
         1,
         {kVersion, SystemMessageFor(kEPointer)},
         {"call ICoreWebView2.get_Settings"},
         {"call ICoreWebView2Settings.", "call ICoreWebView2.Navigate"}},
        {"ContextMenusSettingFails",
         "fail ICoreWebView2Settings.put_AreDefaultContextMenusEnabled hr=E_FAIL\n",
         1,
         {kVersion, SystemMessageFor(kEFail)},
         {"call ICoreWebView2Settings.put_AreDefaultContextMenusEnabled"},
         {"call ICoreWebView2Settings.put_AreDevToolsEnabled", "call ICoreWebView2.Navigate"}},
        {"DevToolsSettingFails",
         "fail ICoreWebView2Settings.put_AreDevToolsEnabled hr=E_ACCESSDENIED lasterror=5\n",
         1,
         {kVersion, SystemMessageFor(kEAccessDenied)},
         {"call ICoreWebView2Settings.put_AreDevToolsEnabled"},
         {"call ICoreWebView2.Navigate"}},
        {"ContextMenusSettingLeavesAStrayLastError",
         std::string("fail ICoreWebView2Settings.put_AreDefaultContextMenusEnabled hr=S_OK lasterror=87\n") +
             kCloseAfterNavigate,
         0,
         {kVersion},
         {"call ICoreWebView2Settings.put_AreDevToolsEnabled", "call ICoreWebView2.Navigate"},
         {}},
        {"DevToolsSettingLeavesAStrayLastError",
         std::string("fail ICoreWebView2Settings.put_AreDevToolsEnabled hr=S_OK lasterror=5\n") + kCloseAfterNavigate,
         0,
         {kVersion},
         {"call ICoreWebView2.Navigate"},
         {}},
        // The window goes before the control exists: a quiet end, no prompt,
        // no call through a view that never came.
        {"ClosedWhileTheEnvironmentIsCreated",
         "close at=environment\n",
         0,
         {},
         {"note close", "note held"},
         {"invoke ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler.Invoke", "call ICoreWebView2Environment.",
          "call ICoreWebView2."}},
        // The completion still comes after the window has gone, before the
        // quit message is taken: it completes for a window the user closed,
        // and the shell starts nothing on it.
        {"ClosedJustBeforeTheEnvironmentCompletes",
         "close at=environment\nenvironment delay=0\n",
         0,
         {edge::kClosedWhileStartingText},
         {"note close", "invoke ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler.Invoke"},
         {"call ICoreWebView2Environment."}},
    };
}

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class RunEnding : public ::testing::TestWithParam<EndingCase> {};

TEST_P(RunEnding, EndsWithItsCodeAndLogLinesAndNeverPrompts) {
    const EndingCase& c = GetParam();
    auto started = ShellWithDouble::Start(kPaths, c.scenario, L"ending");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;

    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, c.exitCode) << run.Report();

    auto messages = run.LoggedMessagesBeforeTheClose();
    ASSERT_TRUE(messages.ok()) << messages.err->Text() << run.Report();
    EXPECT_EQ(messages.value, c.messages) << run.Report();

    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok()) << log.err->Text() << run.Report();
    EXPECT_EQ(RecordProblems(log.value, c.present, c.absent), "") << run.Report();
}

INSTANTIATE_TEST_SUITE_P(BrowserHost, RunEnding, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
