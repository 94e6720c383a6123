// The harness checked against a probe program whose behaviour is known, so
// that the end-to-end tests of the shell can rely on what it reports: the
// environment and current folder a child gets, its standard error, and the
// result each way of ending a message box produces.
#include <gtest/gtest.h>

#include <functional>

#include "tests/e2e/harness.h"
#include "tests/e2e/probe.h"

namespace e2e {
namespace {

const std::wstring kProbe = FromBuildPath(LOOMSTEAD_E2E_PROBE);
const std::wstring kBoxHook = FromBuildPath(LOOMSTEAD_E2E_BOXHOOK);
const std::wstring kWorkRoot = FromBuildPath(LOOMSTEAD_E2E_WORK);

class ProbeRun : public ::testing::Test {
protected:
    void SetUp() override {
        auto folder = TempFolder::Create(kWorkRoot, L"probe");
        ASSERT_TRUE(folder.ok()) << folder.err->Text();
        work_ = std::move(folder.value);
    }

    std::unique_ptr<Child> Start(LaunchSpec launch) {
        launch.program = kProbe;
        launch.folder = *work_ / L"app";
        auto child = Child::Launch(launch);
        EXPECT_TRUE(child.ok()) << child.err->Text();
        return std::move(child.value);
    }

    std::unique_ptr<TempFolder> work_;
};

struct BoxEnding {
    const char* name;
    std::function<errors::Status(HWND)> end;
    DWORD result;  // what MessageBoxW returned, seen as the probe's exit code
};

void PrintTo(const BoxEnding& b, std::ostream* os) { *os << b.name; }

class BoxEndingTest : public ProbeRun, public ::testing::WithParamInterface<BoxEnding> {};

TEST_P(BoxEndingTest, GivesTheResult) {
    LaunchSpec launch;
    launch.arguments = kProbeBox;
    auto child = Start(launch);
    ASSERT_NE(child, nullptr);

    auto box = child->WaitForWindow(L"#32770", kProbeCaption);
    ASSERT_TRUE(box.ok()) << box.err->Text();
    auto ended = GetParam().end(box.value);
    ASSERT_FALSE(ended) << ended->Text();

    auto code = child->WaitForExit();
    ASSERT_TRUE(code.ok()) << code.err->Text();
    EXPECT_EQ(code.value, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Box, BoxEndingTest,
                         ::testing::Values(BoxEnding{"Yes", [](HWND b) { return PressButton(b, IDYES); }, IDYES},
                                           BoxEnding{"No", [](HWND b) { return PressButton(b, IDNO); }, IDNO},
                                           // Wine lets a Yes/No box be closed and reports it as Cancel.
                                           BoxEnding{"Closed", [](HWND b) { return AskToClose(b); }, IDCANCEL},
                                           // No button gives 0; only ending the dialog from its own thread does.
                                           BoxEnding{"EndedWithZero",
                                                     [](HWND b) { return EndDialogWith(b, 0, kBoxHook); }, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct EnvironmentCase {
    const char* name;
    std::function<void(Environment&, const TempFolder&)> change;
    std::function<std::wstring(const TempFolder&)> expected;  // LOCALAPPDATA as the child reads it
};

void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }

class EnvironmentTest : public ProbeRun, public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(EnvironmentTest, ReachesTheChildWithItsFolderAndStandardError) {
    LaunchSpec launch;
    launch.arguments = kProbeReport;
    GetParam().change(launch.environment, *work_);
    launch.currentFolder = *work_ / L"cwd";
    ASSERT_FALSE(MakeFolders(launch.currentFolder));
    auto child = Start(launch);
    ASSERT_NE(child, nullptr);

    auto code = child->WaitForExit();
    ASSERT_TRUE(code.ok()) << code.err->Text();
    EXPECT_EQ(code.value, 0u);
    EXPECT_EQ(child->StandardError(),
              Narrow(L"LOCALAPPDATA=" + GetParam().expected(*work_) + L"\ncwd=" + launch.currentFolder + L"\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Environment, EnvironmentTest,
    ::testing::Values(EnvironmentCase{"Set",
                                      [](Environment& e, const TempFolder& t) {
                                          e.Set(L"LOCALAPPDATA", t / L"Zo\u00eb \u65e5\u672c \U0001F600");
                                      },
                                      [](const TempFolder& t) { return t / L"Zo\u00eb \u65e5\u672c \U0001F600"; }},
                      EnvironmentCase{"Unset", [](Environment& e, const TempFolder&) { e.Unset(L"localappdata"); },
                                      [](const TempFolder&) { return std::wstring(kProbeUnset); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
