// The line that names the WebView2 Runtime's version once the environment
// exists, from get_BrowserVersionString of the runtime double; a version that
// cannot be read is logged and the run goes on as ever.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/shell_with_double.h"

namespace e2e {
namespace {

const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};

// A run that navigates ends when the runtime closes the window.
constexpr char kCloseAfterNavigate[] = "step after=navigate\nclose\n";

struct VersionCase {
    const char* name;
    std::string scenario;
    std::string line;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class RuntimeVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(RuntimeVersion, IsLoggedOnceAndTheRunGoesOn) {
    const VersionCase& c = GetParam();
    auto started = ShellWithDouble::Start(kPaths, c.scenario + kCloseAfterNavigate, L"version");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 0u) << run.Report();

    auto messages = run.LoggedMessagesBeforeTheClose();
    ASSERT_TRUE(messages.ok()) << messages.err->Text() << run.Report();
    EXPECT_EQ(messages.value, std::vector<std::string>{c.line}) << run.Report();

    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok()) << log.err->Text() << run.Report();
    const auto asked = log.value.Calls("ICoreWebView2Environment.get_BrowserVersionString");
    ASSERT_EQ(asked.size(), 1u) << run.Report();
    // Asked once the first page is on its way: right after the first
    // Navigate, not on the way to it.
    const auto* navigate = log.value.First("call", "ICoreWebView2.Navigate");
    ASSERT_NE(navigate, nullptr) << run.Report();
    EXPECT_GT(asked[0]->index, navigate->index);
    // Of the environment the control came from.
    const auto* created = log.value.First("call", "ICoreWebView2Environment.CreateCoreWebView2Controller");
    ASSERT_NE(created, nullptr) << run.Report();
    EXPECT_EQ(asked[0]->In("this"), created->In("this"));
    EXPECT_EQ(PageNavigations(log.value).size(), 1u) << run.Report();
}

INSTANTIATE_TEST_SUITE_P(
    BrowserHost, RuntimeVersion,
    ::testing::Values(VersionCase{"Given", "browser-version text=\"120.0.2210.91\"\n",
                                  "WebView2 Runtime version 120.0.2210.91"},
                      VersionCase{"NotAscii", "browser-version text=\"121.0 b\\u00eata\"\n",
                                  "WebView2 Runtime version 121.0 b\xc3\xaata"},
                      VersionCase{"CannotBeRead", "fail ICoreWebView2Environment.get_BrowserVersionString hr=E_FAIL\n",
                                  "Cannot read the WebView2 Runtime version: 80004005"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
