// The built loomstead.exe under Wine against the runtime double where the
// double is as strict as the real runtime: the ten kinds of process failure,
// callbacks delivered one at a time, a close while the control starts,
// start-up retries and codes, the end of the user's session, and the window's
// last moments. (Navigation ids, the bridge's readiness and replies after a
// navigation: navigation_pairing_test.cpp.)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "main/launchtext.h"
#include "internal/product/product.h"
#include "features/processfailure.h"
#include "features/unresponsive.h"
#include "rules/processfailurerule.h"
#include "rules/startfailuretext.h"
#include "rules/startretry.h"
#include "tests/e2e/shell_with_double.h"
#include "tests/e2e/window_runs.h"
#include "webview/webview.h"

namespace e2e {
namespace {

using doublelog::Log;
using doublelog::Record;

// The LOOMSTEAD_E2E_ names are macros the build must define. Each run below, by Start or by
// RunToEnd, is given these same paths and differs in its scenario and its folder label.
const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};

// The shell's boxes carry the product's name as their title, so this together with
// kMessageBoxClass is what finds one.
std::wstring Caption() { return Widen(shell::ProductName); }
std::string App() { return shell::ProductAddress(); }
// ScenarioQuote takes wide text, hence the widening. It keeps an address one value on its scenario
// line.
std::string Quoted(const std::string& utf8) { return ScenarioQuote(Widen(utf8)); }

// The kinds asked for in this file are "invoke" and "return" for a handler's start and end; calls
// and notes are looked up directly on the log.
std::size_t Count(const Log& l, const char* kind, const std::string& name) { return l.All(kind, name).size(); }

// Every invoke of the handler has returned.
bool AllReturned(const Log& l, const std::string& handler) {
    // A handler still running has its invoke in the log but no return yet, say 2 against 1. A
    // handler that was never invoked also passes, as 0 equals 0, so the callers first wait for the
    // box that its report leads to.
    return Count(l, "invoke", handler + ".Invoke") == Count(l, "return", handler + ".Invoke");
}

// A pressed button is a posted message: the box closes a moment later, and
// the shell acts on the answer as it does.
void WaitUntilGone(HWND box) {
    // 200 rounds of 50 ms: at most ten seconds for the box to close.
    for (int i = 0; i < 200 && ::IsWindow(box); ++i) {
        ::Sleep(50);
    }
    // A failed ASSERT leaves only this helper, not the test that called it. The pause after it
    // gives the shell time to act on the answer, so that a log read next already has a reload that
    // the answer caused.
    ASSERT_FALSE(::IsWindow(box)) << "the box stays after its answer";
    ::Sleep(300);
}

// Ends a run that carries on: its window asked to close, then its exit.
void CloseAndExpectZero(ShellWithDouble& run) {
    // Used after a box was answered: exit code 0 shows that the answer left a shell that still
    // closes normally.
    auto code = run.CloseAsTheUserWould();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 0u) << run.Report();
}

// ---- process failures ----

struct QuietKind {
    // Becomes part of the test's name, where GoogleTest takes only letters, digits and
    // underscores, and no name twice in a suite.
    const char* name;
    std::string scenario;
    // The same number as in the scenario's kind=; the expected log line is made from it.
    std::uint32_t kind;
};

class QuietProcessFailure : public ::testing::TestWithParam<QuietKind> {};

