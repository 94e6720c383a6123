// The offline page of the built loomstead.exe under the WebView2 runtime
// double, whose navigations complete with the statuses the scenario gives:
// a connectivity failure shows the shell's own page and retries the
// application on the schedule until it is back; certificate errors and the
// rest leave the runtime's page alone and retry nothing; a cancelled
// navigation is ignored. Every case is a run of its own: the build starts each
// one in a Wine prefix of its own (a shard of this program, see CMakeLists.txt),
// so that their real retry waits pass side by side rather than one after another.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/product/product.h"
#include "rules/offlinerule.h"
#include "tests/e2e/shell_with_double.h"
#include "webview/webview.h"

namespace e2e {
namespace {

using doublelog::Log;
using doublelog::Record;

const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};

// How late a retry may come after its due time: a Wine timer on a loaded machine.
constexpr std::uint64_t kLateness = 3000;
// The double's clock (GetTickCount64) and the shell's timer may differ by a tick.
constexpr std::uint64_t kTick = 50;

// One of the shell's navigations as the double noted it.
struct Navigation {
    std::uint64_t id = 0;
    bool isString = false;
    std::uint64_t at = 0;
    std::size_t index = 0;  // position in the log
};

// The completion of a navigation as the double noted it.
struct Completion {
    std::uint64_t id = 0;
    bool success = false;
    std::uint32_t status = 0;
    std::uint64_t at = 0;
    std::size_t index = 0;
};

std::uint64_t Number(const Record& r, const char* key) {
    const auto v = r.In(key);
    return v ? std::stoull(*v) : ~0ull;
}

std::vector<Navigation> NavigationsOf(const Log& log) {
    std::vector<Navigation> out;
    for (const Record* r : log.All("note", "navigation")) {
        out.push_back({Number(*r, "id"), r->In("kind") == "string", Number(*r, "at"), r->index});
    }
    return out;
}

std::vector<Completion> CompletionsOf(const Log& log) {
    std::vector<Completion> out;
    for (const Record* r : log.All("note", "navigation-completed")) {
        out.push_back({Number(*r, "id"), Number(*r, "success") == 1, static_cast<std::uint32_t>(Number(*r, "status")),
                       Number(*r, "at"), r->index});
    }
    return out;
}

// The completion of navigation `id` has been handled (its handler returned).
bool Handled(const Log& log, std::uint64_t id) {
    for (const Completion& c : CompletionsOf(log)) {
        if (c.id == id) {
            return log.First("return", "ICoreWebView2NavigationCompletedEventHandler.Invoke", c.index) != nullptr;
        }
    }
    return false;
}

std::wstring TextOf(const Record& r, const char* key) {
    const auto v = r.In(key);
    if (!v) {
        return L"(missing)";
    }
    auto text = doublelog::DecodeText(*v);
    return text.ok() ? text.value : L"(not a text)";
}

std::string Count(const std::vector<std::string>& lines, const std::string& line) {
    std::size_t n = 0;
    for (const std::string& l : lines) {
        n += l == line ? 1 : 0;
    }
    return std::to_string(n);
}

std::string FailureLine(std::uint32_t status) {
    char line[96];
    std::snprintf(line, sizeof line, edge::kNavigationFailedFormat, static_cast<unsigned>(status));
    return line;
}

std::string Scenario(std::uint32_t status, int failures = 1) {
    return "navigation-result success=0 status=" + std::to_string(status) + " count=" + std::to_string(failures) + "\n";
}

// Closes the shell's window as the user would and expects a normal end.
void CloseAndExpectCodeZero(ShellWithDouble& run) {
    auto code = run.CloseAsTheUserWould();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 0u) << run.Report();
}

// The shell's navigations alternate: the application, its own page, the
// application again, and so on; `count` of them, no more.
void ExpectAlternatingNavigations(const Log& log, std::size_t count, const std::string& report) {
    const std::vector<Navigation> navigations = NavigationsOf(log);
    ASSERT_EQ(navigations.size(), count) << report;
    for (std::size_t i = 0; i < navigations.size(); ++i) {
        EXPECT_EQ(navigations[i].isString, i % 2 == 1) << "navigation " << i << report;
    }
    const std::wstring app = Widen(shell::ProductAddress());
    for (const Record* r : log.Calls("ICoreWebView2.Navigate")) {
        EXPECT_EQ(TextOf(*r, "uri"), app) << report;
    }
    const std::wstring page = Widen(edge::OfflinePage(shell::ProductAddress()));
    const auto pages = log.Calls("ICoreWebView2.NavigateToString");
    EXPECT_EQ(pages.size(), count / 2) << report;
    for (const Record* r : pages) {
        EXPECT_EQ(TextOf(*r, "htmlContent"), page) << report;
        EXPECT_EQ(r->Out("hr"), "0x00000000") << report;
    }
}

