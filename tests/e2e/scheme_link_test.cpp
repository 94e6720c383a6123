// The built loomstead.exe under Wine with the runtime double beside it, as
// links of its own scheme reach it: opened through the system's URL handling
// as another program opens them (ShellExecuteEx of loomstead://open/..., with
// the scheme registered in the prefix as the packages register it), given to
// a second start while one runs (handed to the running window, which goes
// there; the second start ends at once), and hostile ones, which change
// nothing and are logged. The double logs every navigation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "internal/product/product.h"
#include "main/instance.h"
#include "rules/offlinerule.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/shell_with_double.h"
#include "webview/webview.h"

// After windows.h, which the harness brings.
#include <shellapi.h>

namespace e2e {
namespace {

using doublelog::Log;
using doublelog::Record;

const std::wstring kShell = FromBuildPath(LOOMSTEAD_E2E_EXE);
const std::wstring kRuntimeDouble = FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE);
const std::wstring kWorkRoot = FromBuildPath(LOOMSTEAD_E2E_WORK);
const DoubleRunPaths kPaths{kShell, kRuntimeDouble, kWorkRoot};
const std::wstring kTitle = Widen(shell::ProductName);

constexpr Duration kPoll{50};

std::wstring TextOf(const Record& r, std::string_view key) {
    const auto value = r.In(key);
    if (!value) return L"<no " + Widen(key) + L">";
    const auto text = doublelog::DecodeText(*value);
    return text.ok() ? text.value : L"<undecodable " + Widen(*value) + L">";
}

// The addresses the shell's main view was told to go to, in order.
std::vector<std::wstring> Navigations(const Log& log) {
    std::vector<std::wstring> uris;
    for (const Record* r : log.Calls("ICoreWebView2.Navigate")) uris.push_back(TextOf(*r, "uri"));
    return uris;
}

std::function<bool(const Log&)> NavigatedTimes(std::size_t count) {
    return [count](const Log& log) { return log.Calls("ICoreWebView2.Navigate").size() >= count; };
}

const std::wstring kHome = Widen(shell::ProductAddress());
std::wstring App(std::string_view rest) { return kHome + Widen(rest); }

bool Contains(const std::vector<std::string>& messages, std::string_view wanted) {
    for (const std::string& m : messages)
        if (m == wanted) return true;
    return false;
}

bool AnyStartsWith(const std::vector<std::string>& messages, std::string_view prefix) {
    for (const std::string& m : messages)
        if (m.rfind(prefix, 0) == 0) return true;
    return false;
}

std::string Joined(const std::vector<std::string>& messages) {
    std::string all;
    for (const std::string& m : messages) all += "  " + m + "\n";
    return all;
}

// The messages of a finished program's standard error, without their time.
std::vector<std::string> MessagesOf(Child& child) {
    // Settles first: a read begun just before the end can still arrive.
    std::string seen = child.StandardError();
    for (int quiet = 0; quiet < 3;) {
        std::this_thread::sleep_for(kPoll);
        std::string now = child.StandardError();
        quiet = now == seen ? quiet + 1 : 0;
        seen = std::move(now);
    }
    std::vector<std::string> messages;
    std::size_t start = 0;
    while (start < seen.size()) {
        std::size_t end = seen.find('\n', start);
        if (end == std::string::npos) end = seen.size();
        std::string line = seen.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 20) messages.push_back(line.substr(20));
        start = end + 1;
    }
    return messages;
}

// A second start of the shell with `arguments` after its name: the running
// copy `program` started again, as a second click on the installed program
// would (a window of another executable is not Loomstead's), with a profile
// and double log of its own, so that nothing of the first run's is touched;
// run to its end: its exit code and log messages.
struct SecondStart {
    DWORD code = 0xffffffff;
    std::vector<std::string> messages;
    std::wstring doubleLog;
};

SecondStart RunSecondStart(const TempFolder& work, const std::wstring& program, const std::wstring& arguments,
                           int number) {
    SecondStart second;
    const std::wstring n = std::to_wstring(number);
    second.doubleLog = work / (L"second-" + n + L".log");
    LaunchSpec launch;
    launch.program = program;
    launch.inPlace = true;
    launch.environment.Set(L"LOCALAPPDATA", work / (L"second-appdata-" + n)).Set(L"LOOMSTEAD_FAKE_LOG", second.doubleLog);
    launch.arguments = arguments;
    auto child = Child::Launch(launch);
    EXPECT_TRUE(child.ok()) << child.err->Text();
    if (!child.ok()) return second;
    auto code = child.value->WaitForExit();
    EXPECT_TRUE(code.ok()) << code.err->Text() << child.value->StandardError();
    if (code.ok()) second.code = code.value;
    second.messages = MessagesOf(*child.value);
    return second;
}

