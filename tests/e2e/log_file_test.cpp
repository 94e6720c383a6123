// The built loomstead.exe under Wine with the WebView2 runtime double, when a
// page repeats refused requests with huge addresses to fill the user's disk
// or wipe the log: each address is logged capped, a page's lines of one kind
// are a few a minute and a count of the rest, and a run of one refusal
// becomes one line and a count, so that the log stays small and keeps the
// start of the run: the start line and the runtime's version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "internal/log/log.h"
#include "internal/log/logfile.h"
#include "internal/product/product.h"
#include "tests/e2e/shell_with_double.h"
#include "webview/webview.h"

namespace e2e {
namespace {

using doublelog::Log;

const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};

// Enough for the double to raise and the shell to refuse every request.
constexpr Duration kRequestsTimeout{240000};

// The same 200 KB address again and again, then different ones (each capped
// line some 380 bytes), each of which, logged, would take the log past its
// limit many times over.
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

// The number in a "N more lines like ..." line, or 0 for another line.
unsigned long long LeftOut(const std::string& message) {
    const std::string tail = " more lines like \"New window refused (user-initiated %d): %s\" left out";
    const std::size_t at = message.find(tail);
    if (at == std::string::npos || at + tail.size() != message.size()) {
        return 0;
    }
    return std::stoull(message.substr(0, at));
}

TEST(LogFile, APagesFloodOfRefusalsIsAFewLinesAndACountAfterTheStartOfTheRun) {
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
    ASSERT_TRUE(log.ok()) << log.err->Text();
    EXPECT_FALSE(ReadBytes(JoinPath(profile, Widen(logger::kOldLogFileName))).ok())
        << "moved aside: the page wrote a lot";
    EXPECT_LT(log.value.size(), 64u * 1024u) << log.value.size() << " bytes";
    // The run's start is still there, first.
    auto messages = run.LoggedMessages();
    ASSERT_TRUE(messages.ok()) << messages.err->Text();
    EXPECT_EQ(log.value.find("Loomstead "), 20u) << log.value.substr(0, 200);
    EXPECT_NE(log.value.find("WebView2 Runtime version"), std::string::npos);

    // The first refusal, capped; its repeats as one count line.
    const std::string first = "New window refused (user-initiated 1): data:text/html," + std::string(285, 'A') +
                              "... (199715 bytes left out)\r\n";
    EXPECT_NE(log.value.find(first), std::string::npos);
    EXPECT_EQ(log.value.find(first), log.value.rfind(first)) << "written once";

    // Every refusal is either a line or counted in one: standard error (which
    // has every line the file has, before runs are collapsed) adds up.
    long written = 0;
    unsigned long long counted = 0;
    for (const std::string& m : messages.value) {
        written += m.rfind("New window refused", 0) == 0 ? 1 : 0;
        counted += LeftOut(m);
    }
    EXPECT_GE(written, static_cast<long>(logger::kPageLinesPerPeriod));
    EXPECT_LT(written, static_cast<long>(requests) / 10) << "a few a minute";
    EXPECT_EQ(static_cast<unsigned long long>(written) + counted, requests);
}

}  // namespace
}  // namespace e2e
