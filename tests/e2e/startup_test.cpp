// The built loomstead.exe under Wine with the WebView2 runtime double beside
// it, as a user starts it day after day: every run's log lines also land in
// the profile folder's loomstead.log (same text as standard error, the first
// one naming the version), an oversized log is moved aside (at start, or
// before a line would take it past the limit), a log
// that cannot be opened changes nothing else, and a second start while the
// first runs brings the first window forward and ends at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "internal/log/logfile.h"
#include "internal/product/product.h"
#include "main/instance.h"
#include "main/startlog.h"
#include "tests/e2e/harness.h"
#include "webview/webview.h"

namespace e2e {
namespace {

const std::wstring kShell = FromBuildPath(LOOMSTEAD_E2E_EXE);
const std::wstring kRuntimeDouble = FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE);
const std::wstring kWorkRoot = FromBuildPath(LOOMSTEAD_E2E_WORK);
const std::wstring kTitle = Widen(shell::ProductName);

// The double writes its log here when the variable names a file; a run that
// never asks for a browser environment leaves no file behind.
constexpr wchar_t kDoubleLogVariable[] = L"LOOMSTEAD_FAKE_LOG";
constexpr Duration kPoll{50};
constexpr int kQuietRounds = 3;

// Standard error once the process has ended and the harness's reader has
// stopped adding to it (a read begun just before the end can still arrive).
std::string SettledStandardError(Child& child) {
    std::string seen = child.StandardError();
    for (int quiet = 0; quiet < kQuietRounds;) {
        std::this_thread::sleep_for(kPoll);
        std::string now = child.StandardError();
        quiet = now == seen ? quiet + 1 : 0;
        seen = std::move(now);
    }
    return seen;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        // Standard error's text mode, and the log file with it, ends lines with CR LF.
        const std::size_t cut = end > start && text[end - 1] == '\r' ? end - 1 : end;
        lines.push_back(text.substr(start, cut - start));
        start = end + 1;
    }
    return lines;
}

// "yyyy/mm/dd hh:mm:ss " is 20 characters.
std::string Message(const std::string& line) { return line.size() >= 20 ? line.substr(20) : std::string(); }

class StartupRun : public ::testing::Test {
protected:
    void SetUp() override {
        auto folder = TempFolder::Create(kWorkRoot, L"startup");
        ASSERT_TRUE(folder.ok()) << folder.err->Text();
        work_ = std::move(folder.value);
        appData_ = *work_ / L"appdata";
        profile_ = JoinPath(JoinPath(appData_, Widen(shell::MakerFolder)), kTitle);
        logFile_ = JoinPath(profile_, Widen(logger::kLogFileName));
        oldLogFile_ = JoinPath(profile_, Widen(logger::kOldLogFileName));
        ASSERT_FALSE(MakeFolders(appData_));
    }

    // Starts a copy of the shell in app-<n>\ with the double beside it; the
    // double logs to double-<n>.log.
    // A start of a fresh copy of the shell, or, given one that runs, of that
    // very copy (a second start of the same installed program).
    std::unique_ptr<Child> Start(const std::wstring& runningCopy = L"") {
        ++runs_;
        LaunchSpec spec;
        spec.program = runningCopy.empty() ? kShell : runningCopy;
        spec.inPlace = !runningCopy.empty();
        spec.folder = *work_ / (L"app-" + std::to_wstring(runs_));
        spec.besideFiles.push_back(kRuntimeDouble);
        spec.environment.Set(L"LOCALAPPDATA", appData_).Set(kDoubleLogVariable, DoubleLog(runs_));
        auto child = Child::Launch(spec);
        EXPECT_TRUE(child.ok()) << child.err->Text();
        return child.ok() ? std::move(child.value) : nullptr;
    }

    std::wstring DoubleLog(int run) const { return *work_ / (L"double-" + std::to_wstring(run) + L".log"); }

    // Whether the double's log of run `run` shows the controller's
    // completion handled: the control is up.
    bool ControlUp(int run) const { return ControlUpIn(DoubleLog(run)); }
    static bool ControlUpIn(const std::wstring& doubleLog) {
        auto bytes = ReadBytes(doubleLog);
        return bytes.ok() &&
               bytes.value.find("return ICoreWebView2CreateCoreWebView2ControllerCompletedHandler.Invoke") !=
                   std::string::npos;
    }