// The running shell's log messages once one starts with each of `prefixes`
// (standard error reaches the test a little after the double's log), or as
// they are at the timeout.
std::vector<std::string> MessagesStartingWith(ShellWithDouble& run, const std::vector<std::string>& prefixes) {
    std::vector<std::string> messages;
    for (auto end = std::chrono::steady_clock::now() + kExitTimeout;;) {
        auto got = run.LoggedMessages();
        if (got.ok()) messages = std::move(got.value);
        bool all = true;
        for (const std::string& p : prefixes) all = all && AnyStartsWith(messages, p);
        if (all || std::chrono::steady_clock::now() >= end) return messages;
        std::this_thread::sleep_for(kPoll);
    }
}

std::wstring Quoted(std::wstring_view text) { return L"\"" + std::wstring(text) + L"\""; }

std::string AlreadyRunningLine() {
    char line[128];
    std::snprintf(line, sizeof line, shell::kAlreadyRunningFormat, std::string(shell::ProductName).c_str());
    return line;
}

std::string OpeningLine(std::wstring_view address) {
    char line[2400];
    std::snprintf(line, sizeof line, webview::kOpeningLinkFormat, Narrow(address).c_str());
    return line;
}

// ---- a running shell gets a second start's link ----

class RunningShell : public ::testing::Test {
protected:
    void SetUp() override {
        auto run = ShellWithDouble::Start(kPaths, Scenario(), L"links-running");
        ASSERT_TRUE(run.ok()) << run.err->Text();
        run_ = std::move(run.value);
        auto home = run_->WaitForLog(NavigatedTimes(1));
        ASSERT_TRUE(home.ok()) << home.err->Text() << run_->Report();
        ASSERT_EQ(Navigations(home.value), std::vector<std::wstring>{kHome}) << run_->Report();
        auto window = run_->Process().WaitForWindow(webview::kWindowClass, kTitle);
        ASSERT_TRUE(window.ok()) << window.err->Text();
        hwnd_ = window.value;
        auto work = TempFolder::Create(kWorkRoot, L"links-second");
        ASSERT_TRUE(work.ok()) << work.err->Text();
        work_ = std::move(work.value);
    }

    void TearDown() override {
        if (run_ && run_->Process().Running()) {
            auto code = run_->CloseAsTheUserWould();
            EXPECT_TRUE(code.ok()) << code.err->Text() << run_->Report();
            if (code.ok()) {
                EXPECT_EQ(code.value, 0u) << run_->Report();
            }
        }
    }

    virtual std::string Scenario() const { return ""; }

    SecondStart Second(const std::wstring& arguments) {
        return RunSecondStart(*work_, run_->Program(), arguments, ++seconds_);
    }

    std::unique_ptr<ShellWithDouble> run_;
    HWND hwnd_ = nullptr;
    std::unique_ptr<TempFolder> work_;
    int seconds_ = 0;
};

TEST_F(RunningShell, SecondStartHandsItsLinkOverAndEndsTheRunningWindowGoesThere) {
    ::ShowWindow(hwnd_, SW_MINIMIZE);
    ASSERT_TRUE(::IsIconic(hwnd_));

    const SecondStart second = Second(Quoted(L"loomstead://open/boards/42/../7?tab=notes#c3"));
    EXPECT_EQ(second.code, 0u) << Joined(second.messages);
    EXPECT_TRUE(Contains(second.messages, AlreadyRunningLine())) << Joined(second.messages);
    EXPECT_TRUE(Contains(second.messages, shell::kLinkHandedOverText)) << Joined(second.messages);
    EXPECT_FALSE(IsFile(second.doubleLog)) << "the second start asked for a browser environment";

    const std::wstring linked = App("boards/7?tab=notes#c3");
    auto log = run_->WaitForLog(NavigatedTimes(2));
    ASSERT_TRUE(log.ok()) << log.err->Text() << run_->Report();
    EXPECT_EQ(Navigations(log.value), (std::vector<std::wstring>{kHome, linked})) << run_->Report();
    EXPECT_FALSE(::IsIconic(hwnd_)) << "the running window is restored";
    EXPECT_TRUE(run_->Process().Running());

    const auto messages = MessagesStartingWith(*run_, {OpeningLine(linked)});
    EXPECT_TRUE(Contains(messages, OpeningLine(linked))) << Joined(messages);

    // Without a link a second start only brings the window forward, as before.
    const SecondStart plain = Second(L"");
    EXPECT_EQ(plain.code, 0u);
    EXPECT_FALSE(Contains(plain.messages, shell::kLinkHandedOverText)) << Joined(plain.messages);
}

