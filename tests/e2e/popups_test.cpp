// The built loomstead.exe under Wine with the WebView2 runtime double, when
// pages ask for new windows: what the recording URL opener got, whether a
// Loomstead pop-up window appeared and how it was set up, that every request
// was handled, and how pop-ups close (from the page, by the user, with the
// main window, when their control fails).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "internal/product/product.h"
#include "features/newwindow.h"
#include "features/popuphost.h"
#include "tests/e2e/shell_with_double.h"
#include "webview/popup.h"
#include "webview/popupplace.h"
#include "webview/webview.h"

namespace e2e {
namespace {

using doublelog::Log;
using doublelog::Record;

// Both the rule cases and the PopupRun fixture start the shell from these paths, which the build
// supplies as macros, so a run uses the program and double that were just built.
const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};

// The waits for a pop-up look for this title as well as the window class, so a pop-up with the
// right class but another title is not accepted.
const std::wstring kPopupTitle = Widen(shell::ProductName);

std::string AppAddress() { return shell::ProductAddress(); }
// The application's address with a dot after its host: another host, and
// another origin, to a browser.
std::string AppAddressWithTrailingDot() {
    std::string a = AppAddress();
    a.insert(a.find('/', a.find("://") + 3), ".");
    return a;
}

// ---- reading the log -------------------------------------------------------

// The pointer of the n-th object of an interface the double made.
std::string Created(const Log& log, const std::string& iface, std::size_t n) {
    // Counting starts at zero, follows the order of creation and runs separately for each
    // interface. The main view is made first, so 0 means the main view's object and 1 the first
    // pop-up's. The counter moves only on a matching interface, because && skips seen++ otherwise.
    std::size_t seen = 0;
    for (const Record* r : log.All("note", "created")) {
        if (r->In("interface") == iface && seen++ == n) {
            return r->In("ptr").value_or("");
        }
    }
    // No logged call has this text as its object, so a lookup with it finds nothing and a check
    // for an exact number of calls fails, rather than matching calls on some other object.
    return "<none>";
}

// The calls of `name` made on object `self`.
std::vector<const Record*> CallsOn(const Log& log, const std::string& name, const std::string& self) {
    // The pointers refer to records inside the log, so the log must outlive the result. Log order
    // is kept, which lets callers use the first or last entry.
    std::vector<const Record*> found;
    for (const Record* r : log.Calls(name)) {
        if (r->In("this") == self) {
            found.push_back(r);
        }
    }
    return found;
}

// The settled outcome of the n-th new-window request.
const Record* Outcome(const Log& log, std::size_t n) {
    // A window the runtime opened itself counts as settled too. A wait then ends at once and the
    // test fails on the "runtime-popup" name, which says more than a timeout would. Requests are
    // numbered in the order they settle, whatever their address.
    std::size_t seen = 0;
    for (const Record& r : log.Records()) {
        if (r.kind == "note" &&
            (r.name == "new-window-opened" || r.name == "new-window-cancelled" || r.name == "runtime-popup")) {
            if (seen++ == n) {
                return &r;
            }
        }
    }
    return nullptr;
}

// Waiting for n outcomes means looking for the one at index n - 1. The test for zero comes first
// because 0 - 1 would wrap to the largest size_t.
bool HasOutcomes(const Log& log, std::size_t n) { return n == 0 || Outcome(log, n - 1) != nullptr; }

// ---- scenarios -------------------------------------------------------------

std::string NewWindow(const std::string& uri, const std::string& features = "", int view = 0) {
    // The address is quoted so that blanks and quotes in it stay within one field. With features
    // "width=400" and view 1, the line reads: new-window uri=(quoted address) width=400 view=1.
    // View 0, the main view, is left out as the default.
    std::string line = "new-window uri=" + ScenarioQuote(Widen(uri));
    if (!features.empty()) {
        line += " " + features;
    }
    if (view != 0) {
        line += " view=" + std::to_string(view);
    }
    return line + "\n";
}

// Requests raised once the page is loaded, then a step once they are settled.
std::string Requests(const std::vector<std::string>& lines, const std::string& after = "") {
    // The scenario has two steps: the requests run after the first navigation, and `after` runs
    // once they are settled. Lines in `after` can therefore name view=1, the pop-up the first step
    // opened. With nothing in `after`, the second step is simply empty.
    std::string s = "step after=navigate\n";
    for (const std::string& l : lines) {
        s += l;
    }
    s += "step after=new-window\n" + after;
    return s;
}

// The title is left open, so the class alone finds the window. A failed wait gives nullptr, which
// callers check before they use the handle.
HWND MainWindow(ShellWithDouble& run) {
    auto w = run.Process().WaitForWindow(webview::kWindowClass, std::nullopt);
    return w.ok() ? w.value : nullptr;
}

// Visible pop-up windows of the process.
std::vector<HWND> VisiblePopups(DWORD pid) {
    // EnumWindows takes a plain function pointer, so the lambda can't capture anything. The
    // process id and the list of results travel through the LPARAM instead, and the struct lives
    // on this stack frame until the enumeration returns.
    struct Search {
        DWORD pid;
        std::vector<HWND> found;
    } search{pid, {}};
    ::EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(hwnd, &owner);
            // Windows of every process are enumerated, so the process id keeps out pop-ups of
            // another shell that happens to be running.
            if (owner == s->pid && ::IsWindowVisible(hwnd) && ClassName(hwnd) == webview::kPopupWindowClass) {
                s->found.push_back(hwnd);
            }
            // Returning FALSE would end the enumeration, and a second pop-up would go uncounted.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Waits until no pop-up window of the process is left, or the timeout.
bool PopupsGone(DWORD pid, Duration timeout = kWindowTimeout) {
    // A hidden window counts as gone, since only visible ones are listed. The steady clock keeps a
    // change of the system time from stretching or cutting the wait. The list is read at least
    // once for any timeout long enough to enter the loop, then about every 50 ms.
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
        if (VisiblePopups(pid).empty()) {
            return true;
        }
        ::Sleep(50);
    }
    return false;
}

// ---- the rule, row by row --------------------------------------------------

enum class Outcomes { Browser, Refused, PopUp };

// One row of the rule table: a request and what must come of it. `opened` is compared only for
// Browser rows, so the other rows leave it empty.
struct RuleCase {
    // Also the suffix of the test's name, so it must be unique among the rows and hold only
    // letters, digits and underscores.
    const char* name;
    std::string uri;
    std::string features;  // the window features given to the request, as scenario fields
    Outcomes outcome;
    std::string opened;  // what the URL opener gets (Browser)
};

// GoogleTest finds this by argument-dependent lookup. Without it, a failing row would be printed
// as the raw bytes of the struct.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// Rows that differ in one field isolate one condition: the same sign-in address opens a pop-up as
// it stands but is refused with "user=0". The overlong row has 26 + 2100 = 2126 characters.
std::vector<RuleCase> RuleCases() {
    return {
        {"OtherSiteGoesToTheBrowser", "https://elsewhere.example/page?q=1#top", "", Outcomes::Browser,
         "https://elsewhere.example/page?q=1#top"},
        {"PlainHttpOfTheAppHostGoesToTheBrowser", "http://www.tamberlyn.com/ls/", "", Outcomes::Browser,
         "http://www.tamberlyn.com/ls/"},
        // mailto: is left to the native rule tests: Wine hands it to the desktop's
        // mail program, past the recording opener, and a test must never start one.
        {"FileIsRefused", "file:///C:/windows/win.ini", "", Outcomes::Refused, ""},
        {"JavaScriptIsRefused", "javascript:alert(1)", "", Outcomes::Refused, ""},
        {"DataIsRefused", "data:text/html,<b>x</b>", "", Outcomes::Refused, ""},
        {"UnknownSchemeIsRefused", "ms-settings:privacy", "", Outcomes::Refused, ""},
        {"EmptyAddressIsRefused", "", "", Outcomes::Refused, ""},
        {"FileWithASizeIsRefused", "file:///C:/x.html", "width=300 height=200", Outcomes::Refused, ""},
        // What the last check keeps from the opener.
        {"AddressWithABlankIsRefused", "https://elsewhere.example/a b", "", Outcomes::Refused, ""},
        {"AddressWithAQuoteIsRefused", "https://elsewhere.example/a\"b", "", Outcomes::Refused, ""},
        {"OverlongAddressIsRefused", "https://elsewhere.example/" + std::string(2100, 'a'), "", Outcomes::Refused, ""},
        {"AppOriginOpensAPopUp", AppAddress() + "signin", "", Outcomes::PopUp, ""},
        {"AppHostWithATrailingDotGoesToTheBrowser", AppAddressWithTrailingDot(), "", Outcomes::Browser,
         AppAddressWithTrailingDot()},
        // Without the user's action nothing opens, not even the app's own pop-up.
        {"AppOriginWithoutAClickOpensNothing", AppAddress() + "signin", "user=0", Outcomes::Refused, ""},
        {"OtherSiteWithASizeWithoutAClickIsRefused", "https://login.example/authorize", "user=0 width=500 height=400",
         Outcomes::Refused, ""},
        // A Loomstead window shows only the application: another site goes to
        // the browser whatever size or position it asks for.
        {"OtherSiteWithASizeGoesToTheBrowser", "https://login.example/authorize", "width=500 height=400",
         Outcomes::Browser, "https://login.example/authorize"},
        {"OtherSiteWithAPositionGoesToTheBrowser", "https://login.example/authorize", "left=40 top=60",
         Outcomes::Browser, "https://login.example/authorize"},
    };
}

// It holds no state: each row starts its own shell and recorder, so what one row opens can't be
// counted in another.
class NewWindowRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(NewWindowRule, HasItsOutcome) {
    const RuleCase& c = GetParam();
    // The recorder is opened before the shell starts, so an address handed over early is still
    // recorded.
    auto urls = UrlRecorder::Open();
    ASSERT_TRUE(urls.ok()) << urls.err->Text();
    auto started = ShellWithDouble::Start(kPaths, Requests({NewWindow(c.uri, c.features)}), L"rule");
    ASSERT_TRUE(started.ok()) << started.err->Text();
    ShellWithDouble& run = *started.value;

