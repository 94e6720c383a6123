// The built loomstead.exe under Wine with the runtime double, on what a
// navigation changes: completions are paired with their starts by navigation
// id; the page call bridge is in place before the first page is asked for;
// a reply for a page that has navigated since is not run in the next one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "internal/product/product.h"
#include "pkg/edge/chromium.h"
#include "tests/e2e/shell_with_double.h"
#include "webview/bridgetext.h"

namespace e2e {
namespace {

using doublelog::Record;

const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};

std::string App() { return shell::ProductAddress(); }
std::string Quoted(const std::string& utf8) { return ScenarioQuote(Widen(utf8)); }

// The shell's log messages of the run contain `line`.
bool Logged(const ShellWithDouble& run, const std::string& line) {
    auto messages = run.LoggedMessages();
    return messages.ok() && std::find(messages.value.begin(), messages.value.end(), line) != messages.value.end();
}

// ---- navigation ids ----

// The shell pairs completions with their starts: it listens to
// NavigationStarting and reads the id on both argument kinds.
TEST(NavigationIds, CompletionsArePairedWithTheirStartsById) {
    auto started = ShellWithDouble::Start(kPaths, "navigation-result success=0 status=13\nstep after=1500ms\nclose\n",
                                          L"strict-ids");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    // The navigation rule, the offline page, the close guard and the document
    // tracker each listen.
    EXPECT_EQ(log.value.Calls("ICoreWebView2.add_NavigationStarting").size(), 4u) << run.Report();
    EXPECT_FALSE(log.value.Calls("ICoreWebView2NavigationStartingEventArgs.get_NavigationId").empty()) << run.Report();
    EXPECT_FALSE(log.value.Calls("ICoreWebView2NavigationCompletedEventArgs.get_NavigationId").empty()) << run.Report();
    EXPECT_TRUE(log.value.Calls("ICoreWebView2.get_Source").empty())
        << "get_Source names the current document, not the navigation that completed" << run.Report();
}

// ---- the bridge before the first page ----

TEST(BridgeScript, TheFirstPageHasTheBridge) {
    auto started = ShellWithDouble::Start(kPaths, "scripts delay=400\nstep after=navigate\nstep after=800ms\nclose\n",
                                          L"strict-bridge");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    const Record* document = log.value.FirstWith("note", "document", "view", "0");
    ASSERT_NE(document, nullptr) << run.Report();
    EXPECT_EQ(document->In("scripts"), std::optional<std::string>("1")) << run.Report();
    EXPECT_EQ(document->In("added"), std::optional<std::string>("1"));
}

// A failure of the script's completion is logged and the page still comes.
TEST(BridgeScript, AFailedBridgeStillNavigates) {
    auto started = ShellWithDouble::Start(
        kPaths, "scripts delay=300 hr=E_FAIL\nstep after=navigate\nstep after=500ms\nclose\n", L"strict-bridge-fails");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    const Record* completion =
        log.value.First("return", "ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler.Invoke");
    const Record* navigate = log.value.First("call", "ICoreWebView2.Navigate");
    ASSERT_NE(completion, nullptr) << "the shell waits for the completion" << run.Report();
    ASSERT_NE(navigate, nullptr) << run.Report();
    EXPECT_GT(navigate->index, completion->index);
    char line[128];
    std::snprintf(line, sizeof line, edge::kDocumentScriptFailedFormat, 0x80004005u);
    EXPECT_TRUE(Logged(run, line)) << line << run.Report();
}

// ---- a reply never reaches the next document ----

// The documents the page's navigations committed: not the about:blank with
// which the close at the end asks the page first.
std::vector<const Record*> PageDocuments(const doublelog::Log& log) {
    std::vector<const Record*> found;
    for (const Record* r : log.All("note", "document")) {
        if (r->In("uri") != "\"about:blank\"") {
            found.push_back(r);
        }
    }
    return found;
}

std::string Reply(std::int64_t id) {
    const std::string n = std::to_string(id);
    return std::string(webview::kReplyOpen) + n + std::string(webview::kReplyResolve) +
           std::string(webview::kNoValueJson) + std::string(webview::kReplyClear) + n +
           std::string(webview::kReplyClose);
}

TEST(RepliesAcrossNavigations, AReplyForAPageThatNavigatedIsDropped) {
    const std::string call = Quoted(R"({"id":1,"method":"greet","params":[]})");
    // The first document posts call 1 and navigates at once (its document
    // commits 400 ms later); the second posts its own call 1.
    auto started = ShellWithDouble::Start(
        kPaths,
        "step after=navigate\nstep after=300ms\npage-navigation uri=" + Quoted(App() + "next") +
            " delay=400\npost text=" + call + "\nstep after=1000ms\npost text=" + call + "\nstep after=800ms\nclose\n",
        L"strict-reply");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    const auto documents = PageDocuments(log.value);
    ASSERT_EQ(documents.size(), 2u) << run.Report();
    const std::string second = documents[1]->In("id").value_or("?");
    std::vector<const Record*> replies;
    for (const Record* r : log.value.Calls("ICoreWebView2.ExecuteScript")) {
        const auto text = doublelog::DecodeText(r->In("javaScript").value_or(""));
        if (text.ok() && Narrow(text.value) == Reply(1)) replies.push_back(r);
    }
    ASSERT_EQ(replies.size(), 1u) << "only the second document's call is answered" << run.Report();
    EXPECT_EQ(replies[0]->Out("document"), second);
    EXPECT_GT(replies[0]->index, documents[1]->index);
    char line[128];
    std::snprintf(line, sizeof line, webview::kReplyDroppedFormat, "1");
    EXPECT_TRUE(Logged(run, line)) << line << run.Report();
}

// A call of the page that stays is answered as ever, with navigations of
// the page before it.
TEST(RepliesAcrossNavigations, AReplyForThePageThatStaysIsRun) {
    const std::string call = Quoted(R"({"id":1,"method":"greet","params":[]})");
    auto started = ShellWithDouble::Start(kPaths,
                                          "step after=navigate\nstep after=300ms\npage-navigation uri=" +
                                              Quoted(App() + "next") + "\nstep after=500ms\npost text=" + call +
                                              "\nstep after=500ms\nclose\n",
                                          L"strict-reply-stays");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok());
    const auto documents = PageDocuments(log.value);
    ASSERT_EQ(documents.size(), 2u) << run.Report();
    std::vector<const Record*> replies;
    for (const Record* r : log.value.Calls("ICoreWebView2.ExecuteScript")) {
        const auto text = doublelog::DecodeText(r->In("javaScript").value_or(""));
        if (text.ok() && Narrow(text.value) == Reply(1)) replies.push_back(r);
    }
    ASSERT_EQ(replies.size(), 1u) << run.Report();
    EXPECT_EQ(replies[0]->Out("document"), documents[1]->In("id")) << run.Report();
}

}  // namespace
}  // namespace e2e