struct HostileStart {
    const char* name;
    std::wstring arguments;  // after the program's name, as the command line has them
    std::string logged;      // the start of the line that refuses it
};

// Every hostile start ends with code 0, says in one line what it refused and
// hands nothing over: the running window goes nowhere. A good link after them
// all is the only other navigation.
TEST_F(RunningShell, HostileSecondStartsChangeNothingAndAreLogged) {
    const std::vector<HostileStart> starts = {
        {"traversal", Quoted(L"loomstead://open/../admin"), "link refused (leaves the application): "},
        {"encoded traversal", Quoted(L"loomstead://open/a/%2e%2e/%2E%2E/x"), "link refused (leaves the application): "},
        {"twice encoded", Quoted(L"loomstead://open/%252e%252e/x"), "link refused (an encoded percent sign): "},
        {"other host", Quoted(L"loomstead://evil.example/ls/"), "link refused (not a loomstead://open link): "},
        {"user information", Quoted(L"loomstead://open@evil.example/"), "link refused (user information): "},
        {"backslash", Quoted(L"loomstead://open/a\\..\\..\\x"), "link refused (a backslash): "},
        {"line break", Quoted(L"loomstead://open/a\r\n2026/01/01 00:00:00 forged"),
         "link refused (a control character): loomstead://open/a??2026/01/01"},
        {"not ASCII", Quoted(L"loomstead://open/caf\u00e9"), "link refused (not ASCII): "},
        {"too long", Quoted(L"loomstead://open/" + std::wstring(2100, L'a')),
         "link refused (longer than 2048 characters): "},
        {"web address", Quoted(L"https://evil.example/"), "link refused (not a loomstead: link): "},
        {"an option", L"--remote-debugging-port=9222", "link refused (not a loomstead: link): "},
        {"two arguments", L"loomstead://open/a loomstead://open/b", "command line refused (2 arguments): "},
    };
    for (const HostileStart& start : starts) {
        SCOPED_TRACE(start.name);
        const SecondStart second = Second(start.arguments);
        EXPECT_EQ(second.code, 0u) << Joined(second.messages);
        EXPECT_TRUE(AnyStartsWith(second.messages, start.logged)) << Joined(second.messages);
        EXPECT_TRUE(Contains(second.messages, AlreadyRunningLine())) << Joined(second.messages);
        EXPECT_FALSE(Contains(second.messages, shell::kLinkHandedOverText)) << Joined(second.messages);
        for (const std::string& m : second.messages) EXPECT_LT(m.size(), 400u) << "a capped line: " << m;
    }
    const SecondStart good = Second(Quoted(L"loomstead://open/after"));
    EXPECT_TRUE(Contains(good.messages, shell::kLinkHandedOverText)) << Joined(good.messages);
    auto log = run_->WaitForLog(NavigatedTimes(2));
    ASSERT_TRUE(log.ok()) << log.err->Text() << run_->Report();
    EXPECT_EQ(Navigations(log.value), (std::vector<std::wstring>{kHome, App("after")})) << run_->Report();
}