// The web error statuses (COREWEBVIEW2_WEB_ERROR_STATUS) by what the shell
// does about them. Connectivity failures show the shell's page and retry;
// the others leave the runtime's page alone and retry nothing (14, a
// cancelled navigation, is not even logged).
const std::vector<std::uint32_t> kConnectivityStatuses = {6, 7, 10, 11, 12, 13};
const std::vector<std::uint32_t> kOtherStatuses = {1, 2, 3, 4, 5, 8, 15, 16, 14};

std::string StatusName(const ::testing::TestParamInfo<std::uint32_t>& info) {
    return "Status" + std::to_string(info.param);
}

class ConnectivityFailure : public ::testing::TestWithParam<std::uint32_t> {};
class OtherFailure : public ::testing::TestWithParam<std::uint32_t> {};

// Each connectivity status: the page shows at once, the application is
// retried 5 s later, and once it is back nothing retries any more (the next
// retry would have come 10 s after the last failure). CONNECTION_ABORTED (9)
// is no connectivity failure but a download or an overtaken navigation:
// download_test.cpp.
TEST_P(ConnectivityFailure, ShowsThePageAndRetriesUntilTheApplicationIsBack) {
    const std::uint32_t status = GetParam();
    auto started = ShellWithDouble::Start(kPaths, Scenario(status), L"offline");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto back = run.WaitForLog([](const Log& log) { return Handled(log, 3); }, Duration{60000});
    ASSERT_TRUE(back.ok()) << back.err->Text() << run.Report();
    std::this_thread::sleep_for(std::chrono::milliseconds(10000 + kLateness));

    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok()) << log.err->Text() << run.Report();
    ExpectAlternatingNavigations(log.value, 3, run.Report());
    const std::vector<Completion> completions = CompletionsOf(log.value);
    ASSERT_EQ(completions.size(), 3u) << run.Report();
    EXPECT_FALSE(completions[0].success);
    EXPECT_EQ(completions[0].status, status);
    EXPECT_TRUE(completions[1].success) << "the page's own load";
    EXPECT_TRUE(completions[2].success) << "the application is back";

    // The page is asked for while the failure is handled.
    const std::vector<Navigation> navigations = NavigationsOf(log.value);
    const Record* handled =
        log.value.First("return", "ICoreWebView2NavigationCompletedEventHandler.Invoke", completions[0].index);
    ASSERT_NE(handled, nullptr);
    EXPECT_GT(navigations[1].index, completions[0].index);
    EXPECT_LT(navigations[1].index, handled->index);

    const std::uint64_t wait = navigations[2].at - completions[0].at;
    EXPECT_GE(wait + kTick, 5000u) << run.Report();
    EXPECT_LE(wait, 5000u + kLateness) << run.Report();

    auto messages = run.LoggedMessages();
    ASSERT_TRUE(messages.ok()) << messages.err->Text();
    EXPECT_EQ(Count(messages.value, FailureLine(status)), "1") << run.Report();
    for (const Record& r : log.value.Records()) {
        EXPECT_NE(r.kind, "error") << r.name << run.Report();
    }
    CloseAndExpectCodeZero(run);
}

// Two failed tries in a row: the page shows after each, and the waits grow
// from 5 to 10 seconds.
TEST(OfflinePage, RetriesOnTheScheduleWhileTheApplicationStaysAway) {
    auto started = ShellWithDouble::Start(kPaths, Scenario(13, 2), L"offline");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto back = run.WaitForLog([](const Log& log) { return Handled(log, 5); }, Duration{60000});
    ASSERT_TRUE(back.ok()) << back.err->Text() << run.Report();
    const Log& log = back.value;

    ExpectAlternatingNavigations(log, 5, run.Report());
    const std::vector<Navigation> navigations = NavigationsOf(log);
    const std::vector<Completion> completions = CompletionsOf(log);
    ASSERT_EQ(completions.size(), 5u) << run.Report();
    const std::uint64_t expected[] = {5000, 10000};
    for (std::size_t k = 0; k < 2; ++k) {
        const Completion& failed = completions[2 * k];
        EXPECT_FALSE(failed.success);
        const std::uint64_t wait = navigations[2 * k + 2].at - failed.at;
        EXPECT_GE(wait + kTick, expected[k]) << "retry " << k << run.Report();
        EXPECT_LE(wait, expected[k] + kLateness) << "retry " << k << run.Report();
    }
    EXPECT_TRUE(completions[4].success);

    auto messages = run.LoggedMessages();
    ASSERT_TRUE(messages.ok()) << messages.err->Text();
    EXPECT_EQ(Count(messages.value, FailureLine(13)), "2") << run.Report();
    CloseAndExpectCodeZero(run);
}

