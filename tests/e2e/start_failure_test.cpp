// How a run of the built loomstead.exe tells the user that the browser
// control could not be started once the window is up (the WebView2 runtime
// double beside it fails the environment or the controller): the log line,
// one warning box owned by the window with the code and what to try, and,
// once it is answered, exit code 1 with nothing more asked of the runtime,
// the window closed as on any close (its placement saved).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "internal/product/product.h"
#include "tests/e2e/shell_with_double.h"
#include "tests/e2e/window_runs.h"
#include "webview/webview.h"

namespace e2e {
namespace {

using doublelog::RecordProblems;

const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};

constexpr int kBoxTextId = 0xFFFF;
constexpr int kWineBoxIconId = 1088;  // Windows gives the icon control id 0x14

// "<kind> <name>", where a name ending in "." stands for every method of that interface.
// The line a run logs once the environment exists: the double's version.
const std::string kVersion = "WebView2 Runtime version 0.0.0.0 runtime double";

// The box's words as the user reads them, written out here rather than made by
// the shell's own text function, so that a changed word or a code in another
// form shows. The access-denied advice ends with the profile folder.
constexpr char kAccessDeniedBox[] =
    "Loomstead could not start its browser control.\n\nError code: 0x80070005\n\n"
    "Make sure you can write to the folder where the browser control keeps its data, then start the program "
    "again:\n";
constexpr char kFileNotFoundBox[] =
    "Loomstead could not start its browser control.\n\nError code: 0x80070002\n\n"
    "Reinstall the Microsoft Edge WebView2 Runtime from Microsoft, then start the program again.";
constexpr char kFailBox[] =
    "Loomstead could not start its browser control.\n\nError code: 0x80004005\n\n"
    "Restart your computer and start the program again; if that does not help, reinstall the Microsoft Edge "
    "WebView2 Runtime.";
// The version the run started with was uninstalled by an update: a restart
// of Loomstead is what helps.
constexpr char kUninstalledBox[] =
    "Loomstead could not start its browser control.\n\nError code: 0x80070666\n\n"
    "The WebView2 Runtime was updated while Loomstead ran. Restart Loomstead; if this comes again, reinstall the "
    "Microsoft Edge WebView2 Runtime.";
constexpr char kPointerBox[] =
    "Loomstead could not start its browser control.\n\nError code: 0x80004003\n\n"
    "Restart your computer and start the program again; if that does not help, reinstall the Microsoft Edge "
    "WebView2 Runtime.";

// A failed controller creation is tried twice more, each time from a new
// environment (whose version line comes first), before the box: the log
// lines of the three tries, written out.
std::vector<std::string> ThreeTries(const std::string& code) {
    return {kVersion, "Starting the browser control again (try 2) after " + code,
            kVersion, "Starting the browser control again (try 3) after " + code,
            kVersion, "Creating controller failed with " + code};
}

struct FailureCase {
    const char* name;
    std::string scenario;
    std::string box;                    // the box's text, before the folder
    bool namesFolder;                   // the profile folder follows
    std::vector<std::string> messages;  // the log lines
    std::vector<std::string> present;   // records the double's log must have
    std::vector<std::string> absent;    // records it must not have
};

std::vector<FailureCase> Cases() {
    return {
        {"EnvironmentAccessDenied",
         "environment hr=E_ACCESSDENIED\n",
         kAccessDeniedBox,
         true,
         {"Creating environment failed with 80070005"},
         {"invoke ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler.Invoke"},
         {"call ICoreWebView2Environment.", "call ICoreWebView2."}},
        {"EnvironmentFileNotFound",
         "environment hr=0x80070002\n",
         kFileNotFoundBox,
         false,
         {"Creating environment failed with 80070002"},
         {"invoke ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler.Invoke"},
         {"call ICoreWebView2Environment.", "call ICoreWebView2."}},
        {"EnvironmentVersionUninstalled",
         "environment hr=0x80070666\n",
         kUninstalledBox,
         false,
         {"Creating environment failed with 80070666"},
         {"invoke ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler.Invoke"},
         {"call ICoreWebView2Environment.", "call ICoreWebView2."}},
        {"EnvironmentFails",
         "environment hr=E_FAIL\n",
         kFailBox,
         false,
         {"Creating environment failed with 80004005"},
         {"invoke ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler.Invoke"},
         {"call ICoreWebView2Environment.", "call ICoreWebView2."}},
        // A success that hands over no environment: nothing to create a controller on.
        {"EnvironmentMissing",
         "environment object=no\n",
         kPointerBox,
         false,
         {"Creating environment failed with 80004003"},
         {"invoke ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler.Invoke"},
         {"call ICoreWebView2Environment.", "call ICoreWebView2."}},
        {"ControllerFails",
         "controller hr=E_FAIL\n",
         kFailBox,
         false,
         ThreeTries("80004005"),
         {"invoke ICoreWebView2CreateCoreWebView2ControllerCompletedHandler.Invoke"},
         {"call ICoreWebView2Controller.", "call ICoreWebView2."}},
        {"ControllerAccessDenied",
         "controller hr=E_ACCESSDENIED\n",
         kAccessDeniedBox,
         true,
         ThreeTries("80070005"),
         {"invoke ICoreWebView2CreateCoreWebView2ControllerCompletedHandler.Invoke"},
         {"call ICoreWebView2Controller.", "call ICoreWebView2."}},
        // Refused at once: no completion will come, so the shell must not wait
        // for one; it tries again as after a failed completion.
        {"ControllerRefused",
         "controller returns=E_FAIL\n",
         kFailBox,
         false,
         ThreeTries("80004005"),
         {"call ICoreWebView2Environment.CreateCoreWebView2Controller"},
         {"invoke ICoreWebView2CreateCoreWebView2ControllerCompletedHandler.Invoke", "call ICoreWebView2."}},
        {"ControllerRefusedWithAnotherCode",
         "controller returns=E_ACCESSDENIED\n",
         kAccessDeniedBox,
         true,
         ThreeTries("80070005"),
         {"call ICoreWebView2Environment.CreateCoreWebView2Controller"},
         {"call ICoreWebView2."}},
    };
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class StartFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartFailure, TellsTheUserInOneBoxOwnedByTheWindowThenEndsWithCodeOne) {
    const FailureCase& c = GetParam();
    window::ForgetPlacement();
    auto started = ShellWithDouble::Start(kPaths, c.scenario, L"startfailure");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    const std::wstring product = Widen(shell::ProductName);

    auto window = run.Process().WaitForWindow(webview::kWindowClass, product);
    ASSERT_TRUE(window.ok()) << window.err->Text() << run.Report();
    auto box = run.Process().WaitForWindow(kMessageBoxClass, product);
    ASSERT_TRUE(box.ok()) << box.err->Text() << run.Report();

    EXPECT_EQ(::GetWindow(box.value, GW_OWNER), window.value) << "the box belongs to the window";
    EXPECT_TRUE(::IsWindowVisible(window.value)) << "the window stays while the box shows";
    HWND text = ::GetDlgItem(box.value, kBoxTextId);
    ASSERT_NE(text, nullptr);
    const std::wstring folder = run.ProfileBase() + L"\\Tamberlyn\\Loomstead";
    EXPECT_EQ(WindowText(text), Widen(c.box) + (c.namesFolder ? folder : std::wstring()));
    HWND icon = ::GetDlgItem(box.value, kWineBoxIconId);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(StockIconShown(icon), "warning");
    std::vector<int> buttons;
    for (HWND b : VisibleChildren(box.value, L"Button")) {
        buttons.push_back(::GetDlgCtrlID(b));
    }
    EXPECT_EQ(buttons, std::vector<int>{IDOK});

    // The log line is written before the box shows, so a box left open
    // still leaves it behind.
    auto before = run.LoggedMessages();
    ASSERT_TRUE(before.ok()) << before.err->Text() << run.Report();
    EXPECT_EQ(before.value, c.messages) << run.Report();

    ASSERT_FALSE(PressButton(box.value, IDOK));
    for (int i = 0; i < 600 && ::IsWindow(box.value); ++i) {
        ::Sleep(50);
    }
    ASSERT_FALSE(::IsWindow(box.value)) << "the box stays after OK" << run.Report();
    auto code = run.WaitForExitWithoutPrompt();  // one box: another is an error
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 1u) << run.Report();
    // The run ended through the window's loop, as a close does: the window
    // was closed, and its placement saved, before the process ended.
    EXPECT_TRUE(window::SavedPlacement().has_value()) << run.Report();

    auto messages = run.LoggedMessages();
    ASSERT_TRUE(messages.ok()) << messages.err->Text() << run.Report();
    EXPECT_EQ(messages.value, c.messages) << run.Report();

    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok()) << log.err->Text() << run.Report();
    EXPECT_EQ(RecordProblems(log.value, c.present, c.absent), "") << run.Report();
}

INSTANTIATE_TEST_SUITE_P(BrowserHost, StartFailure, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
