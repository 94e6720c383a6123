// A start of the built loomstead.exe while another program of the user holds
// its instance lock: the start brings no window forward that is not
// Loomstead's (of another executable, whatever its class and title), and,
// finding none of its own, tells the user in a box that Loomstead is already
// running and what to do, instead of ending without a word.
#include <gtest/gtest.h>

#include <string>

#include "internal/product/product.h"
#include "main/instance.h"
#include "tests/e2e/shell_with_double.h"
#include "webview/webview.h"

namespace e2e {
namespace {

const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};
const std::wstring kImpostor = FromBuildPath(LOOMSTEAD_E2E_IMPOSTOR);
const std::wstring kTitle = Widen(shell::ProductName);

bool LockHeld() {
    HANDLE h = ::OpenMutexW(SYNCHRONIZE, FALSE, shell::kInstanceMutexName);
    if (h == nullptr) {
        return false;
    }
    ::CloseHandle(h);
    return true;
}

std::unique_ptr<Child> StartImpostor(const std::wstring& folder, bool window) {
    LaunchSpec spec;
    spec.program = kImpostor;
    spec.folder = folder;
    spec.besideFiles = {};
    spec.arguments = window ? L"window" : L"none";
    auto child = Child::Launch(spec);
    if (!child.ok()) {
        ADD_FAILURE() << child.err->Text();
        return nullptr;
    }
    for (int i = 0; i < 100 && !LockHeld(); ++i) {
        ::Sleep(50);
    }
    return std::move(child.value);
}

class SecondStart : public ::testing::TestWithParam<bool> {};

TEST_P(SecondStart, BringsNoOtherProgramsWindowForwardAndTellsTheUser) {
    const bool impostorWindow = GetParam();
    auto folder = TempFolder::Create(FromBuildPath(LOOMSTEAD_E2E_WORK), L"impostor");
    ASSERT_TRUE(folder.ok()) << folder.err->Text();
    auto impostor = StartImpostor(folder.value->Path(), impostorWindow);
    ASSERT_TRUE(impostor);
    ASSERT_TRUE(LockHeld());
    HWND lookalike = nullptr;
    if (impostorWindow) {
        for (int i = 0; i < 100 && lookalike == nullptr; ++i) {
            lookalike = ::FindWindowW(webview::kWindowClass, kTitle.c_str());
            ::Sleep(50);
        }
        ASSERT_NE(lookalike, nullptr);
        ASSERT_TRUE(::IsIconic(lookalike));
    }

    auto started = ShellWithDouble::Start(kPaths, "", L"second");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto box = run.Process().WaitForWindow(kMessageBoxClass, kTitle);
    ASSERT_TRUE(box.ok()) << box.err->Text() << run.Report();
    EXPECT_EQ(MessageBoxText(box.value), Widen(shell::kAlreadyRunningBoxText));
    if (impostorWindow) {
        EXPECT_TRUE(::IsIconic(lookalike)) << "another program's window was restored";
    }
    ASSERT_FALSE(PressButton(box.value, IDOK).has_value());
    auto code = run.Process().WaitForExit();
    ASSERT_TRUE(code.ok()) << code.err->Text();
    EXPECT_EQ(code.value, 0u);
    if (impostorWindow) {
        EXPECT_TRUE(::IsIconic(lookalike)) << "another program's window was restored";
    }
    auto log = run.ReadLog();
    EXPECT_TRUE(!log.ok() || log.value.Calls("WebView2Loader.CreateCoreWebView2EnvironmentWithOptions").empty())
        << "the second start asked for a browser environment";
    impostor->Kill();
}

INSTANTIATE_TEST_SUITE_P(Impostors, SecondStart, ::testing::Values(false, true), [](const auto& info) {
    return info.param ? std::string("WithALookalikeWindow") : std::string("WithoutAWindow");
});

}  // namespace
}  // namespace e2e