// Once the application was back, a new failure starts the schedule afresh:
// its first retry comes after 5 s again, not after the 10 s that would have
// come next. The second failure is a navigation of the page itself (a link
// in the application, the connection gone), well after the application came
// back (at about 5 s).
TEST(OfflinePage, TheApplicationBackResetsTheSchedule) {
    auto started = ShellWithDouble::Start(kPaths,
                                          Scenario(12) + "step after=9000ms\npage-navigation uri=" +
                                              ScenarioQuote(Widen(shell::ProductAddress())) + " success=0 status=12\n",
                                          L"offline");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    // 1 fails, 2 the page, 3 succeeds, 4 the page's own fails, 5 the page, 6 the retry.
    auto back = run.WaitForLog([](const Log& log) { return Handled(log, 6); }, Duration{60000});
    ASSERT_TRUE(back.ok()) << back.err->Text() << run.Report();
    const Log& log = back.value;

    const std::vector<Navigation> navigations = NavigationsOf(log);
    const std::vector<Completion> completions = CompletionsOf(log);
    ASSERT_EQ(navigations.size(), 6u) << run.Report();
    ASSERT_GE(completions.size(), 4u) << run.Report();
    EXPECT_TRUE(completions[2].success) << "the application came back";
    const Record* raised = log.FirstWith("note", "navigation", "kind", "page");
    ASSERT_NE(raised, nullptr) << run.Report();
    EXPECT_GT(raised->index, completions[2].index) << "the second failure came after the application was back";
    EXPECT_EQ(completions[3].id, Number(*raised, "id"));
    EXPECT_FALSE(completions[3].success);
    // The page goes up at once on that failure, and the retry follows 5 s later.
    EXPECT_TRUE(navigations[4].isString) << run.Report();
    EXPECT_FALSE(navigations[5].isString) << run.Report();
    const std::uint64_t wait = navigations[5].at - navigations[4].at;
    EXPECT_GE(wait + kTick, 5000u) << run.Report();
    EXPECT_LE(wait, 5000u + kLateness) << run.Report();

    auto messages = run.LoggedMessages();
    ASSERT_TRUE(messages.ok()) << messages.err->Text();
    EXPECT_EQ(Count(messages.value, FailureLine(12)), "2") << run.Report();
    CloseAndExpectCodeZero(run);
}

// Certificate errors and the other failures keep the runtime's own page: no
// page of the shell's, no retry; they are logged. A cancelled navigation is
// not even logged.
TEST_P(OtherFailure, IsNeitherHiddenNorRetried) {
    const std::uint32_t status = GetParam();
    auto started = ShellWithDouble::Start(kPaths, Scenario(status), L"offline");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto handled = run.WaitForLog([](const Log& log) { return Handled(log, 1); });
    ASSERT_TRUE(handled.ok()) << handled.err->Text() << run.Report();
    // Past the time the first retry would have come.
    std::this_thread::sleep_for(std::chrono::milliseconds(5000 + kLateness));

    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok()) << log.err->Text() << run.Report();
    EXPECT_EQ(NavigationsOf(log.value).size(), 1u) << run.Report();
    EXPECT_TRUE(log.value.Calls("ICoreWebView2.NavigateToString").empty()) << run.Report();
    EXPECT_EQ(log.value.Calls("ICoreWebView2.Navigate").size(), 1u) << run.Report();

    auto messages = run.LoggedMessages();
    ASSERT_TRUE(messages.ok()) << messages.err->Text();
    const bool canceled = status == edge::kWebErrorOperationCanceled;
    EXPECT_EQ(Count(messages.value, FailureLine(status)), canceled ? "0" : "1") << run.Report();
    CloseAndExpectCodeZero(run);
}

INSTANTIATE_TEST_SUITE_P(OfflinePage, ConnectivityFailure, ::testing::ValuesIn(kConnectivityStatuses), StatusName);
INSTANTIATE_TEST_SUITE_P(OfflinePage, OtherFailure, ::testing::ValuesIn(kOtherStatuses), StatusName);

}  // namespace
}  // namespace e2e