    // Windows and the opener are looked at only after the request has settled. Before that, an
    // absent pop-up would prove nothing.
    auto settled = run.WaitForLog([](const Log& l) { return HasOutcomes(l, 1); });
    ASSERT_TRUE(settled.ok()) << settled.err->Text() << run.Report();
    std::vector<HWND> popups;
    // A settled request doesn't yet mean a visible window, so the pop-up is waited for before the
    // visible ones are counted.
    if (c.outcome == Outcomes::PopUp) {
        auto popup = run.Process().WaitForWindow(webview::kPopupWindowClass, kPopupTitle);
        ASSERT_TRUE(popup.ok()) << popup.err->Text() << run.Report();
        popups = VisiblePopups(run.Process().ProcessId());
    }
    std::optional<std::string> opened;
    // Only Browser rows wait here. For the others no address is expected, and the wait would just
    // run to its timeout.
    if (c.outcome == Outcomes::Browser) {
        auto first = urls.value.WaitForFirst();
        ASSERT_TRUE(first.ok()) << first.err->Text() << run.Report();
        opened = first.value;
    }
    const HWND main = MainWindow(run);
    ASSERT_NE(main, nullptr) << run.Report();
    // This has to be checked while the shell still runs, because after it exits no pop-up could be
    // found in any case.
    if (c.outcome != Outcomes::PopUp) {
        EXPECT_TRUE(VisiblePopups(run.Process().ProcessId()).empty()) << run.Report();
    }
    ASSERT_FALSE(AskToClose(main).has_value());
    auto code = run.WaitForExitWithoutPrompt();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 0u) << run.Report();