// The running window checks what it is handed again: any program of the
// session can send it the message without the second start's check.
TEST_F(RunningShell, HandedOverLinkIsCheckedAgainByTheRunningWindow) {
    auto send = [this](ULONG_PTR tag, const std::string& bytes) {
        COPYDATASTRUCT data{};
        data.dwData = tag;
        data.cbData = static_cast<DWORD>(bytes.size());
        data.lpData = const_cast<char*>(bytes.data());
        DWORD_PTR result = 0xdead;
        EXPECT_NE(::SendMessageTimeoutW(hwnd_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 10000,
                                        &result),
                  0);
        return result;
    };
    EXPECT_EQ(send(webview::kLinkCopyDataTag, "loomstead://open/%2e%2e/%2e%2e/etc"), static_cast<DWORD_PTR>(FALSE));
    EXPECT_EQ(send(webview::kLinkCopyDataTag, "loomstead://open/" + std::string(5000, 'x')),
              static_cast<DWORD_PTR>(FALSE));
    EXPECT_EQ(send(webview::kLinkCopyDataTag, ""), static_cast<DWORD_PTR>(FALSE));
    EXPECT_EQ(send(webview::kLinkCopyDataTag + 1, "loomstead://open/other-tag"), static_cast<DWORD_PTR>(FALSE));
    EXPECT_EQ(send(webview::kLinkCopyDataTag, "loomstead://open/taken"), static_cast<DWORD_PTR>(TRUE));

    auto log = run_->WaitForLog(NavigatedTimes(2));
    ASSERT_TRUE(log.ok()) << log.err->Text() << run_->Report();
    EXPECT_EQ(Navigations(log.value), (std::vector<std::wstring>{kHome, App("taken")})) << run_->Report();
    const std::vector<std::string> refusals = {
        "link refused (leaves the application): loomstead://open/%2e%2e/%2e%2e/etc",
        "link refused (longer than 2048 characters): loomstead://open/xxx", "link refused (empty): "};
    const auto messages = MessagesStartingWith(*run_, refusals);
    for (const std::string& refusal : refusals) EXPECT_TRUE(AnyStartsWith(messages, refusal)) << Joined(messages);
    for (const std::string& m : messages) EXPECT_LT(m.size(), 400u) << "a capped line: " << m;
}

// A link that comes while the control is still starting is where the first
// navigation goes: the window has no view yet to go anywhere.
class StartingShell : public RunningShell {
protected:
    void SetUp() override {
        // Long enough for a second start to come and go under a loaded machine.
        auto run = ShellWithDouble::Start(kPaths, "controller delay=10000\n", L"links-starting");
        ASSERT_TRUE(run.ok()) << run.err->Text();
        run_ = std::move(run.value);
        auto window = run_->Process().WaitForWindow(webview::kWindowClass, kTitle);
        ASSERT_TRUE(window.ok()) << window.err->Text();
        hwnd_ = window.value;
        auto work = TempFolder::Create(kWorkRoot, L"links-second");
        ASSERT_TRUE(work.ok()) << work.err->Text();
        work_ = std::move(work.value);
    }
};

TEST_F(StartingShell, LinkHandedOverBeforeTheControlIsUpIsTheFirstPage) {
    const SecondStart second = Second(Quoted(L"loomstead://open/early"));
    EXPECT_EQ(second.code, 0u) << Joined(second.messages);
    EXPECT_TRUE(Contains(second.messages, shell::kLinkHandedOverText)) << Joined(second.messages);
    auto before = run_->ReadLog();
    ASSERT_TRUE(before.ok()) << before.err->Text();
    ASSERT_EQ(before.value.First("invoke", "ICoreWebView2CreateCoreWebView2ControllerCompletedHandler.Invoke"), nullptr)
        << "the control came up before the hand-over: the case did not happen";
    auto log = run_->WaitForLog(NavigatedTimes(1));
    ASSERT_TRUE(log.ok()) << log.err->Text() << run_->Report();
    // A link once the control is up goes there next: the early one was the
    // first page, and the home page never came in between.
    const SecondStart later = Second(Quoted(L"loomstead://open/later"));
    EXPECT_TRUE(Contains(later.messages, shell::kLinkHandedOverText)) << Joined(later.messages);
    auto after = run_->WaitForLog(NavigatedTimes(2));
    ASSERT_TRUE(after.ok()) << after.err->Text() << run_->Report();
    EXPECT_EQ(Navigations(after.value), (std::vector<std::wstring>{App("early"), App("later")})) << run_->Report();
}

// ---- a first start ----

struct FirstStartCase {
    const char* name;
    std::wstring arguments;
    std::wstring navigation;  // the first page
    std::string logged;       // a line the run logs ("" for none expected)
};

class FirstStart : public ::testing::TestWithParam<FirstStartCase> {};

// A first start with `arguments`, the double following `scenario`.
struct FirstRun {
    std::unique_ptr<TempFolder> work;
    std::unique_ptr<Child> child;
    std::wstring doubleLog;

