// The built loomstead.exe under Wine with the WebView2 runtime double at the
// moments real Windows brings: a close the user asks for gives the page its
// say first (its beforeunload, the runtime's "Leave site?" dialog); a
// shutdown cancelled after the runtime's processes were ended offers the
// restart; no box opens while the session ends; a controller creation that
// completes with E_ABORT while the window is up is tried again; the replies
// to page calls follow documents; a status 9 is a download only after
// DownloadStarting; a minimised window's control is invisible.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/product/product.h"
#include "pkg/edge/chromium.h"
#include "rules/closerule.h"
#include "features/processfailure.h"
#include "features/unresponsive.h"
#include "tests/e2e/shell_with_double.h"
#include "webview/popup.h"
#include "webview/webview.h"

namespace e2e {
namespace {

using doublelog::Log;
using doublelog::Record;

// Each test passes these three build paths to ShellWithDouble::Start, followed by a scenario text
// and a run name such as L"close-stay".
const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};

// The lookups below pass this with kMessageBoxClass. The caption picks out the shell's own
// question, and the same pair finds both the plain boxes and the unresponsive question.
std::wstring Caption() { return Widen(shell::ProductName); }

// True as soon as one record of this kind and name is in the log, wherever it stands. Tests that
// care about order compare the records' index instead.
bool Has(const Log& log, std::string_view kind, std::string_view name) { return log.First(kind, name) != nullptr; }

// The shell's Navigate calls to the close address.
std::vector<const Record*> CloseNavigations(const Log& log) {
    // The pointers refer to records of `log`, so the log has to outlive the result.
    std::vector<const Record*> found;
    for (const Record* r : log.Calls("ICoreWebView2.Navigate")) {
        // The double's log keeps text arguments with their quotes, so the quotes are part of the
        // comparison. Numbers such as isVisible are logged bare and are compared without them.
        if (r->In("uri") == "\"about:blank\"") {
            found.push_back(r);
        }
    }
    return found;
}

// Whether the shell's log has `message` (a log line without its date).
bool Logged(const ShellWithDouble& run, std::string_view message) {
    // The messages are read again at each call, so a line written since the last call is found.
    auto messages = run.LoggedMessages();
    if (!messages.ok()) {
        // Log lines that cannot be read count as "not logged", so an EXPECT_TRUE around this fails
        // instead of passing unnoticed.
        return false;
    }
    for (const std::string& m : messages.value) {
        // The whole line has to match, not just its beginning. A caller whose expected text was
        // cut or has a word too many gets false.
        if (m == message) {
            return true;
        }
    }
    return false;
}

// ---- closing asks the page first ----

TEST(CloseAsksThePage, TheUserStaysAndTheWindowAndThePageStay) {
    // The scenario waits for the shell's first navigation and then gives the page a beforeunload
    // handler whose dialog is answered "stay".
    auto started = ShellWithDouble::Start(kPaths, "step after=navigate\nbeforeunload answer=stay\n", L"close-stay");
    // The streamed text is evaluated only when the assertion fails, so `err` is not touched after
    // a good start.
    ASSERT_TRUE(started.ok()) << started.err->Text();
    // `run` refers to the object held by `started`, which therefore has to stay in scope until the
    // end of the test.
    ShellWithDouble& run = *started.value;
    // The close must not be asked for before the handler is armed: a page without one would simply
    // let the window go, and the "stay" answer would never be given.
    ASSERT_TRUE(run.WaitForLog([](const Log& l) { return Has(l, "note", "beforeunload-armed"); }).ok()) << run.Report();
    auto window = run.Process().WaitForWindow(webview::kWindowClass, std::nullopt);
    ASSERT_TRUE(window.ok()) << window.err->Text();
    // AskToClose gives back an error or nothing, so an empty result means that the request went
    // out.
    ASSERT_FALSE(AskToClose(window.value).has_value());
    auto asked = run.WaitForLog([](const Log& l) {
        const Record* stayed = l.FirstWith("note", "beforeunload", "answer", "stay");
        // The page's own first load also logs a navigation-completed, so the search starts at the
        // "stay" record. What it finds is the end of the close navigation that the user's answer
        // stopped.
        return stayed != nullptr && l.First("note", "navigation-completed", stayed->index) != nullptr;
    });
    ASSERT_TRUE(asked.ok()) << asked.err->Text() << run.Report();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // time for a close that should not come
    EXPECT_TRUE(run.Process().Running()) << run.Report();
    EXPECT_TRUE(::IsWindow(window.value));
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    // One request to close makes one navigation to about:blank. A second one here would mean that
    // the shell asked the page again by itself.
    EXPECT_EQ(CloseNavigations(log.value).size(), 1u) << run.Report();
    EXPECT_TRUE(log.value.Calls("ICoreWebView2Controller.Close").empty()) << "the page keeps its control";
    EXPECT_TRUE(Logged(run, edge::kCloseAskingText));
    EXPECT_TRUE(Logged(run, edge::kCloseStayedText)) << run.Report();

    // A second request while the page is asked again closes at once.
    ASSERT_FALSE(AskToClose(window.value).has_value());
    // The first of these two requests starts a new round of asking, since the earlier one ended
    // with "stay". The second arrives during that round and has to end the run without another
    // answer from the page.
    ASSERT_FALSE(AskToClose(window.value).has_value());
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 0u);
    auto after = run.ReadLog();
    ASSERT_TRUE(after.ok());
    // The control was not closed before these requests, as checked above, and it is closed exactly
    // once on the way out.
    EXPECT_EQ(after.value.Calls("ICoreWebView2Controller.Close").size(), 1u) << run.Report();
}