// Only the page's own renderer is the page's failure; one unresponsive
// report may be a busy machine.
TEST_P(QuietProcessFailure, IsLoggedOnceAndNothingElse) {
    const QuietKind& c = GetParam();
    // The scenario closes the window itself 800 ms after the failure, which leaves the shell that
    // long to show a wrong reaction: a box, a reload or a navigation.
    auto started = ShellWithDouble::Start(kPaths, c.scenario + "step after=800ms\nclose\n", L"strict-quiet");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    // This wait treats a box as an error, so it is also the check that the user was asked nothing.
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 0u);
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    EXPECT_TRUE(log.value.Calls("ICoreWebView2.Reload").empty()) << run.Report();
    // The one navigation is the page's first load; a second would be a recovery that these kinds
    // must not start.
    EXPECT_TRUE(PageNavigations(log.value).size() == 1) << "no navigation either" << run.Report();
    auto messages = run.LoggedMessagesBeforeTheClose();
    ASSERT_TRUE(messages.ok());
    char line[160];
    // Kind 2 has a line of its own that takes only the number. The others print number and name,
    // and the name goes to %s through data(), so it has to end in a zero byte.
    if (c.kind == 2) {
        std::snprintf(line, sizeof line, edge::kUnresponsiveOnceFormat, c.kind);
    } else {
        std::snprintf(line, sizeof line, edge::kProcessFailureLogFormat, c.kind,
                      edge::ProcessFailedKindName(c.kind).data());
    }
    // Counted instead of searched for, so that a line logged twice fails just as a missing one
    // does.
    std::size_t lines = 0;
    for (const std::string& m : messages.value) {
        lines += m == line ? 1 : 0;
    }
    // Shared processes are reported to every view: one view here.
    EXPECT_EQ(lines, 1u) << run.Report();
}

// Kinds 0 and 1 are left out because they can end in a question to the user; the restart test and
// the reload question's test below cover them.
std::vector<QuietKind> QuietKinds() {
    std::vector<QuietKind> kinds = {{"OneUnresponsiveReport", "step after=navigate\nprocess-failed kind=2\n", 2}};
    // In the order of the kind numbers, starting at 3: names[kind - 3] gives FrameRenderer for 3,
    // Gpu for 6 and Unknown for 9. A name added or moved here has to go with the loop's bounds.
    const char* names[] = {"FrameRenderer", "Utility",      "SandboxHelper", "Gpu",
                           "PluginProcess", "PluginBroker", "Unknown"};
    for (std::uint32_t kind = 3; kind <= 9; ++kind) {
        kinds.push_back(
            {names[kind - 3], "step after=navigate\nprocess-failed kind=" + std::to_string(kind) + "\n", kind});
    }
    return kinds;
}