    // One whole run: the window comes up, the control in it, the user closes
    // it, exit code 0. Returns what the run wrote to standard error. (A close
    // while the control is still starting is a run of its own kind: the
    // runtime then completes the creation with E_ABORT.)
    std::string RunAndClose() {
        auto child = Start();
        if (!child) return {};
        auto hwnd = child->WaitForWindow(webview::kWindowClass, kTitle);
        EXPECT_TRUE(hwnd.ok()) << hwnd.err->Text() << "\n" << child->StandardError();
        if (!hwnd.ok()) return {};
        for (auto end = std::chrono::steady_clock::now() + kWindowTimeout;
             !ControlUp(runs_) && std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(kPoll);
        }
        EXPECT_TRUE(ControlUp(runs_)) << child->StandardError();
        EXPECT_FALSE(AskToClose(hwnd.value));
        auto code = child->WaitForExit();
        EXPECT_TRUE(code.ok()) << code.err->Text();
        if (code.ok()) {
            EXPECT_EQ(code.value, 0u) << child->StandardError();
        }
        return SettledStandardError(*child);
    }

    std::string Read(const std::wstring& path) {
        auto bytes = ReadBytes(path);
        EXPECT_TRUE(bytes.ok()) << Narrow(path) << ": " << (bytes.ok() ? "" : bytes.err->Text());
        return bytes.ok() ? bytes.value : std::string();
    }

    std::unique_ptr<TempFolder> work_;
    std::wstring appData_, profile_, logFile_, oldLogFile_;
    int runs_ = 0;
};

// The first line of a run names the product, the version resource's version
// and the Windows build.
void ExpectVersionLine(const std::string& line) {
    const std::string message = Message(line);
    const std::string lead = std::string(shell::ProductName) + " 1.0.0.";
    EXPECT_EQ(message.rfind(lead, 0), 0u) << line;
    EXPECT_NE(message.find(" on Windows "), std::string::npos) << line;
    EXPECT_NE(message.find(" build "), std::string::npos) << line;
}

// Two runs on a fresh profile: the first run's version line is logged before
// the profile folder exists and still reaches the file; the file is then
// exactly both runs' standard error, one after the other.
TEST_F(StartupRun, LogFileHoldsStandardErrorsLinesAcrossTwoRuns) {
    ASSERT_FALSE(IsFolder(profile_));
    const std::string first = RunAndClose();
    const std::string second = RunAndClose();
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(Read(logFile_), first + second);
    EXPECT_FALSE(IsFile(oldLogFile_));
    for (const std::string* run : {&first, &second}) {
        const auto lines = Lines(*run);
        ASSERT_FALSE(lines.empty());
        ExpectVersionLine(lines.front());
    }
}

// Others can read the log while the shell runs, and it is written as lines
// are logged, not at the end.
TEST_F(StartupRun, LogFileCanBeReadWhileTheShellRuns) {
    auto child = Start();
    ASSERT_TRUE(child);
    auto hwnd = child->WaitForWindow(webview::kWindowClass, kTitle);
    ASSERT_TRUE(hwnd.ok()) << hwnd.err->Text();
    const std::string whileRunning = Read(logFile_);
    const auto lines = Lines(whileRunning);
    ASSERT_FALSE(lines.empty());
    ExpectVersionLine(lines.front());
    EXPECT_FALSE(AskToClose(hwnd.value));
    EXPECT_TRUE(child->WaitForExit().ok());
    // Standard error is compared once the shell has ended: until then its pipe
    // may still hold lines that the file already has.
    EXPECT_EQ(child->StandardError().rfind(whileRunning, 0), 0u) << "the file starts with standard error's text";
}

struct Rotation {
    const char* name;
    std::size_t size;  // of the log left by earlier runs
    bool rotated;
};
const Rotation kRotations[] = {
    // A run writes a few hundred bytes: the file stays below the limit.
    {"BelowTheLimitStays", static_cast<std::size_t>(logger::kMaxLogBytes) - 64 * 1024, false},
    // Left by start-up, but its first line would take it past the limit, so
    // the running rule moves it aside before that line.
    {"AtTheLimitIsMovedAsideBeforeTheRunsFirstLine", static_cast<std::size_t>(logger::kMaxLogBytes), true},
    {"OverTheLimitIsMovedAside", static_cast<std::size_t>(logger::kMaxLogBytes) + 1, true},
};