// The proof is in the order of the log's indexes: the answer "leave" and the end of the
// about:blank navigation both have to come before the controller's Close.
TEST(CloseAsksThePage, TheUserLeavesAndTheWindowClosesAfterTheNavigation) {
    auto started = ShellWithDouble::Start(kPaths, "step after=navigate\nbeforeunload answer=leave\n", L"close-leave");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    ASSERT_TRUE(run.WaitForLog([](const Log& l) { return Has(l, "note", "beforeunload-armed"); }).ok()) << run.Report();
    auto code = run.CloseAsTheUserWould();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 0u);
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    const auto navigations = CloseNavigations(log.value);
    // An ASSERT, because navigations[0] is read below and an empty list must end the test here.
    ASSERT_EQ(navigations.size(), 1u) << run.Report();
    const Record* left = log.value.FirstWith("note", "beforeunload", "answer", "leave");
    ASSERT_NE(left, nullptr) << run.Report();
    // This finds the first successful navigation of the run, which can be the page's own load. It
    // shows that one succeeded but says nothing about the close, so the loop below looks for the
    // close's own completion.
    const Record* completed = log.value.FirstWith("note", "navigation-completed", "success", "1");
    const Record* close = log.value.First("call", "ICoreWebView2Controller.Close");
    ASSERT_NE(close, nullptr) << run.Report();
    // The page went first, then the control.
    const Record* closeCompleted = nullptr;
    for (const Record* r : log.value.All("note", "navigation-completed")) {
        // Takes the first completion after the close navigation. With completions at indexes 40
        // and 90 and the navigation at 80, 40 is passed over and 90 is kept.
        if (r->index > navigations[0]->index) {
            closeCompleted = r;
            break;
        }
    }
    ASSERT_NE(closeCompleted, nullptr);
    EXPECT_EQ(closeCompleted->In("success"), "1");
    EXPECT_LT(left->index, close->index);
    EXPECT_LT(closeCompleted->index, close->index);
    EXPECT_NE(completed, nullptr);
    EXPECT_TRUE(Logged(run, edge::kCloseLeftText)) << run.Report();
}

TEST(CloseAsksThePage, NotWhileTheOfflinePageShows) {
    // The first navigation fails with status 13, so the shell puts up its offline page. After 1500
    // ms the scenario itself closes the window, and the test just waits for the exit.
    auto started = ShellWithDouble::Start(
        kPaths, "navigation-result success=0 status=13\nstep after=navigate\nstep after=1500ms\nclose\n",
        L"close-offline");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 0u);
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    // This count shows that the offline page really was up. Without it, the absence of a close
    // navigation below would prove little.
    EXPECT_EQ(log.value.Calls("ICoreWebView2.NavigateToString").size(), 1u) << "the offline page" << run.Report();
    EXPECT_TRUE(CloseNavigations(log.value).empty()) << run.Report();
}

