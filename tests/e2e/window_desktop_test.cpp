// The built loomstead.exe inside a Wine virtual desktop (explorer /desktop),
// named "shell" (Wine then shows its task bar), where Wine draws the frames
// itself and input reaches the title bar: the
// runtime double presses the mouse button on the caption through the system's
// input queue (SendInput), drags and releases it. The window moves, the focus
// stays on the window while the button is down and goes back into the
// control when the drag ends. The desktop's task bar makes a work area
// smaller than the screen, and the window opens inside it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/e2e/window_runs.h"

namespace e2e {
namespace {

using doublelog::Log;
using doublelog::Record;

const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};

// One run of the shell inside a virtual desktop, until the desktop ends with it.
errors::Result<Log> RunInDesktop(const std::string& scenario) {
    auto folder = TempFolder::Create(kPaths.workRoot, L"desktop");
    if (!folder.ok()) return errors::Fail<Log>(*folder.err);
    const TempFolder& work = *folder.value;
    const std::wstring app = work / L"app";
    const std::wstring profile = work / L"appdata";
    const std::wstring scenarioPath = work / L"scenario.txt";
    const std::wstring logPath = work / L"runtime.log";
    for (const auto& err : {MakeFolders(app), MakeFolders(profile), CopyInto(kPaths.shell, app),
                            CopyInto(kPaths.runtimeDouble, app), WriteBytes(scenarioPath, scenario)}) {
        if (err) return errors::Fail<Log>(*err);
    }
    std::wstring environment = Environment::Inherited()
                                   .Set(L"LOCALAPPDATA", profile)
                                   .Set(L"LOOMSTEAD_FAKE_SCENARIO", scenarioPath)
                                   .Set(L"LOOMSTEAD_FAKE_LOG", logPath)
                                   .Block();
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring explorer = JoinPath(system, L"explorer.exe");
    std::wstring commandLine = L"explorer.exe /desktop=shell,1920x1080 \"" + JoinPath(app, L"loomstead.exe") + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(explorer.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                          environment.data(), app.c_str(), &si, &pi)) {
        return errors::Fail<Log>(errors::Error("cannot start the virtual desktop", ::GetLastError()));
    }
    ::CloseHandle(pi.hThread);
    // The desktop ends once the shell, its only program, has ended.
    const DWORD waited = ::WaitForSingleObject(pi.hProcess, 90000);
    if (waited != WAIT_OBJECT_0) ::TerminateProcess(pi.hProcess, 1);
    ::CloseHandle(pi.hProcess);
    auto bytes = ReadBytes(logPath);
    if (!bytes.ok()) return errors::Fail<Log>(*bytes.err);
    auto log = Log::Parse(bytes.value);
    if (waited != WAIT_OBJECT_0 && log.ok()) {
        return errors::Fail<Log>(errors::Error("the desktop did not end; the log so far:\n" + bytes.value));
    }
    return log;
}

TEST(CaptionDrag, MovesTheWindowKeepsTheFocusOnItWhileTheButtonIsDownThenGivesItToThePage) {
    window::ForgetPlacement();
    const std::string scenario =
        "step after=navigate\nwindow-report tag=start\npointer-down at=caption\n"
        "step after=300ms\nwindow-report tag=pressed\n"
        "step after=300ms\npointer-move dx=-120 dy=-60\n"
        "step after=300ms\npointer-up\n"
        "step after=500ms\nwindow-report tag=dragged\n" +
        std::string(window::kCloseAtTheEnd);

    auto log = RunInDesktop(scenario);
    ASSERT_TRUE(log.ok()) << log.err->Text();
    const auto start = window::ReportTagged(log.value, "start");
    const auto pressed = window::ReportTagged(log.value, "pressed");
    const auto dragged = window::ReportTagged(log.value, "dragged");
    const Record* up = log.value.First("note", "pointer-up");
    ASSERT_TRUE(start && pressed && dragged && up);

    // The desktop's task bar takes the bottom of the screen; the window opens above it.
    EXPECT_LT(start->work.bottom, 1080);
    EXPECT_TRUE(window::Inside(start->rect, start->work)) << window::Show(start->rect);

    EXPECT_EQ(pressed->focus, "shell");  // the window holds the focus: the drag works
    EXPECT_EQ(dragged->rect.left, start->rect.left - 120);
    EXPECT_EQ(dragged->rect.top, start->rect.top - 60);

    std::size_t movesAfterRelease = 0;
    for (const Record* r : log.value.Calls("ICoreWebView2Controller.MoveFocus")) {
        if (r->index > up->index && r->index < dragged->index) ++movesAfterRelease;
    }
    EXPECT_EQ(movesAfterRelease, 1u);
    EXPECT_EQ(dragged->focus, "host");
}

}  // namespace
}  // namespace e2e