    // The double's log once `count` navigations of the main view are in it
    // (or as it is when the shell ends or the timeout passes).
    Log WaitForNavigations(std::size_t count, Duration timeout = kWindowTimeout) const {
        Log log;
        for (auto end = std::chrono::steady_clock::now() + timeout;;) {
            auto bytes = ReadBytes(doubleLog);
            auto parsed = bytes.ok() ? Log::Parse(bytes.value) : errors::Fail<Log>(errors::Error("no log yet"));
            if (parsed.ok()) log = std::move(parsed.value);
            if (log.Calls("ICoreWebView2.Navigate").size() >= count || !child->Running() ||
                std::chrono::steady_clock::now() >= end) {
                return log;
            }
            std::this_thread::sleep_for(kPoll);
        }
    }

    // Closes the window as the user would; the exit code and the log messages.
    std::vector<std::string> CloseAndExpectCodeZero() {
        auto window = child->WaitForWindow(webview::kWindowClass, kTitle);
        EXPECT_TRUE(window.ok()) << window.err->Text();
        if (window.ok()) {
            EXPECT_FALSE(AskToClose(window.value));
        }
        auto code = child->WaitForExit();
        EXPECT_TRUE(code.ok()) << code.err->Text();
        if (code.ok()) {
            EXPECT_EQ(code.value, 0u);
        }
        return MessagesOf(*child);
    }
};

FirstRun StartFirst(const std::wstring& arguments, std::string_view scenario = "") {
    FirstRun run;
    auto work = TempFolder::Create(kWorkRoot, L"links-first");
    EXPECT_TRUE(work.ok()) << work.err->Text();
    if (!work.ok()) return run;
    run.work = std::move(work.value);
    run.doubleLog = *run.work / L"runtime.log";
    const std::wstring scenarioFile = *run.work / L"scenario.txt";
    EXPECT_FALSE(WriteBytes(scenarioFile, scenario));
    LaunchSpec launch;
    launch.program = kShell;
    launch.folder = *run.work / L"app";
    launch.besideFiles.push_back(kRuntimeDouble);
    launch.environment.Set(L"LOCALAPPDATA", *run.work / L"appdata")
        .Set(L"LOOMSTEAD_FAKE_LOG", run.doubleLog)
        .Set(L"LOOMSTEAD_FAKE_SCENARIO", scenarioFile);
    launch.arguments = arguments;
    auto child = Child::Launch(launch);
    EXPECT_TRUE(child.ok()) << child.err->Text();
    if (child.ok()) run.child = std::move(child.value);
    return run;
}

TEST_P(FirstStart, TakesALinkAndRefusesEverythingElse) {
    const FirstStartCase& c = GetParam();
    FirstRun run = StartFirst(c.arguments);
    ASSERT_TRUE(run.child);
    EXPECT_EQ(Navigations(run.WaitForNavigations(1)), std::vector<std::wstring>{c.navigation})
        << run.child->StandardError();
    const auto messages = run.CloseAndExpectCodeZero();
    EXPECT_TRUE(AnyStartsWith(messages, c.logged)) << Joined(messages);
}

