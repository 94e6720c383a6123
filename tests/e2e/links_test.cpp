// The built loomstead.exe under Wine with the WebView2 runtime double, when a
// page sends addresses to the user's browser as an attacker would: whatever
// the address holds, the system's URL handler (Wine's rundll32
// url.dll,FileProtocolHandler, whose entry takes its command line in the ANSI
// code page, then winebrowser, then the recording xdg-open) gets it as
// exactly one argument, in its percent-encoded ASCII form; nothing opens
// without the user's action; and even with it, at most five pages leave in
// ten seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "internal/log/log.h"
#include "features/newwindow.h"
#include "tests/e2e/shell_with_double.h"
#include "webview/popup.h"
#include "webview/webview.h"

namespace e2e {
namespace {

using doublelog::Log;
using doublelog::Record;
using Invocation = UrlRecorder::Invocation;

const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};

// How long the opener is given to show a start that should not have happened.
constexpr Duration kQuietAfter{2000};

std::string NewWindow(const std::string& uri, const std::string& fields = "") {
    return "new-window uri=" + ScenarioQuote(Widen(uri)) + (fields.empty() ? "" : " " + fields) + "\n";
}

std::size_t Settled(const Log& log) {
    std::size_t n = 0;
    for (const Record& r : log.Records()) {
        if (r.kind == "note" &&
            (r.name == "new-window-opened" || r.name == "new-window-cancelled" || r.name == "runtime-popup")) {
            ++n;
        }
    }
    return n;
}

long Count(const std::vector<std::string>& messages, const std::string& lead) {
    return static_cast<long>(
        std::count_if(messages.begin(), messages.end(), [&](const std::string& m) { return m.rfind(lead, 0) == 0; }));
}

bool AnyPopup(DWORD pid) {
    struct Search {
        DWORD pid;
        bool found;
    } search{pid, false};
    ::EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(hwnd, &owner);
            if (owner == s->pid && ClassName(hwnd) == webview::kPopupWindowClass) {
                s->found = true;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// What one run showed: the opener's starts, the shell's log lines, the
// double's log, and whether a pop-up window appeared.
struct Outcome {
    std::vector<Invocation> opened;
    std::vector<std::string> messages;
    Log log;
    bool popup = false;
    std::string report;
};

// Runs `requests` (raised once the page is loaded), waits until `requests`
// are settled and `expectOpened` addresses have reached the opener, then
// for kQuietAfter more, and closes the window.
Outcome RunRequests(const std::vector<std::string>& requests, std::size_t expectOpened,
                    const std::vector<std::pair<std::wstring, std::wstring>>& variables = {}) {
    Outcome o;
    auto urls = UrlRecorder::Open();
    EXPECT_TRUE(urls.ok()) << (urls.ok() ? "" : urls.err->Text());
    if (!urls.ok()) return o;
    std::string scenario = "step after=navigate\n";
    for (const std::string& r : requests) scenario += r;
    auto started = ShellWithDouble::Start(kPaths, scenario, L"links", L"appdata", variables);
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.err->Text());
    if (!started.ok()) return o;
    ShellWithDouble& run = *started.value;
    const std::size_t n = requests.size();
    auto settled = run.WaitForLog([n](const Log& l) { return Settled(l) >= n; });
    EXPECT_TRUE(settled.ok()) << (settled.ok() ? "" : settled.err->Text()) << run.Report();
    for (auto end = std::chrono::steady_clock::now() + kUrlTimeout;
         urls.value.Invocations().size() < expectOpened && std::chrono::steady_clock::now() < end;) {
        ::Sleep(50);
    }
    ::Sleep(static_cast<DWORD>(kQuietAfter.count()));
    o.popup = AnyPopup(run.Process().ProcessId());
    auto main = run.Process().WaitForWindow(webview::kWindowClass, std::nullopt);
    EXPECT_TRUE(main.ok()) << run.Report();
    if (main.ok()) {
        EXPECT_FALSE(AskToClose(main.value).has_value());
        auto code = run.WaitForExitWithoutPrompt();
        EXPECT_TRUE(code.ok()) << (code.ok() ? "" : code.err->Text()) << run.Report();
    }
    o.opened = urls.value.Invocations();
    auto messages = run.LoggedMessages();
    EXPECT_TRUE(messages.ok());
    if (messages.ok()) o.messages = messages.value;
    auto log = run.ReadLog();
    if (log.ok()) o.log = log.value;
    o.report = run.Report();
    return o;
}

// ---- whatever the address holds, it arrives whole ---------------------------

struct HostileCase {
    const char* name;
    std::string address;                 // as the page gave it (UTF-8)
    std::optional<std::string> arrives;  // the one argument the opener gets; nothing: refused
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// "https://e.example/" and 2030 more characters: 2048, the limit. One é in
// it takes six bytes encoded instead of one character.
std::string LongAddressWithOneAccent() { return "https://e.example/\xc3\xa9" + std::string(2048 - 18 - 1, 'a'); }

std::vector<HostileCase> HostileCases() {
    return {
        // The best-fit mapping of the ANSI path turns these into a quote, blanks and a backslash.
        {"FullWidthQuoteAndIdeographicSpace",
         "https://evil.example/q\xef\xbc\x82\xe3\x80\x80--new-arg\xe3\x80\x80\xef\xbc\x82tail",
         "https://evil.example/q%EF%BC%82%E3%80%80--new-arg%E3%80%80%EF%BC%82tail"},
        {"FullWidthBackslash",
         "https://e.example/a\xef\xbc\xbc..\xef\xbc\xbc"
         "b",
         "https://e.example/a%EF%BC%BC..%EF%BC%BCb"},
        {"NoBreakAndEmSpaces",
         "https://e.example/a\xc2\xa0"
         "b\xe2\x80\x83"
         "c",
         "https://e.example/a%C2%A0b%E2%80%83c"},
        {"LineSeparator",
         "https://e.example/a\xe2\x80\xa8"
         "b",
         "https://e.example/a%E2%80%A8b"},
        {"RightToLeftOverride",
         "https://e.example/\xe2\x80\xae"
         "fdp.exe",
         "https://e.example/%E2%80%AEfdp.exe"},
        {"CjkText", "https://e.example/\xe6\x97\xa5\xe6\x9c\xac?q=\xe4\xb8\xad",
         "https://e.example/%E6%97%A5%E6%9C%AC?q=%E4%B8%AD"},
        // Text between two '%' could be read as an environment variable.
        {"EnvironmentVariable", "https://e.example/?u=%USERNAME%", "https://e.example/?u=%25USERNAME%25"},
        {"DoublePercent", "https://e.example/%%", "https://e.example/%25%25"},
        {"LonePercentAtTheEnd", "https://e.example/a%", "https://e.example/a%25"},
        // Refused, not cut: a cut address is another address.
        {"GrowsPastTheLimitOnceEncoded", LongAddressWithOneAccent(), std::nullopt},
    };
}

class HostileAddress : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileAddress, ArrivesAsExactlyOneArgumentInItsEncodedForm) {
    const HostileCase& c = GetParam();
    const Outcome o = RunRequests({NewWindow(c.address)}, c.arrives ? 1 : 0);
    EXPECT_FALSE(o.popup) << o.report;
    if (c.arrives) {
        EXPECT_EQ(o.opened, (std::vector<Invocation>{{1, *c.arrives}})) << o.report;
        EXPECT_EQ(Count(o.messages, "New window refused"), 0) << o.report;
    } else {
        EXPECT_TRUE(o.opened.empty()) << o.opened.front().text << o.report;
        EXPECT_EQ(Count(o.messages, "New window refused"), 1) << o.report;
    }
}

INSTANTIATE_TEST_SUITE_P(Addresses, HostileAddress, ::testing::ValuesIn(HostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A name between two escapes ("%DA" is one) cannot be encoded away: the
// handler, which expands "%NAME%", must find no such variable to put in.
struct VariableCase {
    const char* name;
    std::string address;
    std::wstring variable;
    std::string arrives;
};

void PrintTo(const VariableCase& c, std::ostream* os) { *os << c.name; }

class NamedVariable : public ::testing::TestWithParam<VariableCase> {};

TEST_P(NamedVariable, IsNotExpandedIntoTheAddress) {
    const VariableCase& c = GetParam();
    const Outcome o = RunRequests({NewWindow(c.address)}, 1, {{c.variable, L"secret-value"}});
    EXPECT_EQ(o.opened, (std::vector<Invocation>{{1, c.arrives}})) << o.report;
}

INSTANTIATE_TEST_SUITE_P(Addresses, NamedVariable,
                         ::testing::Values(VariableCase{"BetweenAnEscapeAndAnEncodedPercent",
                                                        "https://e.example/?d=%DATE%", L"DATE",
                                                        "https://e.example/?d=%DATE%25"},
                                           VariableCase{"BetweenTwoEscapesOfUtf8", "https://e.example/\xe6\x97\xa5",
                                                        L"E6", "https://e.example/%E6%97%A5"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- no window without the user's action --------------------------------------

std::string Numbered(const char* stem, int n) { return std::string(stem) + std::to_string(n); }

// Scripts in any frame can ask for windows; without a click, neither the
// browser nor a pop-up of another site opens. One request with a click then
// opens exactly one page.
TEST(NewWindowsWithoutAClick, AreRefusedWhileOneWithAClickOpensExactlyOnePage) {
    std::vector<std::string> requests;
    for (int i = 0; i < 10; ++i) {
        requests.push_back(NewWindow(Numbered("https://elsewhere.example/unasked/", i), "user=0"));
    }
    requests.push_back(NewWindow("https://login.example/unasked", "user=0 width=1 height=1"));
    requests.push_back(NewWindow("https://login.example/unasked", "user=0 left=0 top=0"));
    requests.push_back(NewWindow("https://elsewhere.example/asked", "user=1"));

    const Outcome o = RunRequests(requests, 1);

    EXPECT_EQ(o.opened, (std::vector<Invocation>{{1, "https://elsewhere.example/asked"}})) << o.report;
    EXPECT_FALSE(o.popup) << o.report;
    // A page's refusals are logged a few a minute, the rest counted (at the end).
    EXPECT_EQ(Count(o.messages, "New window refused (user-initiated 0): https://"),
              static_cast<long>(logger::kPageLinesPerPeriod))
        << o.report;
    EXPECT_EQ(Count(o.messages, "2 more lines like \"New window refused"), 1) << o.report;
    EXPECT_EQ(o.log.Calls("ICoreWebView2Environment.CreateCoreWebView2Controller").size(), 1u) << "no pop-up's control";
    // Every request handled: the runtime opens no window of its own either.
    EXPECT_EQ(o.log.All("note", "new-window-cancelled").size(), requests.size()) << o.report;
}

// Each with a click, eight at once: five reach the browser, the rest are
// refused with one line for the whole burst.
TEST(NewWindowsWithAClick, OpenAtMostFiveInTenSeconds) {
    std::vector<std::string> requests;
    for (int i = 1; i <= 8; ++i) {
        requests.push_back(NewWindow(Numbered("https://elsewhere.example/asked/", i)));
    }

    const Outcome o = RunRequests(requests, edge::ExternalOpenLimiter::kMaxOpens);

    std::vector<std::string> opened;
    for (const Invocation& i : o.opened) {
        EXPECT_EQ(i.arguments, 1) << i.text;
        opened.push_back(i.text);
    }
    std::sort(opened.begin(), opened.end());  // the opener's starts may overtake each other
    EXPECT_EQ(opened,
              (std::vector<std::string>{"https://elsewhere.example/asked/1", "https://elsewhere.example/asked/2",
                                        "https://elsewhere.example/asked/3", "https://elsewhere.example/asked/4",
                                        "https://elsewhere.example/asked/5"}))
        << o.report;
    char line[160];
    std::snprintf(line, sizeof line, edge::kExternalOpensLimitedFormat,
                  static_cast<unsigned>(edge::ExternalOpenLimiter::kMaxOpens),
                  static_cast<unsigned>(edge::ExternalOpenLimiter::kWindowMs / 1000));
    EXPECT_EQ(std::count(o.messages.begin(), o.messages.end(), std::string(line)), 1) << o.report;
    EXPECT_EQ(o.log.All("note", "new-window-cancelled").size(), requests.size()) << o.report;
}

}  // namespace
}  // namespace e2e