    // The log is read after the exit, so it also covers what happened while the shell closed.
    auto log = run.ReadLog();
    ASSERT_TRUE(log.ok()) << log.err->Text();
    const Log& l = log.value;
    for (const Record& r : l.Records()) {
        EXPECT_NE(r.kind, "error") << r.name << run.Report();
        EXPECT_NE(r.name, "runtime-popup") << "the runtime opened a window of its own" << run.Report();
    }
    const Record* event = l.FirstWith("note", "event", "kind", "new-window");
    ASSERT_NE(event, nullptr) << run.Report();
    // The pointer of the event's arguments ties the calls below to this one request. If the field
    // is absent, the empty text matches no call and the count of put_Handled fails.
    const std::string args = event->In("args").value_or("");
    // Handled, whatever the outcome.
    const auto handled = CallsOn(l, "ICoreWebView2NewWindowRequestedEventArgs.put_Handled", args);
    // Handled must be set exactly once. A request left unhandled would let the runtime open a
    // window of its own.
    ASSERT_EQ(handled.size(), 1u) << run.Report();
    EXPECT_EQ(handled[0]->In("handled"), "1");
    EXPECT_EQ(handled[0]->Out("hr"), "0x00000000");
    const Record* outcome = Outcome(l, 0);
    ASSERT_NE(outcome, nullptr);

    auto messages = run.LoggedMessages();
    ASSERT_TRUE(messages.ok()) << messages.err->Text();
    // rfind with position 0 can match only at the start, so this counts messages that begin with
    // the text. The count is what separates Refused from Browser, as the double notes
    // "new-window-cancelled" for both.
    const auto refusals = std::count_if(messages.value.begin(), messages.value.end(),
                                        [](const std::string& m) { return m.rfind("New window refused", 0) == 0; });