class LogRotation : public StartupRun, public ::testing::WithParamInterface<Rotation> {};

// An older loomstead.log.1 is replaced by the oversized log; a log the run
// does not take past the limit is appended to and the older one stays.
TEST_P(LogRotation, OversizedLogIsMovedAsideAtStart) {
    ASSERT_FALSE(MakeFolders(profile_));
    std::string earlier;
    while (earlier.size() < GetParam().size) earlier += "2026/01/02 03:04:05 an earlier run's line\n";
    earlier.resize(GetParam().size - 1);
    earlier += '\n';
    const std::string older = "2026/01/01 00:00:00 the oldest run\n";
    ASSERT_FALSE(WriteBytes(logFile_, earlier));
    ASSERT_FALSE(WriteBytes(oldLogFile_, older));

    const std::string err = RunAndClose();
    ASSERT_FALSE(err.empty());
    if (GetParam().rotated) {
        EXPECT_TRUE(Read(oldLogFile_) == earlier) << "loomstead.log.1 holds the old log";
        EXPECT_EQ(Read(logFile_), err);
    } else {
        EXPECT_EQ(Read(oldLogFile_), older);
        EXPECT_TRUE(Read(logFile_) == earlier + err) << "the run's lines are appended to the old log";
    }
}

INSTANTIATE_TEST_SUITE_P(Startup, LogRotation, ::testing::ValuesIn(kRotations),
                         [](const ::testing::TestParamInfo<Rotation>& info) { return std::string(info.param.name); });

// A folder where the log file belongs: the shell says so on standard error
// and otherwise starts and ends as always.
TEST_F(StartupRun, LogThatCannotBeOpenedNeverStopsTheShell) {
    ASSERT_FALSE(MakeFolders(logFile_));
    const std::string err = RunAndClose();
    const auto lines = Lines(err);
    ASSERT_GE(lines.size(), 2u) << err;
    ExpectVersionLine(lines[0]);
    const std::string expectedLead = std::string("log file ") + Narrow(logFile_) + " cannot be opened: ";
    EXPECT_EQ(Message(lines[1]).rfind(expectedLead, 0), 0u) << err;
    EXPECT_TRUE(IsFolder(logFile_));
}

