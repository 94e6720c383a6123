// The built loomstead.exe under Wine with the WebView2 runtime double, when a
// page repeats refused requests with huge addresses to fill the user's disk
// through the log: each address is logged capped, a run of one refusal
// becomes one line and a count, and the log is moved aside while the shell
// runs, so that loomstead.log and loomstead.log.1 stay under 2 MiB together
// with the first and the last refusal in them. Standard error, which reaches
// no disk, keeps every line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "internal/log/logfile.h"
#include "internal/product/product.h"
#include "tests/e2e/shell_with_double.h"
#include "webview/webview.h"

namespace e2e {
namespace {

using doublelog::Log;

const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};

constexpr std::uint64_t kTwoMiB = 2 * 1024 * 1024;
// Enough for the double to raise and the shell to refuse every request.
constexpr Duration kRequestsTimeout{240000};

// The same 200 KB address again and again, then different ones (each capped
// line some 380 bytes) until the log must be moved aside while running.
constexpr int kSameHugeRequests = 25;
constexpr int kDifferentRequests = 3200;

std::string NewWindow(const std::string& uri) { return "new-window uri=" + ScenarioQuote(Widen(uri)) + "\n"; }

const std::string kHuge = "data:text/html," + std::string(200000, 'A');

std::string Different(int n) {
    char number[16];
    std::snprintf(number, sizeof number, "%05d", n);
    return "data:text/html," + std::string(number) + std::string(400, 'B');
}

std::size_t Settled(const Log& log) { return log.All("note", "new-window-cancelled").size(); }

TEST(LogFile, StaysUnderTwoMiBWhateverAPageRepeatsWithTheFirstAndLastRefusalInIt) {
    std::string scenario = "step after=navigate\n";
    for (int i = 0; i < kSameHugeRequests; ++i) scenario += NewWindow(kHuge);
    for (int i = 0; i < kDifferentRequests; ++i) scenario += NewWindow(Different(i));
    const std::size_t requests = kSameHugeRequests + kDifferentRequests;

    auto started = ShellWithDouble::Start(kPaths, scenario, L"log");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto settled = run.WaitForLog([requests](const Log& l) { return Settled(l) >= requests; }, kRequestsTimeout);
    ASSERT_TRUE(settled.ok()) << settled.err->Text() << run.Report().substr(0, 4000);
    auto main = run.Process().WaitForWindow(webview::kWindowClass, std::nullopt);
    ASSERT_TRUE(main.ok()) << main.err->Text();
    ASSERT_FALSE(AskToClose(main.value).has_value());
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text();
    EXPECT_EQ(code.value, 0u);

    const std::wstring profile =
        JoinPath(JoinPath(run.ProfileBase(), Widen(shell::MakerFolder)), Widen(shell::ProductName));
    auto log = ReadBytes(JoinPath(profile, Widen(logger::kLogFileName)));
    auto old = ReadBytes(JoinPath(profile, Widen(logger::kOldLogFileName)));
    ASSERT_TRUE(log.ok()) << log.err->Text();
    ASSERT_TRUE(old.ok()) << "no loomstead.log.1: the log was not moved aside while the shell ran: " << old.err->Text()
                          << " (loomstead.log: " << log.value.size() << " bytes)";
    EXPECT_LT(log.value.size() + old.value.size(), kTwoMiB)
        << log.value.size() << " + " << old.value.size() << " bytes";
    EXPECT_LE(log.value.size(), logger::kMaxLogBytes);
    EXPECT_LE(old.value.size(), logger::kMaxLogBytes);

    const std::string both = old.value + log.value;
    // The first refusal, capped; the rest of its run as one count line.
    const std::string first = "New window refused (user-initiated 1): data:text/html," + std::string(285, 'A') +
                              "... (199715 bytes left out)\r\n";
    EXPECT_NE(both.find(first), std::string::npos);
    EXPECT_EQ(both.find(first), both.rfind(first)) << "written once";
    char repeated[64];
    std::snprintf(repeated, sizeof repeated, "last message repeated %d times\r\n", kSameHugeRequests - 1);
    EXPECT_NE(both.find(repeated), std::string::npos);
    // The last refusal, capped.
    const std::string last =
        "New window refused (user-initiated 1): " + Different(kDifferentRequests - 1).substr(0, 300) +
        "... (120 bytes left out)\r\n";
    EXPECT_NE(log.value.find(last), std::string::npos);

    // Standard error reaches no disk: it has every refusal.
    auto messages = run.LoggedMessages();
    ASSERT_TRUE(messages.ok()) << messages.err->Text();
    EXPECT_EQ(std::count_if(messages.value.begin(), messages.value.end(),
                            [](const std::string& m) { return m.rfind("New window refused", 0) == 0; }),
              static_cast<long>(requests));
}

}  // namespace
}  // namespace e2e