// Tamberlyn cannot be reached: the offline page shows, and its retries (the
// timer's and the page's button) go to the linked page, not the home page.
TEST(SchemeLink, OfflinePageRetriesTheLinkedPage) {
    FirstRun run = StartFirst(Quoted(L"loomstead://open/boards/42"), "navigation-result success=0 status=12 count=1\n");
    ASSERT_TRUE(run.child);
    const Log log = run.WaitForNavigations(2, Duration{30000});
    const std::wstring linked = App("boards/42");
    EXPECT_EQ(Navigations(log), (std::vector<std::wstring>{linked, linked})) << run.child->StandardError();
    const auto pages = log.Calls("ICoreWebView2.NavigateToString");
    ASSERT_EQ(pages.size(), 1u) << run.child->StandardError();
    EXPECT_EQ(TextOf(*pages[0], "htmlContent"), Widen(edge::OfflinePage(Narrow(linked))));
    run.CloseAndExpectCodeZero();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstStart,
    ::testing::Values(FirstStartCase{"Link", Quoted(L"loomstead://open/boards/42?tab=notes#c3"),
                                     App("boards/42?tab=notes#c3"), OpeningLine(App("boards/42?tab=notes#c3"))},
                      FirstStartCase{"Traversal", Quoted(L"loomstead://open/%2e%2e/%2e%2e/"), kHome,
                                     "link refused (leaves the application): loomstead://open/%2e%2e/%2e%2e/"},
                      FirstStartCase{"OtherHost", Quoted(L"loomstead://evil.example/"), kHome,
                                     "link refused (not a loomstead://open link): loomstead://evil.example/"},
                      FirstStartCase{"TwoArguments", L"loomstead://open/a /x", kHome,
                                     "command line refused (2 arguments): loomstead://open/a /x"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- through the system's URL handling ----

// The registry entries the packages write for the scheme, pointing at `exe`:
// the per-machine package's, under HKLM\Software\Classes. (Wine 8's
// HKEY_CLASSES_ROOT, which the URL handling reads, does not take in
// HKCU\Software\Classes, where the per-user package writes the same entries:
// measured here, "wine start" then finds no handler.)
void RegisterScheme(const std::wstring& exe) {
    const std::wstring key = L"Software\\Classes\\loomstead";
    auto set = [](const std::wstring& k, const wchar_t* name, const std::wstring& value) {
        ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, k.c_str(), name, REG_SZ, value.c_str(),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS)
            << Narrow(k);
    };
    set(key, nullptr, L"URL:Loomstead");
    set(key, L"URL Protocol", L"");
    set(key + L"\\DefaultIcon", nullptr, L"\"" + exe + L"\",0");
    set(key + L"\\shell\\open\\command", nullptr, L"\"" + exe + L"\" \"%1\"");
}

TEST(SchemeLink, OpenedThroughTheShellStartsTheShellOnThatPage) {
    auto work = TempFolder::Create(kWorkRoot, L"links-shell");
    ASSERT_TRUE(work.ok()) << work.err->Text();
    const std::wstring app = *work.value / L"app";
    ASSERT_FALSE(MakeFolders(app));
    ASSERT_FALSE(CopyInto(kShell, app));
    ASSERT_FALSE(CopyInto(kRuntimeDouble, app));
    const std::wstring exe = JoinPath(app, L"loomstead.exe");
    ASSERT_TRUE(IsFile(exe));
    RegisterScheme(exe);

    // What the shell that the system starts inherits from this program.
    const std::wstring doubleLog = *work.value / L"runtime.log";
    const std::wstring appData = *work.value / L"appdata";
    ASSERT_FALSE(MakeFolders(appData));
    ::SetEnvironmentVariableW(L"LOCALAPPDATA", appData.c_str());
    ::SetEnvironmentVariableW(L"LOOMSTEAD_FAKE_LOG", doubleLog.c_str());

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = L"loomstead://open/boards/42?tab=notes#c3";
    info.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(::ShellExecuteExW(&info)) << ::GetLastError();

    const std::wstring linked = App("boards/42?tab=notes#c3");
    std::vector<std::wstring> navigations;
    for (auto end = std::chrono::steady_clock::now() + kWindowTimeout;
         navigations.empty() && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(kPoll);
        auto bytes = ReadBytes(doubleLog);
        auto log = bytes.ok() ? Log::Parse(bytes.value) : errors::Fail<Log>(errors::Error("no log yet"));
        if (log.ok()) navigations = Navigations(log.value);
    }
    EXPECT_EQ(navigations, std::vector<std::wstring>{linked});

    const HWND hwnd = ::FindWindowW(webview::kWindowClass, kTitle.c_str());
    ASSERT_NE(hwnd, nullptr);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    HANDLE process =
        info.hProcess != nullptr ? info.hProcess : ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
    ASSERT_NE(process, nullptr);
    EXPECT_FALSE(AskToClose(hwnd));
    EXPECT_EQ(::WaitForSingleObject(process, static_cast<DWORD>(kExitTimeout.count())), WAIT_OBJECT_0);
    DWORD code = 0xffffffff;
    ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    EXPECT_EQ(code, 0u);

    auto logFile =
        ReadBytes(JoinPath(JoinPath(JoinPath(appData, Widen(shell::MakerFolder)), kTitle), L"loomstead.log"));
    ASSERT_TRUE(logFile.ok()) << logFile.err->Text();
    EXPECT_NE(logFile.value.find(OpeningLine(linked)), std::string::npos) << logFile.value;
}

}  // namespace
}  // namespace e2e