TEST(CloseAsksThePage, APopUpsOwnCloseAsksItsPage) {
    const std::string app = shell::ProductAddress();
    // An address under the product's own opens as a pop-up window of the shell and not in the
    // browser. The handler is armed in view 1, the pop-up, once that window's step has been
    // reached.
    auto started = ShellWithDouble::Start(kPaths,
                                          "step after=navigate\nnew-window uri=" + ScenarioQuote(Widen(app + "x")) +
                                              "\nstep after=new-window\nbeforeunload view=1 answer=stay\n",
                                          L"close-popup-stay");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    ASSERT_TRUE(run.WaitForLog([](const Log& l) { return Has(l, "note", "beforeunload-armed"); }).ok()) << run.Report();
    auto popup = run.Process().WaitForWindow(webview::kPopupWindowClass, std::nullopt);
    ASSERT_TRUE(popup.ok()) << popup.err->Text() << run.Report();
    // The request goes to the pop-up's window alone; the main window is not asked to close until
    // the end of the test.
    ASSERT_FALSE(AskToClose(popup.value).has_value());
    auto asked = run.WaitForLog([](const Log& l) {
        const Record* stayed = l.FirstWith("note", "beforeunload", "answer", "stay");
        return stayed != nullptr && l.First("note", "navigation-completed", stayed->index) != nullptr;
    });
    ASSERT_TRUE(asked.ok()) << asked.err->Text() << run.Report();
    // The same pause as for the main window: a close that wrongly follows the "stay" answer gets
    // time to show before IsWindow is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_TRUE(::IsWindow(popup.value)) << "the pop-up and its page stay" << run.Report();
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    EXPECT_EQ(CloseNavigations(log.value).size(), 1u) << run.Report();
    // Both views log the same call name, so the object's pointer tells them apart: the `this` of
    // the Navigate has to equal the `ptr` logged when view 1 was created.
    EXPECT_EQ(CloseNavigations(log.value)[0]->In("this"),
              log.value.FirstWith("note", "created", "view", "1")->In("ptr"))
        << "the pop-up's view was asked";
    auto code = run.CloseAsTheUserWould();  // the main window's close takes the pop-up with it
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 0u);
}

// ---- a cancelled shutdown, and no box while the session ends ----

TEST(SessionEnd, ACancelledShutdownOffersTheRestart) {
    // The scenario begins to end the session and then cancels it, with wait=1000 between the two.
    // The shell lives on with its browser processes gone and has to offer a restart.
    auto started =
        ShellWithDouble::Start(kPaths, "step after=navigate\nend-session cancel=1 wait=1000\n", L"end-cancelled");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto box = run.Process().WaitForWindow(kMessageBoxClass, Caption());
    ASSERT_TRUE(box.ok()) << box.err->Text() << run.Report();
    EXPECT_EQ(MessageBoxText(box.value), Widen(edge::kBrowserStoppedText));
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    // The log is read after the box was found, so an end-session record in it shows that the
    // cancellation came before the box. Its ending=0 says that the session is not ending.
    const Record* ended = log.value.First("note", "end-session");
    ASSERT_NE(ended, nullptr) << "the box comes after the session went on" << run.Report();
    EXPECT_EQ(ended->In("ending"), "0");
    // No declines the restart, and the shell then ends by itself.
    ASSERT_FALSE(PressButton(box.value, IDNO).has_value());
    // The plain WaitForExit is used because this run is meant to show a box, which the waits
    // "WithoutPrompt" do not expect.
    auto code = run.Process().WaitForExit();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 1u) << "as after a browser exit answered No";
}

TEST(SessionEnd, NoQuestionWhileTheSessionEnds) {
    // The page's process fails twice (the second time asks, from the queue),
    // and the session begins to end before the question's turn.
    auto started = ShellWithDouble::Start(
        kPaths, "step after=navigate\nprocess-failed kind=1\nprocess-failed kind=1\nend-session wait=1500\n",
        L"end-no-box");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 0u);
    // A run without a box would also result if the second failure had never led to a question.
    // This line in the log shows that the question was due and was dropped because of the
    // session's end.
    EXPECT_TRUE(Logged(run, edge::kQuestionNotAskedText)) << run.Report();
}

// ---- the unresponsive question: a task dialog that goes away by itself ----

std::size_t Reloads(const Log& l) { return l.Calls("ICoreWebView2.Reload").size(); }