// Every line also goes to the debugger, with the same text: a debugger that
// starts the shell receives the log file's lines, in order, as its
// debug-output events. The debugger's loop runs on the thread that started
// the process, as Windows requires; this thread closes the window.
TEST_F(StartupRun, EveryLineAlsoGoesToTheDebugger) {
    const std::wstring app = *work_ / L"debugged";
    ASSERT_FALSE(MakeFolders(app));
    ASSERT_FALSE(CopyInto(kShell, app));
    ASSERT_FALSE(CopyInto(kRuntimeDouble, app));
    const std::wstring program = JoinPath(app, L"loomstead.exe");
    Environment env = Environment::Inherited();
    const std::wstring doubleLog = *work_ / L"double-debugged.log";
    env.Set(L"LOCALAPPDATA", appData_).Set(kDoubleLogVariable, doubleLog);
    const std::wstring block = env.Block();

    std::string debugText;
    DWORD exitCode = 0xffffffff;
    bool started = false;
    std::thread debugger([&] {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::wstring commandLine = L"\"" + program + L"\"";
        if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                              DEBUG_ONLY_THIS_PROCESS | CREATE_UNICODE_ENVIRONMENT, const_cast<wchar_t*>(block.c_str()),
                              app.c_str(), &si, &pi)) {
            return;
        }
        started = true;
        for (bool running = true; running;) {
            DEBUG_EVENT event{};
            if (!::WaitForDebugEvent(&event, 60000)) break;
            DWORD status = DBG_CONTINUE;
            switch (event.dwDebugEventCode) {
            case OUTPUT_DEBUG_STRING_EVENT: {
                const auto& info = event.u.DebugString;
                const std::size_t unit = info.fUnicode ? 2 : 1;
                std::string bytes(std::size_t{info.nDebugStringLength} * unit, '\0');
                SIZE_T got = 0;
                ::ReadProcessMemory(pi.hProcess, info.lpDebugStringData, bytes.data(), bytes.size(), &got);
                bytes.resize(got);
                if (info.fUnicode) {
                    std::wstring wide(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
                    bytes = Narrow(wide);
                }
                while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
                debugText += bytes;
                break;
            }
            case EXCEPTION_DEBUG_EVENT:
                // The loader's first breakpoint is the debugger's to pass; everything else is the program's.
                status = event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT
                             ? DBG_CONTINUE
                             : DBG_EXCEPTION_NOT_HANDLED;
                break;
            case CREATE_PROCESS_DEBUG_EVENT: ::CloseHandle(event.u.CreateProcessInfo.hFile); break;
            case LOAD_DLL_DEBUG_EVENT: ::CloseHandle(event.u.LoadDll.hFile); break;
            case EXIT_PROCESS_DEBUG_EVENT:
                exitCode = event.u.ExitProcess.dwExitCode;
                running = false;
                break;
            default: break;
            }
            ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        }
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    });

    HWND hwnd = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + kWindowTimeout;
    while (hwnd == nullptr && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPoll);
        hwnd = ::FindWindowW(webview::kWindowClass, kTitle.c_str());
    }
    EXPECT_NE(hwnd, nullptr) << "the debugged shell shows no window";
    // Closed once the control is up, as in RunAndClose.
    while (hwnd != nullptr && !ControlUpIn(doubleLog) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPoll);
    }
    if (hwnd != nullptr) {
        EXPECT_FALSE(AskToClose(hwnd));
    }
    debugger.join();
    ASSERT_TRUE(started) << "cannot start the shell under the debugger";
    EXPECT_EQ(exitCode, 0u);

    std::string fileText = Read(logFile_);
    std::erase(fileText, '\r');
    ASSERT_FALSE(fileText.empty());
    EXPECT_EQ(debugText, fileText);
}

// A second start while the first one's window is minimised: the window comes
// back and to the front, and the second process ends with exit code 0 without
// asking for a browser environment. Once the first has ended, a start is a
// normal start again.
TEST_F(StartupRun, SecondStartBringsTheMinimisedFirstWindowForward) {
    auto first = Start();
    ASSERT_TRUE(first);
    auto hwnd = first->WaitForWindow(webview::kWindowClass, kTitle);
    ASSERT_TRUE(hwnd.ok()) << hwnd.err->Text();
    ::ShowWindow(hwnd.value, SW_MINIMIZE);
    ASSERT_TRUE(::IsIconic(hwnd.value));

    // The same program: a window of another executable is not Loomstead's.
    auto second = Start(first->ProgramPath());
    ASSERT_TRUE(second);
    auto code = second->WaitForExit();
    ASSERT_TRUE(code.ok()) << code.err->Text() << "\n" << second->StandardError();
    EXPECT_EQ(code.value, 0u);
    const std::string secondErr = SettledStandardError(*second);
    const auto lines = Lines(secondErr);
    ASSERT_EQ(lines.size(), 2u) << secondErr;
    ExpectVersionLine(lines[0]);
    char expected[128];
    std::snprintf(expected, sizeof expected, shell::kAlreadyRunningFormat, std::string(shell::ProductName).c_str());
    EXPECT_EQ(Message(lines[1]), expected);
    EXPECT_FALSE(IsFile(DoubleLog(2))) << "the second start asked for a browser environment";

    EXPECT_FALSE(::IsIconic(hwnd.value)) << "the first window is restored";
    EXPECT_TRUE(::IsWindowVisible(hwnd.value));
    EXPECT_EQ(::GetForegroundWindow(), hwnd.value);
    EXPECT_TRUE(first->Running());

    EXPECT_FALSE(AskToClose(hwnd.value));
    auto firstCode = first->WaitForExit();
    ASSERT_TRUE(firstCode.ok()) << firstCode.err->Text();
    EXPECT_EQ(firstCode.value, 0u);

    EXPECT_FALSE(RunAndClose().empty());
    EXPECT_TRUE(IsFile(DoubleLog(3))) << "a start after the first has ended makes its browser environment";
}

}  // namespace
}  // namespace e2e