INSTANTIATE_TEST_SUITE_P(Kinds, QuietProcessFailure, ::testing::ValuesIn(QuietKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

// The GPU process is shared: every view hears of it, none reloads.
TEST(StrictProcessFailures, AGpuExitWithAPopUpOpenReloadsNoView) {
    // The failure waits for the new-window step, so that the pop-up's view exists when the GPU
    // exit is reported.
    auto started =
        ShellWithDouble::Start(kPaths,
                               "step after=navigate\nnew-window uri=" + Quoted(App() + "x") +
                                   "\nstep after=new-window\nprocess-failed kind=6\nstep after=800ms\nclose\n",
                               L"strict-gpu");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    // One invoke for the page's view and one for the pop-up's. Without this count the check for no
    // reload would also pass if the pop-up had never heard of the exit.
    EXPECT_EQ(Count(log.value, "invoke", "ICoreWebView2ProcessFailedEventHandler.Invoke"), 2u) << run.Report();
    EXPECT_TRUE(log.value.Calls("ICoreWebView2.Reload").empty()) << run.Report();
}

// A page that stays unresponsive: one box, Wait or Reload, however often
// the runtime repeats its report; Wait leaves the page, Reload reloads it.
class StaysUnresponsive : public ::testing::TestWithParam<AnswerCase> {};

// Each case gives the button to press and how many reloads the log must show afterwards.
TEST_P(StaysUnresponsive, AsksOnceWhetherToWaitOrReload) {
    const AnswerCase& c = GetParam();
    // Four reports, 700 ms apart, so the last comes about 2.1 seconds after the first. A single
    // report is only logged, as the OneUnresponsiveReport case shows, so it takes the repeats to
    // bring up the box.
    auto started = ShellWithDouble::Start(kPaths, "step after=navigate\nprocess-failed kind=2 repeat=4 every=700\n",
                                          L"strict-hang");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto box = run.Process().WaitForWindow(kMessageBoxClass, Caption());
    ASSERT_TRUE(box.ok()) << box.err->Text() << run.Report();
    // A task dialog with two buttons named for what they do.
    EXPECT_EQ(WindowText(::GetDlgItem(box.value, edge::kWaitButtonId)), edge::kWaitButtonText);
    EXPECT_EQ(WindowText(::GetDlgItem(box.value, edge::kReloadButtonId)), edge::kReloadButtonText);
    // Read before a button is pressed, so a reload found here could not be the user's answer.
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    EXPECT_TRUE(log.value.Calls("ICoreWebView2.Reload").empty()) << "never reloaded silently" << run.Report();
    // The remaining reports come while the box shows: no second box.
    auto all = run.WaitForLog(
        [](const Log& l) { return Count(l, "return", "ICoreWebView2ProcessFailedEventHandler.Invoke") == 4; });
    // The four returns match repeat=4. Counting boxes before the last report was handled could
    // miss a second box, and the returns also show that the open box does not hold up the handler.
    ASSERT_TRUE(all.ok()) << all.err->Text() << run.Report();
    std::size_t boxes = 0;
    ::EnumWindows(
        [](HWND w, LPARAM data) -> BOOL {
            // EnumWindows takes a plain function pointer, so the lambda captures nothing and the
            // counter travels through LPARAM. It goes over the top-level windows of the whole
            // desktop, not just this run's.
            if (ClassName(w) == kMessageBoxClass && ::IsWindowVisible(w)) ++*reinterpret_cast<std::size_t*>(data);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&boxes));
    EXPECT_EQ(boxes, 1u);
    // PressButton returns an error if it could not press; an empty result means the press was
    // sent, not that the box has closed.
    ASSERT_FALSE(PressButton(box.value, c.answer).has_value());
    WaitUntilGone(box.value);
    auto after = run.ReadLog();
    ASSERT_TRUE(after.ok());
    // Wait must leave the count at 0 and Reload must bring it to exactly 1, though four reports
    // came in.
    EXPECT_EQ(after.value.Calls("ICoreWebView2.Reload").size(), c.reloads) << run.Report();
    CloseAndExpectZero(run);
}

INSTANTIATE_TEST_SUITE_P(Answers, StaysUnresponsive,
                         ::testing::Values(AnswerCase{"WaitLeavesThePage", edge::kWaitButtonId, 0},
                                           AnswerCase{"ReloadReloads", edge::kReloadButtonId, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- no box inside a runtime callback ----

// A box shown inside a handler would hold back every later callback until
// it closed; shown from the window's queue, the page's call arrives while
// the box is up.
TEST(StrictCallbacks, TheReloadQuestionShowsAfterTheHandlerReturned) {
    // The page's message is escaped twice, once for C++ and once for the scenario's quotes: what
    // the page posts is {"id":4,"method":"greet","params":[]}. It comes 1000 ms after the
    // failures, when the box should already be up.
    auto started =
        ShellWithDouble::Start(kPaths,
                               "step after=navigate\nprocess-failed kind=1\nprocess-failed kind=1\nstep after=1000ms\n"
                               "post text=\"{\\\"id\\\":4,\\\"method\\\":\\\"greet\\\",\\\"params\\\":[]}\"\n",
                               L"strict-box");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto box = run.Process().WaitForWindow(kMessageBoxClass, Caption());
    ASSERT_TRUE(box.ok()) << box.err->Text() << run.Report();
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    // The box is on screen by now. Had the handler opened it, that handler would still be waiting
    // inside and its invoke would have no return.
    EXPECT_TRUE(AllReturned(log.value, "ICoreWebView2ProcessFailedEventHandler")) << run.Report();
    // Nobody has answered the box yet, so this return can only come if callbacks are still
    // delivered while it shows.
    auto post = run.WaitForLog(
        [](const Log& l) { return Count(l, "return", "ICoreWebView2WebMessageReceivedEventHandler.Invoke") == 1; },
        Duration{8000});
    EXPECT_TRUE(post.ok()) << "the page's call waits for the box" << run.Report();
    // Without this check, a box that had closed by itself could have let the message through.
    EXPECT_TRUE(::IsWindow(box.value)) << "the box is still up";
    // No declines the reload, and the run goes on until it is closed below.
    ASSERT_FALSE(PressButton(box.value, IDNO).has_value());
    WaitUntilGone(box.value);
    CloseAndExpectZero(run);
}

TEST(StrictCallbacks, TheStartFailureBoxShowsAfterTheHandlerReturned) {
    // This code is not retried (see InvalidStateIsNotRetried below), so the first completion leads
    // straight to the box.
    auto started = ShellWithDouble::Start(kPaths, "controller hr=0x8007139F\n", L"strict-startbox");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto box = run.Process().WaitForWindow(kMessageBoxClass, Caption());
    ASSERT_TRUE(box.ok()) << box.err->Text() << run.Report();
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    // One completion, so one invoke and one return; a box opened from within the handler would
    // leave the invoke alone.
    EXPECT_TRUE(AllReturned(log.value, "ICoreWebView2CreateCoreWebView2ControllerCompletedHandler")) << run.Report();
    ASSERT_FALSE(PressButton(box.value, IDOK).has_value());
    auto code = run.Process().WaitForExit();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 1u);
}

// ---- a close while the control starts ----

struct CloseCase {
    const char* name;
    const char* scenario;
};

class ClosedDuringStart : public ::testing::TestWithParam<CloseCase> {};

// The scenario closes the window at a set point of the start, and the test only watches: no box,
// exit code 0 instead of the 1 of a failed start.
TEST_P(ClosedDuringStart, IsANormalClose) {
    auto started = ShellWithDouble::Start(kPaths, GetParam().scenario, L"strict-close");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 0u) << run.Report();
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    // No navigation shows that the close really came before the control was up.
    EXPECT_TRUE(log.value.Calls("ICoreWebView2.Navigate").empty()) << run.Report();
}

// The second case has the same E_ACCESSDENIED that, with the window left open, brings a warning
// box and exit code 1 in start_failure_test.cpp.
INSTANTIATE_TEST_SUITE_P(Points, ClosedDuringStart,
                         ::testing::Values(
                             // The runtime completes the creation with E_ABORT before DestroyWindow returns.
                             CloseCase{"WhileTheControllerIsCreated", "close at=controller\n"},
                             // A failure that comes after the user closed the window is the user's close.
                             CloseCase{"JustBeforeTheEnvironmentFails",
                                       "close at=environment\nenvironment delay=0 hr=E_ACCESSDENIED\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StrictStart, AnAbortedCreationReachesTheShellBeforeTheWindowHasGone) {
    auto started = ShellWithDouble::Start(kPaths, "close at=controller\n", L"strict-abort");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    const Record* aborted = log.value.First("note", "creation-aborted");
    ASSERT_NE(aborted, nullptr) << run.Report();
    // The search starts at the note's index, so the invoke found belongs to the abort and not to
    // something earlier.
    const Record* invoke =
        log.value.First("invoke", "ICoreWebView2CreateCoreWebView2ControllerCompletedHandler.Invoke", aborted->index);
    ASSERT_NE(invoke, nullptr);
    // E_ABORT. Compared as an optional, so a record without the field fails too instead of being
    // read.
    EXPECT_EQ(invoke->In("errorCode"), std::optional<std::string>("0x80004004"));
    // All messages, not just those before the close: the abort arrives during the close, and a
    // failure line would be logged then.
    auto messages = run.LoggedMessages();
    ASSERT_TRUE(messages.ok());
    for (const std::string& m : messages.value) {
        EXPECT_EQ(m.find("Creating controller failed"), std::string::npos) << m;
    }
}

// ---- start-up retries ----

struct RetryCase {
    const char* name;
    std::string scenario;
    std::size_t environments;  // tries, each from a new environment
    bool starts;               // the control comes up in the end
};

class StartRetries : public ::testing::TestWithParam<RetryCase> {};

TEST_P(StartRetries, TryAgainFromANewEnvironment) {
    const RetryCase& c = GetParam();
    // The added steps wait for a navigation, so they run only once the control is up. In a case
    // that gives up they never fire, and the test has to answer the box to end the run.
    auto started = ShellWithDouble::Start(kPaths, c.scenario + "step after=navigate\nclose\n", L"strict-retry");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    if (c.starts) {
        auto code = run.WaitForExitWithoutPrompt();
        ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
        EXPECT_EQ(code.value, 0u);
    } else {
        auto box = run.Process().WaitForWindow(kMessageBoxClass, Caption());
        ASSERT_TRUE(box.ok()) << box.err->Text() << run.Report();
        ASSERT_FALSE(PressButton(box.value, IDOK).has_value());
        auto code = run.Process().WaitForExit();
        ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
        EXPECT_EQ(code.value, 1u);
    }
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    // Each try asks the loader for a new environment, so the number of loader calls is the number
    // of tries.
    EXPECT_EQ(log.value.Calls("WebView2Loader.CreateCoreWebView2EnvironmentWithOptions").size(), c.environments)
        << run.Report();
    EXPECT_EQ(PageNavigations(log.value).size(), c.starts ? 1u : 0u) << run.Report();
    auto messages = run.LoggedMessagesBeforeTheClose();
    ASSERT_TRUE(messages.ok());
    std::size_t retries = 0;
    const std::string_view format(edge::kControllerRetryFormat);
    // The format's fixed text before its first placeholder. Try number and code differ from line
    // to line, so the lines for try 2 and try 3 both count by this start.
    const std::string prefix(format.substr(0, format.find('%')));
    for (const std::string& m : messages.value) {
        retries += m.starts_with(prefix) ? 1 : 0;
    }
    // The first try logs no such line: three environments make two lines, one environment makes
    // none.
    EXPECT_EQ(retries, c.environments - 1) << "one line per try" << run.Report();
}

// With tries=1 only the first creation fails, so the second environment succeeds. Without tries=
// each creation fails, and the shell gives up after the third.
INSTANTIATE_TEST_SUITE_P(
    Codes, StartRetries,
    ::testing::Values(RetryCase{"OneFailureThenUp", "controller hr=E_FAIL tries=1\n", 2, true},
                      RetryCase{"TwoFailuresThenUp", "controller hr=E_FAIL tries=2\n", 3, true},
                      RetryCase{"ThreeFailuresGiveUp", "controller hr=E_FAIL\n", 3, false},
                      RetryCase{"RefusedOnceThenUp", "controller returns=E_FAIL tries=1\n", 2, true},
                      RetryCase{"InvalidStateIsNotRetried", "controller hr=0x8007139F\n", 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- which loader codes mean a missing runtime ----

TEST(StrictStart, OnlyAMissingRuntimeGetsTheMissingRuntimePrompt) {
    // returns= makes the loader's call itself fail, where hr= in the other cases hands the failure
    // to the completion handler.
    auto started = ShellWithDouble::Start(kPaths, "environment returns=E_ACCESSDENIED\n", L"strict-entry");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto box = run.Process().WaitForWindow(kMessageBoxClass, Caption());
    ASSERT_TRUE(box.ok()) << box.err->Text() << run.Report();
    const std::string profile = shell::ProfileFolder(Narrow(run.ProfileBase()));
    // The expected text comes from the shell's own function, so this checks which message is
    // shown, with the code and the profile folder. The wording itself is written out in
    // start_failure_test.cpp.
    EXPECT_EQ(MessageBoxText(box.value), Widen(edge::StartFailureMessage(shell::ProductName, 0x80070005, profile)));
    ASSERT_FALSE(PressButton(box.value, IDOK).has_value());
    auto code = run.Process().WaitForExit();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 1u);
}

// ---- signing out ----

TEST(StrictSession, SigningOutEndsQuietlyAndKeepsThePlacement) {
    // A placement left by an earlier run would otherwise satisfy the check at the end.
    window::ForgetPlacement();
    auto started =
        ShellWithDouble::Start(kPaths, "step after=navigate\nstep after=300ms\nend-session\n", L"strict-logoff");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    // Nothing asks the window to close here; the end of the session alone has to end the process,
    // and without a question.
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 0u);
    EXPECT_TRUE(window::SavedPlacement().has_value()) << run.Report();
}

// ---- the window's last moments ----

TEST(StrictWindow, TheMainControllerIsClosedBeforeItsWindowGoes) {
    auto finished =
        window::RunToEnd(kPaths, std::string("step after=navigate\n") + window::kCloseAtTheEnd, L"strict-close-order");
    ASSERT_TRUE(finished.ok()) << finished.err->Text();
    const Log& log = finished.value.log;
    // Needed beside the loop below, which would pass without checking anything if the log had no
    // host-destroyed note.
    EXPECT_FALSE(log.Calls("ICoreWebView2Controller.Close").empty()) << finished.value.report;
    for (const Record* r : log.All("note", "host-destroyed")) {
        // A controller's host window may go only after Close; the field is text in the log, hence
        // "1".
        EXPECT_EQ(r->In("closed"), std::optional<std::string>("1"))
            << "destroyed with its parent" << finished.value.report;
    }
}

TEST(StrictWindow, TheRestartAfterABrowserExitSavesThePlacementFirst) {
    window::ForgetPlacement();
    auto started = ShellWithDouble::Start(kPaths, "step after=navigate\nstep after=300ms\nprocess-failed kind=0\n",
                                          L"strict-restart");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto box = run.Process().WaitForWindow(kMessageBoxClass, Caption());
    ASSERT_TRUE(box.ok()) << box.err->Text() << run.Report();
    // Yes accepts the restart: this process ends with code 0 and a new one starts, which the loop
    // below has to find and end.
    ASSERT_FALSE(PressButton(box.value, IDYES).has_value());
    auto code = run.Process().WaitForExit();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 0u);
    EXPECT_TRUE(window::SavedPlacement().has_value()) << run.Report();
    // The new instance meets the same scenario: end it.
    for (auto end = std::chrono::steady_clock::now() + kExitTimeout; std::chrono::steady_clock::now() < end;) {
        // Read anew each round, because the new instance adds its session to the log only once it
        // has started. A failed read counts as no sessions yet.
        auto log = run.ReadLog();
        // The pointers lead into this round's log, so they must not be kept past it.
        const auto sessions = log.ok() ? log.value.All("note", "session") : std::vector<const Record*>{};
        // The first session is the process that has just ended, the second the restarted one.
        if (sessions.size() == 2) {
            // A missing pid becomes 0, which OpenProcess refuses, so no process is ended by
            // mistake.
            const DWORD pid = static_cast<DWORD>(std::stoul(sessions[1]->In("pid").value_or("0")));
            // SYNCHRONIZE is what allows the wait after TerminateProcess. A null handle, as when
            // the instance has already gone, leaves nothing to end.
            if (HANDLE p = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
                ::TerminateProcess(p, 99);
                ::WaitForSingleObject(p, 10000);
                ::CloseHandle(p);
            }
            break;
        }
        ::Sleep(100);
    }
}

// Maximised and minimised in one step: Wine with no window manager restores a
// maximised window when its X window's configuration comes back (there is
// no window manager to keep it maximised), which a user's desktop never does.
TEST(StrictWindow, MaximisedThenMinimisedThenClosedOpensMaximised) {
    // Forgotten only before the first run: the second must open from what the first one saved.
    window::ForgetPlacement();
    // No step stands between the two window-show lines, so the window is minimised straight after
    // it was maximised and is closed in that state.
    auto first = window::RunToEnd(kPaths,
                                  "step after=navigate\nwindow-show state=maximize\nwindow-show state=minimize\n"
                                  "step after=300ms\nclose\n",
                                  L"strict-maxmin");
    ASSERT_TRUE(first.ok()) << first.err->Text();
    auto second =
        window::RunToEnd(kPaths, std::string("step after=navigate\nwindow-report tag=again\n") + window::kCloseAtTheEnd,
                         L"strict-maxmin-again");
    ASSERT_TRUE(second.ok()) << second.err->Text();
    const auto again = window::ReportTagged(second.value.log, "again");
    ASSERT_TRUE(again.has_value()) << second.value.report;
    // The window was minimised when it closed, but the state under that, maximised, is the one to
    // come back.
    EXPECT_TRUE(again->zoomed) << second.value.report;
    // A program that opened minimised would look to the user as if it had not started.
    EXPECT_FALSE(again->iconic);
}

}  // namespace
}  // namespace e2e