// Waits until `window` has gone; false at the timeout.
bool WaitUntilGone(HWND window, std::chrono::milliseconds timeout) {
    // steady_clock keeps the deadline right when the system's time is changed during the wait.
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
        if (!::IsWindow(window)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // One last look after the deadline: the window may have gone during the final 100 ms sleep,
    // and with a timeout of zero the loop does not run at all.
    return !::IsWindow(window);
}

TEST(Unresponsive, TheQuestionNamesItsButtonsAndGoesAwayWhenThePageRecovers) {
    // Reports at 0, 2 and 4 seconds (the second one asks), then none: the
    // page responds again.
    auto started = ShellWithDouble::Start(kPaths, "step after=navigate\nprocess-failed kind=2 repeat=3 every=2000\n",
                                          L"unresponsive-recovers");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    // The question is due with the second report, about two seconds in. The 20 seconds leave room
    // for a slow start under Wine.
    auto dialog = run.Process().WaitForWindow(kMessageBoxClass, Caption(), std::chrono::milliseconds(20000));
    ASSERT_TRUE(dialog.ok()) << dialog.err->Text() << run.Report();
    // The buttons are looked up by their ids, so this checks both that each id exists in the
    // dialog and that it carries its own label.
    EXPECT_EQ(WindowText(::GetDlgItem(dialog.value, edge::kWaitButtonId)), edge::kWaitButtonText);
    EXPECT_EQ(WindowText(::GetDlgItem(dialog.value, edge::kReloadButtonId)), edge::kReloadButtonText);
    EXPECT_EQ(::GetDlgItem(dialog.value, IDNO), nullptr) << "no Yes/No box";
    // Nobody presses a button here. The last report comes at about four seconds, and the dialog
    // has to close by itself once no more follow.
    ASSERT_TRUE(WaitUntilGone(dialog.value, std::chrono::milliseconds(30000))) << run.Report();
    // A reload caused by the dialog's closing would come just after it, so the log is read a
    // moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    EXPECT_EQ(Reloads(log.value), 0u) << "the page that recovered keeps its state" << run.Report();
    EXPECT_TRUE(Logged(run, edge::kUnresponsiveRecoveredText)) << run.Report();
    EXPECT_TRUE(run.Process().Running());
    auto code = run.CloseAsTheUserWould();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
}

// One button of the unresponsive question and what pressing it has to cause.
struct ButtonCase {
    // Becomes the end of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    int button;
    // How many Reload calls the log must hold after the press: 0 for waiting, 1 for reloading.
    std::size_t reloads;
};

// The fixture has no set-up of its own. Each case starts a new shell, so one answer cannot affect
// the next.
class UnresponsiveAnswer : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(UnresponsiveAnswer, EachButtonDoesWhatItSays) {
    const ButtonCase& c = GetParam();
    // The page stays unresponsive: reports every two seconds for a minute.
    auto started = ShellWithDouble::Start(kPaths, "step after=navigate\nprocess-failed kind=2 repeat=30 every=2000\n",
                                          L"unresponsive-answer");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    // The reports, 30 at two-second intervals, go on for about a minute. The dialog is thus found
    // and answered while the page still counts as unresponsive, and its going away is due to the
    // button and not to a recovery.
    auto dialog = run.Process().WaitForWindow(kMessageBoxClass, Caption(), std::chrono::milliseconds(20000));
    ASSERT_TRUE(dialog.ok()) << dialog.err->Text() << run.Report();
    ASSERT_FALSE(PressButton(dialog.value, c.button).has_value());
    // Ten seconds are enough for an answered dialog to close, and the reports are still running
    // then.
    ASSERT_TRUE(WaitUntilGone(dialog.value, std::chrono::milliseconds(10000))) << run.Report();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    // The exact count matters for both buttons: Wait must not reload, and Reload must do so once
    // although more reports keep coming.
    EXPECT_EQ(Reloads(log.value), c.reloads) << run.Report();
    run.Process().Kill();  // the reports go on for a minute; nothing more to see
}

// The last argument names each case after its button, so a failure is reported as WaitWaits or
// ReloadReloads instead of by number.
INSTANTIATE_TEST_SUITE_P(Buttons, UnresponsiveAnswer,
                         ::testing::Values(ButtonCase{"WaitWaits", edge::kWaitButtonId, 0},
                                           ButtonCase{"ReloadReloads", edge::kReloadButtonId, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- why a process failed, and a renderer that cannot start ----

TEST(ProcessFailureDetail, TheReasonCodeDescriptionAndModuleAreLogged) {
    // The module's path is escaped twice, once for C++ and once for the scenario: four backslashes
    // here are two in the scenario's text and one in the logged path.
    auto started = ShellWithDouble::Start(kPaths,
                                          "step after=navigate\nprocess-failed kind=6 reason=3 exit-code=-1073741819 "
                                          "description=\"GPU process\" module=\"C:\\\\Windows\\\\guard.dll\"\n"
                                          "step after=500ms\nclose\n",
                                          L"failure-detail");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    // The line is written out in full instead of being built from the shell's format, so the test
    // also holds the wording, the order of the fields and the word "crashed" for reason 3.
    EXPECT_TRUE(Logged(run,
                       "Process failure: reason 3 (crashed), exit code -1073741819, process \"GPU process\", "
                       "module \"C:\\Windows\\guard.dll\""))
        << run.Report();
}

TEST(ProcessFailureDetail, AnOlderRuntimeGivesTheKindOnly) {
    // The same failure kind as above, but args=1 gives event arguments without the reason, exit
    // code, description and module.
    auto started = ShellWithDouble::Start(
        kPaths, "step after=navigate\nprocess-failed kind=6 args=1\nstep after=500ms\nclose\n", L"failure-kind-only");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    auto messages = run.LoggedMessages();
    ASSERT_TRUE(messages.ok());
    // No detail line may appear, not even one with empty or zero fields, since the runtime gave
    // nothing to fill it with.
    for (const std::string& m : messages.value) {
        EXPECT_FALSE(m.starts_with("Process failure:")) << m;
    }
    char line[160];
    // Built from the shell's own format with kind 6. Logged compares whole lines, so a text cut at
    // the buffer's end would fail the test and not pass it.
    std::snprintf(line, sizeof line, edge::kProcessFailureLogFormat, 6u, "GPU process exited");
    EXPECT_TRUE(Logged(run, line)) << run.Report();
}

TEST(ProcessFailureDetail, ARendererThatCannotLaunchIsNotReloadedButTheUserIsTold) {
    // One failure is enough for a question here, because of reason 4. Failures of kind 1 without
    // that reason lead to a question only the second time, as the session-end test above relies
    // on.
    auto started = ShellWithDouble::Start(
        kPaths, "step after=navigate\nprocess-failed kind=1 reason=4 exit-code=-1073740760\n", L"launch-failed");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto box = run.Process().WaitForWindow(kMessageBoxClass, Caption());
    ASSERT_TRUE(box.ok()) << box.err->Text() << run.Report();
    char text[400];
    // The exit code from the scenario has to appear in the text the user sees, so the expected
    // text is made with the same number.
    std::snprintf(text, sizeof text, edge::kPageCannotStartFormat, -1073740760);
    EXPECT_EQ(MessageBoxText(box.value), Widen(text));
    auto before = run.ReadLog();
    ASSERT_TRUE(before.ok());
    // Checked while the box is still open, so a reload found here could not have come from the
    // user's answer.
    EXPECT_EQ(Reloads(before.value), 0u) << "no reload that would fail the same way" << run.Report();
    ASSERT_FALSE(PressButton(box.value, IDNO).has_value());
    ASSERT_TRUE(WaitUntilGone(box.value, std::chrono::milliseconds(10000)));
    // Gives a reload that might follow the answer time to reach the log before the second count.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto after = run.ReadLog();
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(Reloads(after.value), 0u) << run.Report();
    // After No the shell is still running, unlike after a stopped browser, where No ends it with
    // code 1. The test therefore has to close the window itself.
    auto code = run.CloseAsTheUserWould();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
}

// ---- a runtime that updates while the shell runs ----

TEST(RuntimeUpdate, ANewerVersionIsLogged) {
    auto started = ShellWithDouble::Start(
        kPaths, "step after=navigate\nnew-browser-version text=\"121.0.2277.83\"\nstep after=500ms\nclose\n",
        L"new-version");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    // The two checks cover the two halves: the runtime's event reached the shell's handler, and
    // the handler wrote its line.
    EXPECT_TRUE(Has(log.value, "invoke", "ICoreWebView2NewBrowserVersionAvailableEventHandler.Invoke")) << run.Report();
    EXPECT_TRUE(Logged(run, edge::kNewRuntimeVersionText)) << run.Report();
}

TEST(RuntimeUpdate, AFailedTryGivesItsEnvironmentBackBeforeTheNext) {
    // With tries=1 the first controller creation fails and the next one succeeds, so a single run
    // shows both the failed try and its successor.
    auto started = ShellWithDouble::Start(kPaths, "controller hr=E_FAIL tries=1\n", L"release-environment");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    // The shell navigates only once it has a control, so the first Navigate marks the end of the
    // retry, and the log at that moment holds both tries.
    auto up = run.WaitForLog([](const Log& l) { return Has(l, "call", "ICoreWebView2.Navigate"); });
    ASSERT_TRUE(up.ok()) << up.err->Text() << run.Report();
    const Log& log = up.value;
    const auto entries = log.Calls("WebView2Loader.CreateCoreWebView2EnvironmentWithOptions");
    // One call for each try. The size is asserted because entries[1], the second try, is used
    // below.
    ASSERT_EQ(entries.size(), 2u) << run.Report();
    const Record* first = log.FirstWith("note", "created", "interface", "ICoreWebView2Environment");
    ASSERT_NE(first, nullptr);
    // The "?" stands in when the record has no pointer. It equals no logged `this`, so the search
    // below then finds nothing and the test fails.
    const std::string environment = first->In("ptr").value_or("?");
    const Record* released = nullptr;
    for (const Record* r : log.Calls("ICoreWebView2Environment.Release")) {
        if (r->In("this") == environment) {
            // An environment is released several times as references come and go, so later matches
            // replace earlier ones. With releases at 20, 31 and 35, 35 is compared with the second
            // creation.
            released = r;
        }
    }
    ASSERT_NE(released, nullptr) << "the failed try's environment is given back" << run.Report();
    EXPECT_LT(released->index, entries[1]->index) << "before the next one is made";
    auto code = run.CloseAsTheUserWould();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
}

// ---- E_ABORT while the window is up ----

TEST(ControllerAbort, WhileTheWindowIsUpIsTriedAgain) {
    // E_ABORT can also be how a creation ends when its window is closing. Here the window is up,
    // so the shell must treat it as a failed try and not as the end of the run.
    auto started = ShellWithDouble::Start(kPaths, "controller hr=E_ABORT tries=1\n", L"abort-retried");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto navigated = run.WaitForLog([](const Log& l) { return Has(l, "call", "ICoreWebView2.Navigate"); });
    ASSERT_TRUE(navigated.ok()) << navigated.err->Text() << run.Report();
    EXPECT_EQ(navigated.value.Calls("WebView2Loader.CreateCoreWebView2EnvironmentWithOptions").size(), 2u)
        << "a new environment for the second try" << run.Report();
    auto code = run.CloseAsTheUserWould();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 0u);
}

// ---- replies follow documents ----

std::string Call(int id) { return "{\"id\":" + std::to_string(id) + ",\"method\":\"greet\",\"params\":[]}"; }

// The shell's ExecuteScript of the reply to call `id`.
const Record* ReplyTo(const Log& log, int id) {
    // The closing bracket belongs to the marker: "_rpc[3]" is not found in a reply to call 30,
    // while "_rpc[3" would be.
    const std::string marker = "_rpc[" + std::to_string(id) + "]";
    for (const Record* r : log.Calls("ICoreWebView2.ExecuteScript")) {
        // A record without the argument is treated as an empty script, which holds no marker and
        // is passed over.
        if (r->In("javaScript").value_or("").find(marker) != std::string::npos) {
            return r;
        }
    }
    return nullptr;
}

TEST(Replies, ACallInFlightDuringADownloadIsAnsweredInTheDocumentThatMadeIt) {
    const std::string app = shell::ProductAddress();
    // The call is posted about 300 ms into a navigation with a delay of 1500 ms, so it falls into
    // the time when the navigation is pending. That navigation then turns out to be a download,
    // and the old document stays.
    auto started = ShellWithDouble::Start(
        kPaths,
        "step after=navigate\nstep after=300ms\npage-navigation uri=" + ScenarioQuote(Widen(app + "report.pdf")) +
            " download=1 delay=1500\nstep after=300ms\npost text=" + ScenarioQuote(Widen(Call(3))) + "\n",
        L"reply-download");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto answered = run.WaitForLog([](const Log& l) { return ReplyTo(l, 3) != nullptr; });
    ASSERT_TRUE(answered.ok()) << "the call must settle: " << answered.err->Text() << run.Report();
    const Log& log = answered.value;
    const Record* post = log.First("note", "post");
    const Record* reply = ReplyTo(log, 3);
    // The download ends its navigation with status 9, which sets this completion apart from that
    // of the page's first load.
    const Record* completed = log.FirstWith("note", "navigation-completed", "status", "9");
    ASSERT_NE(post, nullptr);
    ASSERT_NE(completed, nullptr) << run.Report();
    // A reply sent at once would stand before the completion, at a moment when the shell could not
    // yet know which document would be there to receive it.
    EXPECT_GT(reply->index, completed->index) << "held while the navigation was pending";
    EXPECT_EQ(reply->Out("document"), post->In("document")) << "the document that made the call" << run.Report();
    auto code = run.CloseAsTheUserWould();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
}

TEST(Replies, AMessageOfTheOldPageBeforeTheCommitIsNotAnsweredInTheNewPage) {
    const std::string app = shell::ProductAddress();
    // The call is posted with about 1200 ms of the navigation's delay left. The next step waits
    // 2500 ms, so a reply wrongly sent to the new page would be logged before the "done" report
    // that ends the wait.
    auto started = ShellWithDouble::Start(
        kPaths,
        "step after=navigate\nstep after=300ms\npage-navigation uri=" + ScenarioQuote(Widen(app + "next")) +
            " delay=1500\nstep after=300ms\npost text=" + ScenarioQuote(Widen(Call(4))) + "\nstep after=2500ms\n" +
            "window-report tag=done\n",
        L"reply-gap");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto done = run.WaitForLog([](const Log& l) { return l.FirstWith("note", "window", "tag", "done") != nullptr; });
    ASSERT_TRUE(done.ok()) << done.err->Text() << run.Report();
    const Record* post = done.value.First("note", "post");
    ASSERT_NE(post, nullptr);
    const Record* reply = ReplyTo(done.value, 4);
    // No reply at all is the expected outcome, but one that ran in the document that made the call
    // is accepted too. A reply in another document is the failure.
    if (reply != nullptr) {
        EXPECT_EQ(reply->Out("document"), post->In("document")) << "answered in another document" << run.Report();
    }
    char dropped[96];
    std::snprintf(dropped, sizeof dropped, edge::kReplyDroppedFormat, "4");
    // The shell has to say that it dropped reply 4, so the call is known to have been received and
    // not merely lost on the way.
    EXPECT_TRUE(Logged(run, dropped)) << run.Report();
    auto code = run.CloseAsTheUserWould();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
}

// ---- downloads are known by their own event ----

TEST(Downloads, AStoppedConnectionWithoutADownloadShowsTheOfflinePage) {
    // Status 9 comes without download=1, so no DownloadStarting is raised. The shell must then
    // take it as a failed load and show the offline page.
    auto started = ShellWithDouble::Start(kPaths, "navigation-result success=0 status=9\nstep after=navigate\n",
                                          L"status9-offline");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto shown = run.WaitForLog([](const Log& l) { return Has(l, "call", "ICoreWebView2.NavigateToString"); });
    ASSERT_TRUE(shown.ok()) << "the offline page: " << shown.err->Text() << run.Report();
    auto code = run.CloseAsTheUserWould();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
}

TEST(Downloads, ADownloadIsKnownByDownloadStartingAndLogsItsOrigin) {
    // Here the very first navigation becomes a download, so the shell has to decide between an
    // offline page and a download before any page was shown.
    auto started =
        ShellWithDouble::Start(kPaths, "navigation-result download=1\nstep after=1500ms\nclose\n", L"download-known");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    // The handler has to be registered and then also invoked, which the next check covers.
    // Registration alone would not show that the download was recognised.
    EXPECT_TRUE(Has(log.value, "call", "ICoreWebView2.add_DownloadStarting")) << run.Report();
    EXPECT_TRUE(Has(log.value, "invoke", "ICoreWebView2DownloadStartingEventHandler.Invoke")) << run.Report();
    EXPECT_TRUE(log.value.Calls("ICoreWebView2.NavigateToString").empty()) << "no offline page" << run.Report();
    // The line ends with the host. Logged wants equality, so a path or query after it would fail
    // the test.
    const std::string origin = "A download started from https://www.tamberlyn.com";
    EXPECT_TRUE(Logged(run, origin)) << run.Report();
}

// ---- a minimised window's control is invisible ----

TEST(Minimised, TheControlIsInvisibleUntilTheWindowIsRestored) {
    auto started = ShellWithDouble::Start(kPaths,
                                          "step after=navigate\nwindow-show state=minimize\nstep after=300ms\n"
                                          "window-show state=restore\nstep after=300ms\nwindow-report tag=done\n",
                                          L"minimised");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto done = run.WaitForLog([](const Log& l) { return l.FirstWith("note", "window", "tag", "done") != nullptr; });
    ASSERT_TRUE(done.ok()) << done.err->Text() << run.Report();
    const auto puts = done.value.Calls("ICoreWebView2Controller.put_IsVisible");
    // Two calls, no more: the shell must not set the visibility at the start or repeat it. An
    // ASSERT, because both entries are read below.
    ASSERT_EQ(puts.size(), 2u) << run.Report();
    EXPECT_EQ(puts[0]->In("isVisible"), "0");
    EXPECT_EQ(puts[1]->In("isVisible"), "1");
    const Record* minimised = done.value.FirstWith("note", "window-show", "state", "minimize");
    const Record* restored = done.value.FirstWith("note", "window-show", "state", "restore");
    ASSERT_NE(minimised, nullptr);
    ASSERT_NE(restored, nullptr);
    // Together the three comparisons fix the order: minimise, hide, restore, show. Without the
    // middle one, a hide that came as late as the restore would pass.
    EXPECT_GT(puts[0]->index, minimised->index);
    EXPECT_LT(puts[0]->index, restored->index);
    EXPECT_GT(puts[1]->index, restored->index);
    auto code = run.CloseAsTheUserWould();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
}

TEST(Minimised, APopUpsControlIsInvisibleWhileThePopUpIsMinimised) {
    const std::string app = shell::ProductAddress();
    // The pop-up, view 1, is minimised and restored while the main window stays as it is, so any
    // call on the main window's control would be a mix-up of the two.
    auto started = ShellWithDouble::Start(kPaths,
                                          "step after=navigate\nnew-window uri=" + ScenarioQuote(Widen(app + "x")) +
                                              "\nstep after=new-window\nstep after=300ms\n"
                                              "window-show view=1 state=minimize\nstep after=300ms\n"
                                              "window-show view=1 state=restore\nstep after=300ms\n"
                                              "window-report tag=done\n",
                                          L"minimised-popup");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto done = run.WaitForLog([](const Log& l) { return l.FirstWith("note", "window", "tag", "done") != nullptr; });
    ASSERT_TRUE(done.ok()) << done.err->Text() << run.Report();
    const auto controllers = done.value.All("note", "created");
    std::string popupController;
    int seen = 0;
    for (const Record* r : controllers) {
        // The count goes up only for controllers, as && stops at other interfaces. The main
        // window's is created first, so the second is the pop-up's.
        if (r->In("interface") == "ICoreWebView2Controller" && ++seen == 2) {
            popupController = r->In("ptr").value_or("");
        }
    }
    // Without a second controller or its pointer the text stays empty, and the comparisons below
    // would have nothing to go by.
    ASSERT_FALSE(popupController.empty()) << run.Report();
    std::vector<std::string> visible;
    for (const Record* r : done.value.Calls("ICoreWebView2Controller.put_IsVisible")) {
        EXPECT_EQ(r->In("this"), popupController) << "only the pop-up's control" << run.Report();
        // The values are gathered in order, so the single comparison below checks their number,
        // their values and their sequence: hidden first, then shown.
        visible.push_back(r->In("isVisible").value_or("?"));
    }
    EXPECT_EQ(visible, (std::vector<std::string>{"0", "1"})) << run.Report();
    auto code = run.CloseAsTheUserWould();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
}

}  // namespace
}  // namespace e2e
