// The built loomstead.exe under Wine with the WebView2 runtime double: the
// page posts calls whose number is missing, null or 0 (and a numbered one
// between them), each in a step of its own, and each must be answered with
// the reply script for its number, before the next post reaches the shell.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/product/product.h"
#include "tests/e2e/shell_with_double.h"
#include "webview/bridgetext.h"
#include "webview/webview.h"

namespace e2e {
namespace {

using doublelog::Log;
using doublelog::Record;

const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};

struct CallCase {
    const char* name;
    std::wstring text;  // what the page posts
    std::int64_t answers;
};

// One post per step, so each reply can be told apart by where it falls.
const std::vector<CallCase> kCalls = {
    {"WithoutId", LR"({"method":"greet","params":[1]})", 0},
    {"Numbered", LR"({"id":3,"method":"greet","params":[]})", 3},
    {"IdNull", LR"({"id":null,"method":"greet","params":[]})", 0},
    {"IdZero", LR"({"id":0,"method":"greet","params":[]})", 0},
    {"LaterNullIdResetsTheNumber", LR"({"id":5,"method":"greet","id":null})", 0},
    {"TheLiteralNull", L"null", 0},
    // Numbered, and last: its reply shows that the run got through every step.
    {"LastNumbered", LR"({"id":99,"method":"greet"})", 99},
};

std::string ExpectedReply(std::int64_t id) {
    const std::string n = std::to_string(id);
    return std::string(webview::kReplyOpen) + n + std::string(webview::kReplyResolve) +
           std::string(webview::kNoValueJson) + std::string(webview::kReplyClear) + n +
           std::string(webview::kReplyClose);
}

std::string Scenario() {
    std::string s;
    for (std::size_t i = 0; i < kCalls.size(); ++i) {
        s += i == 0 ? "step after=navigate\n" : "step after=previous\n";
        s += "post text=" + ScenarioQuote(kCalls[i].text) + "\n";
    }
    return s;
}

struct Session {
    std::unique_ptr<ShellWithDouble> run;
    Log log;
    DWORD exitCode = 0;
    std::vector<std::string> messages;
    std::string failure;  // why the run could not be observed; empty when it could
    std::string report;
};

Session* session = nullptr;

void RunSession(Session& s) {
    auto started = ShellWithDouble::Start(kPaths, Scenario(), L"callid");
    if (!started.ok()) {
        s.failure = started.err->Text();
        return;
    }
    s.run = std::move(started.value);
    ShellWithDouble* const run = s.run.get();
    auto window = run->Process().WaitForWindow(webview::kWindowClass, Widen(shell::ProductName));
    if (!window.ok()) {
        s.failure = window.err->Text();
        return;
    }
    // The last step's reply has run once an ExecuteScript follows its end;
    // the last call is numbered, so that comes whatever happened to the others.
    const std::string lastStep = std::to_string(kCalls.size() - 1);
    auto done = run->WaitForLog([&](const Log& log) {
        const Record* end = log.FirstWith("note", "step-end", "index", lastStep);
        return end != nullptr && log.First("call", "ICoreWebView2.ExecuteScript", end->index) != nullptr;
    });
    if (!done.ok()) {
        s.failure = done.err->Text();
        return;
    }
    if (auto err = AskToClose(window.value)) {
        s.failure = err->Text();
        return;
    }
    auto code = run->WaitForExitWithoutPrompt();
    if (!code.ok()) {
        s.failure = code.err->Text();
        return;
    }
    s.exitCode = code.value;
    auto log = run->ReadLog();
    if (!log.ok()) {
        s.failure = log.err->Text();
        return;
    }
    s.log = std::move(log.value);
    auto messages = run->LoggedMessagesBeforeTheClose();
    if (!messages.ok()) {
        s.failure = messages.err->Text();
        return;
    }
    s.messages = std::move(messages.value);
}

class CallIdSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new Session();
        RunSession(*session);
        if (session->run) session->report = session->run->Report();
    }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }
    void SetUp() override { ASSERT_EQ(session->failure, "") << session->report; }
};

TEST_F(CallIdSession, AnswersEachCallWithTheReplyForItsNumberBeforeTheNextPost) {
    const Log& log = session->log;
    for (std::size_t i = 0; i < kCalls.size(); ++i) {
        SCOPED_TRACE(kCalls[i].name);
        const Record* end = log.FirstWith("note", "step-end", "index", std::to_string(i));
        ASSERT_NE(end, nullptr) << session->report;
        const Record* next = log.FirstWith("note", "step-begin", "index", std::to_string(i + 1));
        const std::size_t before = next ? next->index : log.Size();
        std::vector<std::string> replies;
        for (const Record* r : log.Between(end->index, before)) {
            if (r->Is("call", "ICoreWebView2.ExecuteScript")) {
                const auto script = doublelog::DecodeText(r->In("javaScript").value_or(""));
                replies.push_back(script.ok() ? Narrow(script.value) : "<undecodable>");
            }
        }
        EXPECT_EQ(replies, std::vector<std::string>{ExpectedReply(kCalls[i].answers)}) << session->report;
    }
    EXPECT_EQ(log.Calls("ICoreWebView2.ExecuteScript").size(), kCalls.size()) << session->report;
}

// Nothing but the runtime's version, which every start names: no call is
// taken for a malformed one.
TEST_F(CallIdSession, LogsNothingButTheRuntimeVersionAndEndsWithCodeZero) {
    EXPECT_EQ(session->messages, std::vector<std::string>{"WebView2 Runtime version 0.0.0.0 runtime double"})
        << session->report;
    EXPECT_EQ(session->exitCode, 0u);
}

}  // namespace
}  // namespace e2e