    switch (c.outcome) {
    case Outcomes::Browser:
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(outcome->name, "new-window-cancelled");
        EXPECT_EQ(refusals, 0);
        // An address for the browser is dealt with inside the event itself, so no deferral is
        // taken.
        EXPECT_TRUE(l.Calls("ICoreWebView2NewWindowRequestedEventArgs.GetDeferral").empty());
        break;
    case Outcomes::Refused:
        EXPECT_EQ(outcome->name, "new-window-cancelled");
        EXPECT_EQ(refusals, 1) << run.Report();
        break;
    case Outcomes::PopUp: {
        EXPECT_EQ(outcome->name, "new-window-opened");
        // Views are numbered from 0, the main view, so the first pop-up's view is 1.
        EXPECT_EQ(outcome->In("index"), "1") << "opened in the pop-up's own view";
        EXPECT_EQ(outcome->In("opener"), Created(l, "ICoreWebView2", 0));
        EXPECT_EQ(refusals, 0);
        ASSERT_EQ(popups.size(), 1u);
        break;
    }
    }
    if (c.outcome != Outcomes::PopUp) {
        // The one controller is the main view's. A second would mean that a pop-up was begun even
        // if its window never became visible.
        EXPECT_EQ(l.Calls("ICoreWebView2Environment.CreateCoreWebView2Controller").size(), 1u);
        // Nothing reaches the opener later either.
        ::Sleep(1000);
        const auto lines = urls.value.Lines();
        // The exact count also catches an address that is opened twice, which waiting for the
        // first one can't show.
        EXPECT_EQ(lines.size(), c.outcome == Outcomes::Browser ? 1u : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, NewWindowRule, ::testing::ValuesIn(RuleCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a pop-up and how it is made ---------------------------------------------

class PopupRun : public ::testing::Test {
protected:
    // Starts the shell with `scenario`, waits for `requests` settled requests.
    void Start(const std::string& scenario, std::size_t requests) {
        auto started = ShellWithDouble::Start(kPaths, scenario, L"popup");
        ASSERT_TRUE(started.ok()) << started.err->Text();
        run_ = std::move(started.value);
        // The lambda takes `requests` by value and is asked again as the log grows, until the last
        // expected outcome is there.
        auto settled = run_->WaitForLog([requests](const Log& l) { return HasOutcomes(l, requests); });
        ASSERT_TRUE(settled.ok()) << settled.err->Text() << run_->Report();
        main_ = MainWindow(*run_);
        ASSERT_NE(main_, nullptr) << run_->Report();
    }

    Log FinishedLog() {
        // The main window must have been asked to close before this is called, otherwise the wait
        // for the exit can only time out. EXPECT is used throughout because ASSERT returns without
        // a value and can't stand in a function that returns a Log.
        auto code = run_->WaitForExitWithoutPrompt();
        EXPECT_TRUE(code.ok()) << (code.ok() ? "" : code.err->Text()) << run_->Report();
        if (code.ok()) {
            EXPECT_EQ(code.value, 0u) << run_->Report();
        }
        auto log = run_->ReadLog();
        EXPECT_TRUE(log.ok());
        for (const Record& r : log.value.Records()) {
            EXPECT_NE(r.kind, "error") << r.name << run_->Report();
            EXPECT_NE(r.name, "runtime-popup") << run_->Report();
            // The double adds the note "closed" to a call made on a view that was already closed,
            // so every test that ends here also checks the order of teardown.
            EXPECT_NE(r.Out("note"), "closed") << "a closed view was used: " << r.name << run_->Report();
        }
        return log.value;
    }

    // Each test gets a new fixture and so its own shell, which is released together with the
    // fixture.
    std::unique_ptr<ShellWithDouble> run_;
    HWND main_ = nullptr;
};

TEST_F(PopupRun, IsAnOwnedWindowSetUpAsTheMainViewBeforeTheRequestIsHandedOver) {
    Start(Requests({NewWindow(AppAddress() + "signin")}), 1);
    auto popup = run_->Process().WaitForWindow(webview::kPopupWindowClass, kPopupTitle);
    ASSERT_TRUE(popup.ok()) << popup.err->Text() << run_->Report();
    // Windows keeps an owned window above its owner and destroys it along with the owner.
    EXPECT_EQ(::GetWindow(popup.value, GW_OWNER), main_);
    EXPECT_EQ(WindowText(popup.value), kPopupTitle);
    const Geometry g = GetGeometry(popup.value);
    const Geometry m = GetGeometry(main_);
    // The request names no size, so the default client size applies.
    EXPECT_EQ(g.client.cx, webview::kPopupClientWidth);
    EXPECT_EQ(g.client.cy, webview::kPopupClientHeight);
    // Without a requested position, the first pop-up sits one cascade step right of and below the
    // main window.
    EXPECT_EQ(g.window.left, m.window.left + webview::kPopupCascadeStep);
    EXPECT_EQ(g.window.top, m.window.top + webview::kPopupCascadeStep);
    ASSERT_FALSE(AskToClose(main_).has_value());
    const Log l = FinishedLog();

    // Index 1 is the pop-up's object in each of these, since the main view's were made first.
    const std::string popupController = Created(l, "ICoreWebView2Controller", 1);
    const std::string popupView = Created(l, "ICoreWebView2", 1);
    const std::string popupSettings = Created(l, "ICoreWebView2Settings", 1);
    // The controller comes from the main view's environment, on the pop-up window.
    const auto creates = l.Calls("ICoreWebView2Environment.CreateCoreWebView2Controller");
    ASSERT_EQ(creates.size(), 2u);
    char hwnd[32];
    // The handle is written as the log writes pointers, in lower-case hex without leading zeros,
    // so that the two can be compared as text: a handle of 0x1A2B gives "0x1a2b".
    std::snprintf(hwnd, sizeof hwnd, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(popup.value)));
    EXPECT_EQ(creates[1]->In("parentWindow"), hwnd);
    // The same environment object must make both controllers, because WebView2 accepts as the new
    // window only a view from the opener's environment.
    EXPECT_EQ(creates[1]->In("this"), creates[0]->In("this"));

    const Record* event = l.FirstWith("note", "event", "kind", "new-window");
    ASSERT_NE(event, nullptr);
    const std::string args = event->In("args").value_or("");
    const auto deferrals = CallsOn(l, "ICoreWebView2NewWindowRequestedEventArgs.GetDeferral", args);
    ASSERT_EQ(deferrals.size(), 1u);
    const auto put = CallsOn(l, "ICoreWebView2NewWindowRequestedEventArgs.put_NewWindow", args);
    ASSERT_EQ(put.size(), 1u) << run_->Report();
    EXPECT_EQ(put[0]->In("newWindow"), popupView);
    EXPECT_EQ(put[0]->Out("hr"), "0x00000000");
    const auto handled = CallsOn(l, "ICoreWebView2NewWindowRequestedEventArgs.put_Handled", args);
    ASSERT_EQ(handled.size(), 1u);
    // The order checked here is put_NewWindow, then put_Handled, then Complete. Completing the
    // deferral ends the request, so the view and the handled flag must be set by then.
    EXPECT_GT(handled[0]->index, put[0]->index);
    const auto complete = CallsOn(l, "ICoreWebView2Deferral.Complete", deferrals[0]->Out("*deferral").value_or(""));
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_GT(complete[0]->index, handled[0]->index);

    // Settings, permissions, accelerators and the shared view events, all
    // in place before the request is handed over; no bridge script.
    const auto devTools = CallsOn(l, "ICoreWebView2Settings.put_AreDevToolsEnabled", popupSettings);
    const auto menus = CallsOn(l, "ICoreWebView2Settings.put_AreDefaultContextMenusEnabled", popupSettings);
    ASSERT_EQ(devTools.size(), 1u);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(devTools[0]->In("areDevToolsEnabled"), "0");
    EXPECT_EQ(menus[0]->In("enabled"), "0");
    for (const char* name : {"ICoreWebView2.add_PermissionRequested", "ICoreWebView2.add_NewWindowRequested",
                             "ICoreWebView2.add_ProcessFailed", "ICoreWebView2.add_WindowCloseRequested"}) {
        const auto adds = CallsOn(l, name, popupView);
        ASSERT_EQ(adds.size(), 1u) << name;
        // Once the view is handed over, the requested page can load in it. A handler added later
        // could miss that page's first events.
        EXPECT_LT(adds[0]->index, put[0]->index) << name;
    }
    EXPECT_LT(devTools[0]->index, put[0]->index);
    EXPECT_LT(menus[0]->index, put[0]->index);
    const auto accelerators = CallsOn(l, "ICoreWebView2Controller.add_AcceleratorKeyPressed", popupController);
    ASSERT_EQ(accelerators.size(), 1u);
    // Both halves of the bridge must be absent: no script is injected into the page and no
    // messages from it are listened for.
    EXPECT_TRUE(CallsOn(l, "ICoreWebView2.AddScriptToExecuteOnDocumentCreated", popupView).empty());
    EXPECT_TRUE(CallsOn(l, "ICoreWebView2.add_WebMessageReceived", popupView).empty());
    // Fitted to the window's client area.
    const auto bounds = CallsOn(l, "ICoreWebView2Controller.put_Bounds", popupController);
    ASSERT_FALSE(bounds.empty());
    char rect[64];
    std::snprintf(rect, sizeof rect, "{0,0,%d,%d}", webview::kPopupClientWidth, webview::kPopupClientHeight);
    // Earlier calls may have set other bounds, so only the last one, which stays in force, is
    // compared.
    EXPECT_EQ(bounds.back()->In("bounds"), rect);
    // Closed with the main window, before the program ends.
    EXPECT_EQ(CallsOn(l, "ICoreWebView2Controller.Close", popupController).size(), 1u);
}

TEST_F(PopupRun, TheMainViewAndThePopUpBothHaveDevToolsAndContextMenusOff) {
    Start(Requests({NewWindow(AppAddress() + "a"), NewWindow(AppAddress() + "b", "width=400 height=300")}), 2);
    ASSERT_FALSE(AskToClose(main_).has_value());
    const Log l = FinishedLog();
    // Views 0 to 2 are the main view and the two pop-ups. One pop-up asks for a size and the other
    // doesn't, so both kinds of request are covered.
    for (std::size_t view = 0; view < 3; ++view) {
        const std::string settings = Created(l, "ICoreWebView2Settings", view);
        const auto devTools = CallsOn(l, "ICoreWebView2Settings.put_AreDevToolsEnabled", settings);
        const auto menus = CallsOn(l, "ICoreWebView2Settings.put_AreDefaultContextMenusEnabled", settings);
        ASSERT_EQ(devTools.size(), 1u) << "view " << view << run_->Report();
        ASSERT_EQ(menus.size(), 1u) << "view " << view;
        EXPECT_EQ(devTools[0]->In("areDevToolsEnabled"), "0") << "view " << view;
        EXPECT_EQ(menus[0]->In("enabled"), "0") << "view " << view;
    }
}

TEST_F(PopupRun, RequestedSizeAndPositionPlaceIt) {
    Start(Requests({NewWindow(AppAddress() + "authorize", "left=40 top=60 width=500 height=400")}), 1);
    auto popup = run_->Process().WaitForWindow(webview::kPopupWindowClass, kPopupTitle);
    ASSERT_TRUE(popup.ok()) << popup.err->Text() << run_->Report();
    const Geometry g = GetGeometry(popup.value);
    // The requested width and height apply to the client area, while left and top give the corner
    // of the whole window. A given position is used as it is, with no cascade step: 40 and 60 stay
    // 40 and 60.
    EXPECT_EQ(g.client.cx, 500);
    EXPECT_EQ(g.client.cy, 400);
    EXPECT_EQ(g.window.left, 40);
    EXPECT_EQ(g.window.top, 60);
    ASSERT_FALSE(AskToClose(main_).has_value());
    (void)FinishedLog();
}

TEST_F(PopupRun, ClipboardRuleIsTheMainViewsInAPopUp) {
    // Both requests come from the pop-up's view and have the same kind, so only the origin can
    // explain different answers.
    Start(Requests({NewWindow(AppAddress() + "signin")},
                   "permission kind=6 uri=" + ScenarioQuote(Widen(AppAddress())) + " view=1\n" +
                       "permission kind=6 uri=\"https://elsewhere.example/\" view=1\n"
                       "step after=200ms\n"),
          1);
    // Both handler calls must have returned before the main window closes, or the shutdown could
    // come before an answer.
    auto done = run_->WaitForLog([](const Log& l) {
        return l.All("return", "ICoreWebView2PermissionRequestedEventHandler.Invoke").size() == 2;
    });
    ASSERT_TRUE(done.ok()) << done.err->Text() << run_->Report();
    ASSERT_FALSE(AskToClose(main_).has_value());
    const Log l = FinishedLog();
    const auto states = l.Calls("ICoreWebView2PermissionRequestedEventArgs.put_State");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0]->In("state"), "1");  // allowed: the app's origin
    EXPECT_EQ(states[1]->In("state"), "0");  // the default for anyone else
}

TEST_F(PopupRun, APopUpsOwnRequestsFollowTheRule) {
    auto urls = UrlRecorder::Open();
    ASSERT_TRUE(urls.ok()) << urls.err->Text();
    // Three requests settle in turn: the main view's pop-up at index 0, then the pop-up's own two,
    // help page at 1 and second pop-up at 2.
    Start(Requests({NewWindow(AppAddress() + "signin")}, NewWindow("https://elsewhere.example/help", "", 1) +
                                                             NewWindow(AppAddress() + "second", "", 1) +
                                                             "step after=new-window\n"),
          3);
    auto first = urls.value.WaitForFirst();
    ASSERT_TRUE(first.ok()) << first.err->Text() << run_->Report();
    EXPECT_EQ(first.value, "https://elsewhere.example/help");
    // This counts put_Bounds over all controllers. With three views expected, closing waits until
    // there are at least three calls.
    auto two = run_->WaitForLog([](const Log& l) { return l.Calls("ICoreWebView2Controller.put_Bounds").size() >= 3; });
    ASSERT_TRUE(two.ok());
    ASSERT_FALSE(AskToClose(main_).has_value());
    const Log l = FinishedLog();
    EXPECT_EQ(Outcome(l, 1)->name, "new-window-cancelled");
    EXPECT_EQ(Outcome(l, 2)->name, "new-window-opened");
    EXPECT_EQ(Outcome(l, 2)->In("opener"), Created(l, "ICoreWebView2", 1)) << "opened by the pop-up";
    // Both pop-ups close with the main window.
    EXPECT_EQ(CallsOn(l, "ICoreWebView2Controller.Close", Created(l, "ICoreWebView2Controller", 1)).size(), 1u);
    EXPECT_EQ(CallsOn(l, "ICoreWebView2Controller.Close", Created(l, "ICoreWebView2Controller", 2)).size(), 1u);
}

// ---- closing ------------------------------------------------------------------

TEST_F(PopupRun, ClosesWhenItsPageAsks) {
    // The close request stands in the second step, so view 1 exists by the time it is raised.
    Start(Requests({NewWindow(AppAddress() + "signin")}, "window-close-request view=1\n"), 1);
    // The main window is still open, so the single Close can only be the pop-up's. The log
    // confirms the object below.
    auto closed = run_->WaitForLog([](const Log& l) { return l.Calls("ICoreWebView2Controller.Close").size() == 1; });
    ASSERT_TRUE(closed.ok()) << closed.err->Text() << run_->Report();
    EXPECT_TRUE(PopupsGone(run_->Process().ProcessId())) << run_->Report();
    EXPECT_TRUE(run_->Process().Running()) << "the main window stays";
    ASSERT_FALSE(AskToClose(main_).has_value());
    const Log l = FinishedLog();
    const std::string popupController = Created(l, "ICoreWebView2Controller", 1);
    const std::string popupView = Created(l, "ICoreWebView2", 1);
    const auto close = CallsOn(l, "ICoreWebView2Controller.Close", popupController);
    ASSERT_EQ(close.size(), 1u);
    // Handlers given back while the view still worked, then the references.
    for (const char* name : {"ICoreWebView2.remove_NewWindowRequested", "ICoreWebView2.remove_ProcessFailed",
                             "ICoreWebView2.remove_WindowCloseRequested", "ICoreWebView2.remove_PermissionRequested"}) {
        const auto removes = CallsOn(l, name, popupView);
        ASSERT_EQ(removes.size(), 1u) << name;
        EXPECT_LT(removes[0]->index, close[0]->index) << name;
        // The double puts a note on a call it has something to remark on, so the absence of one
        // shows that the removal reached a working view.
        EXPECT_EQ(removes[0]->Out("note"), std::nullopt) << name;
    }
    const auto releases = CallsOn(l, "ICoreWebView2Controller.Release", popupController);
    ASSERT_FALSE(releases.empty());
    // References may be released earlier too. What counts is that the last one goes after Close.
    EXPECT_GT(releases.back()->index, close[0]->index);
    // The main controller stays open until its own window closes, at the end.
    const auto mainClose = CallsOn(l, "ICoreWebView2Controller.Close", Created(l, "ICoreWebView2Controller", 0));
    ASSERT_EQ(mainClose.size(), 1u);
    EXPECT_GT(mainClose[0]->index, close[0]->index);
}

TEST_F(PopupRun, ClosesWhenTheUserClosesIt) {
    Start(Requests({NewWindow(AppAddress() + "signin")}), 1);
    auto popup = run_->Process().WaitForWindow(webview::kPopupWindowClass, kPopupTitle);
    ASSERT_TRUE(popup.ok()) << popup.err->Text() << run_->Report();
    // The request goes to the pop-up's own window here, not to the main one.
    ASSERT_FALSE(AskToClose(popup.value).has_value());
    EXPECT_TRUE(PopupsGone(run_->Process().ProcessId())) << run_->Report();
    // The window vanishing and the controller closing are separate events, so each is waited for.
    auto closed = run_->WaitForLog([](const Log& l) { return l.Calls("ICoreWebView2Controller.Close").size() == 1; });
    ASSERT_TRUE(closed.ok()) << closed.err->Text() << run_->Report();
    EXPECT_TRUE(run_->Process().Running());
    ASSERT_FALSE(AskToClose(main_).has_value());
    const Log l = FinishedLog();
    EXPECT_EQ(CallsOn(l, "ICoreWebView2Controller.Close", Created(l, "ICoreWebView2Controller", 1)).size(), 1u);
}

TEST_F(PopupRun, MainWindowCloseClosesEveryPopUpAndEndsTheProgram) {
    Start(Requests({NewWindow(AppAddress() + "one"), NewWindow(AppAddress() + "two")}), 2);
    // One note for each host window: the main window and two pop-ups.
    auto both = run_->WaitForLog([](const Log& l) { return l.All("note", "host-window").size() == 3; });
    ASSERT_TRUE(both.ok()) << run_->Report();
    // The notes can come before the windows are visible, so this polls up to 100 times at 50 ms,
    // about five seconds, for both to show.
    for (int tries = 0; tries < 100 && VisiblePopups(run_->Process().ProcessId()).size() < 2; ++tries) {
        ::Sleep(50);
    }
    const std::vector<HWND> popups = VisiblePopups(run_->Process().ProcessId());
    ASSERT_EQ(popups.size(), 2u);
    // The second cascades one step further than the first.
    const Geometry a = GetGeometry(popups[0]);
    const Geometry b = GetGeometry(popups[1]);
    // EnumWindows doesn't list windows in order of creation, so either one may come first and only
    // the distance between them is compared.
    EXPECT_EQ(std::abs(a.window.left - b.window.left), webview::kPopupCascadeStep);
    ASSERT_FALSE(AskToClose(main_).has_value());
    const Log l = FinishedLog();
    // Every pop-up's controller and the main one, each once.
    const auto closed = l.Calls("ICoreWebView2Controller.Close");
    ASSERT_EQ(closed.size(), 3u);
    // The total of three alone would also fit one controller closed twice and another not at all,
    // so each is counted by itself.
    for (std::size_t n = 0; n <= 2; ++n) {
        EXPECT_EQ(CallsOn(l, "ICoreWebView2Controller.Close", Created(l, "ICoreWebView2Controller", n)).size(), 1u);
    }
}

TEST_F(PopupRun, AControllerThatFailsOpensNothingAndIsLogged) {
    // The failure is set before the first step, so it is in force when the request is raised.
    Start("popup-controller hr=E_FAIL\n" + Requests({NewWindow(AppAddress() + "signin")}), 1);
    // This log is read while the shell still runs, to see the outcome before closing adds to it.
    const Log during = run_->ReadLog().value;
    const Record* outcome = Outcome(during, 0);
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->name, "new-window-cancelled");
    EXPECT_TRUE(PopupsGone(run_->Process().ProcessId())) << run_->Report();
    ASSERT_FALSE(AskToClose(main_).has_value());
    const Log l = FinishedLog();
    const Record* event = l.FirstWith("note", "event", "kind", "new-window");
    ASSERT_NE(event, nullptr);
    const std::string args = event->In("args").value_or("");
    EXPECT_TRUE(CallsOn(l, "ICoreWebView2NewWindowRequestedEventArgs.put_NewWindow", args).empty());
    const auto handled = CallsOn(l, "ICoreWebView2NewWindowRequestedEventArgs.put_Handled", args);
    ASSERT_EQ(handled.size(), 1u);
    // The request is marked handled even though no pop-up could be made, which keeps the runtime
    // from opening its own window instead.
    EXPECT_EQ(handled[0]->In("handled"), "1");
    // The deferral must be completed on the failure path too, or the request would stay pending.
    EXPECT_EQ(l.Calls("ICoreWebView2Deferral.Complete").size(), 1u);
    auto messages = run_->LoggedMessages();
    ASSERT_TRUE(messages.ok());
    char line[80];
    // 0x80004005 is the value of E_FAIL, the result the scenario sets. The expected line is built
    // from the shell's own format, so a change of wording there needs no change here.
    std::snprintf(line, sizeof line, edge::kPopupControllerFailedFormat, 0x80004005u);
    EXPECT_NE(std::find(messages.value.begin(), messages.value.end(), line), messages.value.end()) << run_->Report();
}

}  // namespace
}  // namespace e2e
