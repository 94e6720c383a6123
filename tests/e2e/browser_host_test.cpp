// The built loomstead.exe under Wine with the WebView2 runtime double beside
// it, through one whole session: the control is created and set up, the page
// is loaded, the page posts calls and other texts, asks for permissions,
// loads a resource, completes navigations and sees accelerator keys, and the
// user closes the window. The tests read what the runtime saw (the double's
// log), what the shell logged on standard error, its window and its exit code.
//
// The run also leaves the bridge script and the reply script for call 7, as
// the runtime received them, for the page test that runs them in Chromium.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "internal/product/product.h"
#include "main/launchtext.h"
#include "tests/e2e/shell_with_double.h"
#include "webview/bridgetext.h"
#include "webview/rpcmessage.h"
#include "webview/webview.h"

namespace e2e {
namespace {

using doublelog::Log;
using doublelog::Record;

const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};
const std::wstring kPageScripts = FromBuildPath(LOOMSTEAD_E2E_PAGE_SCRIPTS);
// The call whose reply the page test runs, and the files it reads (named
// in CMakeLists.txt as well).
constexpr std::int64_t kPageCall = 7;
constexpr wchar_t kBridgeFile[] = L"bridge.js";
constexpr wchar_t kReplyFile[] = L"reply-7.js";

// A LOCALAPPDATA with a blank and characters outside ASCII and the BMP, so
// that the folder must survive every conversion on its way to the runtime.
constexpr wchar_t kProfileBaseName[] = L"app data \u00e9\u65e5 \U0001F600";

// ---- what the page does, as tables ----------------------------------------

// One web message from the page.
struct Post {
    const char* name;
    std::wstring text;     // what the page posted
    bool isString = true;  // false: the page posted `text` as a JSON value, not as a string
    // A call the shell answers, with its number ...
    std::optional<std::int64_t> answers;
    // ... or what the decoder says about the text, and where.
    std::string_view rejection = {};
    std::size_t offset = 0;
};

// The posts, step by step. The first two steps reach the shell before its
// loop takes the wake-up message (the second is the next message in the
// queue), so their calls are answered in one batch; the third comes after
// that batch and forms the next.
const std::vector<std::vector<Post>> kPostSteps = {
    {
        {"Call7", LR"({"id":7,"method":"greet","params":[1,"two",{"three":3}]})", true, 7},
        {"NotACall", L"hello, host", true, std::nullopt, webview::kErrUnexpectedChar, 0},
        {"Call8", LR"({"id":8,"method":"greet","params":[]})", true, 8},
    },
    {
        {"Call9WithoutParams", LR"({"id":9,"method":"greet"})", true, 9},
        {"IdWithFraction", LR"({"id":1.5,"method":"greet","params":[]})", true, std::nullopt, webview::kErrIdNotInteger,
         6},
    },
    {
        // A page that hands invoke an object instead of its JSON text.
        {"NotAString", LR"({"id":10,"method":"greet","params":[]})", false, std::nullopt, webview::kErrNoValue, 0},
        {"EmptyString", L"", true, std::nullopt, webview::kErrNoValue, 0},
        // A lone surrogate reaches the decoder as U+FFFD: no JSON value alone,
        // a valid character inside a string, and three bytes long (the text
        // after the object starts at 19 + 3 + 2).
        {"LoneSurrogate", L"\xD800", true, std::nullopt, webview::kErrUnexpectedChar, 0},
        {"LoneSurrogateInCall", L"{\"id\":11,\"method\":\"\xD800\",\"params\":[]}", true, 11},
        {"LoneSurrogateLength", L"{\"id\":12,\"method\":\"\xD800\"}x", true, std::nullopt, webview::kErrTextAfterValue,
         24},
        // A surrogate pair is one four-byte UTF-8 character: 19 + 4 + 2.
        {"OutsideBmpInCall", L"{\"id\":13,\"method\":\"\U0001F600\",\"params\":[]}", true, 13},
        {"OutsideBmpLength", L"{\"id\":14,\"method\":\"\U0001F600\"}x", true, std::nullopt, webview::kErrTextAfterValue,
         25},
    },
};

// COREWEBVIEW2_PERMISSION_KIND and COREWEBVIEW2_PERMISSION_STATE, as published.
constexpr int kCamera = 2;
constexpr int kGeolocation = 3;
constexpr int kClipboardRead = 6;
constexpr int kStateDefault = 0;
constexpr int kStateAllow = 1;

struct PermissionCase {
    const char* name;
    int kind;
    std::string uri;
    int state;  // the shell's answer
};

std::string AppAddress() { return shell::ProductAddress(); }
// The host of the application's address: between "https://" and the path.
std::string AppHost() {
    const std::string a = AppAddress();
    const std::size_t start = a.find("://") + 3;
    return a.substr(start, a.find('/', start) - start);
}

const std::vector<PermissionCase> kPermissions = {
    {"ClipboardFromTheApplication", kClipboardRead, AppAddress(), kStateAllow},
    {"ClipboardFromAnotherPageOfTheApplication", kClipboardRead, "https://" + AppHost() + "/ls/board?id=3#top",
     kStateAllow},
    {"ClipboardFromAnotherSite", kClipboardRead, "https://elsewhere.example/ls/", kStateDefault},
    {"ClipboardOverPlainHttp", kClipboardRead, "http://" + AppHost() + "/ls/", kStateDefault},
    {"ClipboardFromAnotherPort", kClipboardRead, "https://" + AppHost() + ":8443/ls/", kStateDefault},
    {"ClipboardFromALookalikeHost", kClipboardRead, "https://" + AppHost() + ".elsewhere.example/ls/", kStateDefault},
    // A trailing dot makes another host, and another origin, to a browser.
    {"ClipboardFromTheHostWithATrailingDot", kClipboardRead, "https://" + AppHost() + "./ls/", kStateDefault},
    {"Camera", kCamera, AppAddress(), kStateDefault},
    {"Geolocation", kGeolocation, AppAddress(), kStateDefault},
};

// After the permissions: a resource request, which the runtime does not raise
// (the shell adds no filter), and events it leaves alone, with the handler the
// runtime calls.
const std::string kResourceAction = "resource uri=" + ScenarioQuote(Widen(AppAddress() + "app.js"));

struct LeftAlone {
    std::string action;
    const char* handler;
    std::vector<std::string> reads;  // the only calls the handler makes
};

// A navigation's outcome and its id are read (the offline page acts on
// connectivity failures: offline_page_test.cpp); a success and a cancelled
// navigation change nothing. The view's get_Source is not asked: it names
// the current document, not the navigation that completed.
const std::vector<std::string> kNavigationReads = {"call ICoreWebView2NavigationCompletedEventArgs.get_IsSuccess",
                                                   "call ICoreWebView2NavigationCompletedEventArgs.get_WebErrorStatus",
                                                   "call ICoreWebView2NavigationCompletedEventArgs.get_NavigationId"};
const std::vector<LeftAlone> kLeftAlone = {
    {"navigation-completed success=1", "ICoreWebView2NavigationCompletedEventHandler", kNavigationReads},
    {"navigation-completed success=0 status=14", "ICoreWebView2NavigationCompletedEventHandler", kNavigationReads},
    {"accelerator key=0x74", "ICoreWebView2AcceleratorKeyPressedEventHandler", {}},         // F5 down
    {"accelerator key=0x74 kind=1", "ICoreWebView2AcceleratorKeyPressedEventHandler", {}},  // F5 up
};

// The scenario, with the line of each action.
struct Scenario {
    std::string text;
    std::map<const Post*, int> postLines;
    std::vector<int> permissionLines;
    int resourceLine = 0;
    std::vector<int> leftAloneLines;
    int lastStep = 0;
};

Scenario BuildScenario() {
    Scenario s;
    int line = 0;
    auto add = [&](const std::string& text) {
        s.text += text + "\n";
        return ++line;
    };
    const char* stepStarts[] = {"step after=navigate", "step after=together", "step after=previous"};
    for (std::size_t step = 0; step < kPostSteps.size(); ++step) {
        add(stepStarts[step]);
        for (const Post& p : kPostSteps[step]) {
            s.postLines[&p] = add(std::string("post ") + (p.isString ? "text=" : "json=") + ScenarioQuote(p.text));
        }
    }
    add("step after=previous");
    for (const PermissionCase& c : kPermissions) {
        s.permissionLines.push_back(
            add("permission kind=" + std::to_string(c.kind) + " uri=" + ScenarioQuote(Widen(c.uri))));
    }
    s.resourceLine = add(kResourceAction);
    for (const LeftAlone& e : kLeftAlone) {
        s.leftAloneLines.push_back(add(e.action));
    }
    s.lastStep = static_cast<int>(kPostSteps.size());
    return s;
}

// ---- reading the log -----------------------------------------------------

std::string PointerText(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    return buf;
}

std::string Hr(std::uint32_t hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", hr);
    return buf;
}
const std::string kOk = Hr(0);

// A field value as the log writes it, to compare with In() and Out().
std::optional<std::string> Value(const char* text) { return std::string(text); }

std::string Text(const std::optional<std::string>& value) {
    if (!value) {
        return "<no field>";
    }
    const auto decoded = doublelog::DecodeText(*value);
    return decoded.ok() ? Narrow(decoded.value) : "<" + *value + ">";
}

std::wstring WideText(const std::optional<std::string>& value) {
    if (!value) {
        return L"<no field>";
    }
    const auto decoded = doublelog::DecodeText(*value);
    return decoded.ok() ? decoded.value : L"<undecodable>";
}

// An event the double raised from scenario line `line`: its note, the
// invoke of the shell's handler, the calls the shell made inside it and the
// handler's return.
struct Event {
    const Record* invoke = nullptr;
    const Record* ret = nullptr;
    std::vector<const Record*> inside;
    std::string args;
};

std::optional<Event> EventOfLine(const Log& log, int line) {
    const Record* note = log.FirstWith("note", "event", "line", std::to_string(line));
    if (note == nullptr || note->index + 1 >= log.Size()) {
        return std::nullopt;
    }
    Event e;
    e.args = note->In("args").value_or("");
    e.invoke = &log[note->index + 1];
    if (e.invoke->kind != "invoke" || e.invoke->In("args") != e.args) {
        return std::nullopt;
    }
    e.ret = log.First("return", e.invoke->name, e.invoke->index);
    if (e.ret == nullptr) {
        return std::nullopt;
    }
    e.inside = log.Between(e.invoke->index, e.ret->index);
    return e;
}

std::vector<std::string> Names(const std::vector<const Record*>& records) {
    std::vector<std::string> names;
    for (const Record* r : records) {
        names.push_back(r->kind + " " + r->name);
    }
    return names;
}

std::string ExpectedReply(std::int64_t id) {
    const std::string n = std::to_string(id);
    return std::string(webview::kReplyOpen) + n + std::string(webview::kReplyResolve) +
           std::string(webview::kNoValueJson) + std::string(webview::kReplyClear) + n +
           std::string(webview::kReplyClose);
}

std::string InvalidRpcLine(std::string_view what, std::size_t offset) {
    const std::string error = webview::DecodeErrorText(what, offset);
    char buf[512];
    std::snprintf(buf, sizeof buf, webview::kInvalidRpcMessageFormat, error.c_str());
    return buf;
}

// ---- the session ----------------------------------------------------------

struct Session {
    Scenario scenario;
    std::unique_ptr<ShellWithDouble> run;
    HWND window = nullptr;
    Geometry geometry;
    Log log;
    DWORD exitCode = 0;
    std::vector<std::string> messages;
    std::string failure;  // why the session could not be observed; empty when it could
    std::string report;
};

Session* session = nullptr;

void RunSession(Session& s) {
    s.scenario = BuildScenario();
    auto started = ShellWithDouble::Start(kPaths, s.scenario.text, L"session", kProfileBaseName);
    if (!started.ok()) {
        s.failure = started.err->Text();
        return;
    }
    s.run = std::move(started.value);
    auto window = s.run->Process().WaitForWindow(webview::kWindowClass, Widen(shell::ProductName));
    if (!window.ok()) {
        s.failure = window.err->Text();
        return;
    }
    s.window = window.value;
    // Every step has run once its end is logged; the window has its size by then.
    const std::string lastStep = std::to_string(s.scenario.lastStep);
    auto done = s.run->WaitForLog(
        [&](const Log& log) { return log.FirstWith("note", "step-end", "index", lastStep) != nullptr; });
    if (!done.ok()) {
        s.failure = done.err->Text();
        return;
    }
    s.geometry = GetGeometry(s.window);
    // The user closes the window with its close button.
    if (auto err = AskToClose(s.window)) {
        s.failure = err->Text();
        return;
    }
    auto code = s.run->WaitForExitWithoutPrompt();
    if (!code.ok()) {
        s.failure = code.err->Text();
        return;
    }
    s.exitCode = code.value;
    auto log = s.run->ReadLog();
    if (!log.ok()) {
        s.failure = log.err->Text();
        return;
    }
    s.log = std::move(log.value);
    auto messages = s.run->LoggedMessagesBeforeTheClose();
    if (!messages.ok()) {
        s.failure = messages.err->Text();
        return;
    }
    s.messages = std::move(messages.value);
}

class BrowserHostSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A script left by an earlier run must not stand in for this one's.
        ::DeleteFileW(JoinPath(kPageScripts, kBridgeFile).c_str());
        ::DeleteFileW(JoinPath(kPageScripts, kReplyFile).c_str());
        session = new Session();
        RunSession(*session);
        if (session->run) {
            session->report = session->run->Report();
        }
    }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }
    void SetUp() override { ASSERT_EQ(session->failure, "") << session->report; }

    const Log& log() const { return session->log; }
    const std::string& report() const { return session->report; }

    // The one call of that name; a test failure when there is not exactly one.
    const Record* Only(std::string_view name) const {
        const auto calls = log().Calls(name);
        EXPECT_EQ(calls.size(), 1u) << name;
        return calls.size() == 1 ? calls.front() : nullptr;
    }
    // The shell's one navigation to the application (the close at the end
    // navigates to about:blank first, to ask the page).
    const Record* Navigate() const {
        const auto calls = PageNavigations(log());
        EXPECT_EQ(calls.size(), 1u) << "ICoreWebView2.Navigate";
        return calls.size() == 1 ? calls.front() : nullptr;
    }
    std::string View() const {
        const Record* got = Only("ICoreWebView2Controller.get_CoreWebView2");
        return got ? got->Out("*coreWebView2").value_or("") : "";
    }
    std::string Controller() const {
        const Record* invoke =
            log().First("invoke", "ICoreWebView2CreateCoreWebView2ControllerCompletedHandler.Invoke");
        return invoke ? invoke->In("createdController").value_or("") : "";
    }
};

TEST_F(BrowserHostSession, HandsTheProfileFolderToTheRuntimeAsItsUserDataFolder) {
    const Record* create = Only("WebView2Loader.CreateCoreWebView2EnvironmentWithOptions");
    ASSERT_NE(create, nullptr);
    const std::wstring profile = session->run->ProfileBase() + L"\\Tamberlyn\\Loomstead";
    EXPECT_EQ(WideText(create->In("userDataFolder")), profile);
    EXPECT_EQ(create->In("browserExecutableFolder"), Value("null"));  // the installed runtime
    EXPECT_EQ(create->In("environmentOptions"), Value("0x0"));
    EXPECT_NE(create->In("environmentCreatedHandler"), Value("0x0"));
    EXPECT_TRUE(IsFolder(profile));
}

TEST_F(BrowserHostSession, AsksForTheControllerOnItsOwnWindow) {
    const Record* create = Only("ICoreWebView2Environment.CreateCoreWebView2Controller");
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->In("parentWindow"), PointerText(session->window));
    EXPECT_EQ(create->In("parentIsWindow"), Value("1"));
}

TEST_F(BrowserHostSession, RegistersItsHandlersInOrderWhenTheControllerIsReady) {
    struct Registration {
        const char* call;
        const char* handlerField;
        const char* handlerInterface;
        bool onController;
        bool raised = true;  // this session raises the event
    };
    const Registration expected[] = {
        // the host's own
        {"ICoreWebView2.add_WebMessageReceived", "handler", "ICoreWebView2WebMessageReceivedEventHandler", false},
        // The runtime raises it only for a filter the shell added, and it adds none.
        {"ICoreWebView2.add_WebResourceRequested", "eventHandler", "ICoreWebView2WebResourceRequestedEventHandler",
         false, false},
        {"ICoreWebView2Controller.add_AcceleratorKeyPressed", "eventHandler",
         "ICoreWebView2AcceleratorKeyPressedEventHandler", true},
        // the main view's components: the permissions, the navigation rule
        // (its events: hostile_pages_test.cpp), the offline page, new windows
        // and process failures (their events: popups_test.cpp)
        {"ICoreWebView2.add_PermissionRequested", "eventHandler", "ICoreWebView2PermissionRequestedEventHandler",
         false},
        {"ICoreWebView2.add_NavigationStarting", "eventHandler", "ICoreWebView2NavigationStartingEventHandler", false},
        {"ICoreWebView2.add_FrameNavigationStarting", "eventHandler", "ICoreWebView2NavigationStartingEventHandler",
         false, false},
        {"ICoreWebView2.add_NavigationStarting", "eventHandler", "ICoreWebView2NavigationStartingEventHandler", false},
        {"ICoreWebView2.add_NavigationCompleted", "eventHandler", "ICoreWebView2NavigationCompletedEventHandler",
         false},
        // on the view's ICoreWebView2_4 face: a status 9 is a download only after it
        {"ICoreWebView2.add_DownloadStarting", "eventHandler", "ICoreWebView2DownloadStartingEventHandler", false,
         false},
        {"ICoreWebView2.add_NewWindowRequested", "eventHandler", "ICoreWebView2NewWindowRequestedEventHandler", false,
         false},
        {"ICoreWebView2.add_ProcessFailed", "eventHandler", "ICoreWebView2ProcessFailedEventHandler", false, false},
        // the close guard: a close at the user's hand asks the page first
        {"ICoreWebView2.add_NavigationStarting", "eventHandler", "ICoreWebView2NavigationStartingEventHandler", false},
        {"ICoreWebView2.add_NavigationCompleted", "eventHandler", "ICoreWebView2NavigationCompletedEventHandler",
         false},
        // the document tracker: replies follow documents
        {"ICoreWebView2.add_NavigationStarting", "eventHandler", "ICoreWebView2NavigationStartingEventHandler", false},
        {"ICoreWebView2.add_ContentLoading", "eventHandler", "ICoreWebView2ContentLoadingEventHandler", false},
        {"ICoreWebView2.add_NavigationCompleted", "eventHandler", "ICoreWebView2NavigationCompletedEventHandler",
         false},
    };
    std::vector<const Record*> adds;
    for (const Record& r : log().Records()) {
        // The view's and the controller's (the environment's own comes before the controller exists).
        if (r.kind == "call" && r.name.find(".add_") != std::string::npos &&
            !r.name.starts_with("ICoreWebView2Environment.")) {
            adds.push_back(&r);
        }
    }
    std::vector<std::string> expectedNames;
    for (const Registration& e : expected) {
        expectedNames.push_back(std::string("call ") + e.call);
    }
    ASSERT_EQ(Names(adds), expectedNames) << report();

    const Record* ready = log().First("invoke", "ICoreWebView2CreateCoreWebView2ControllerCompletedHandler.Invoke");
    ASSERT_NE(ready, nullptr);
    const Record* readyEnd = log().First("return", ready->name, ready->index);
    ASSERT_NE(readyEnd, nullptr);
    std::vector<std::string> handlers;
    for (std::size_t i = 0; i < adds.size(); ++i) {
        const Registration& e = expected[i];
        const Record& add = *adds[i];
        EXPECT_GT(add.index, ready->index) << e.call;
        EXPECT_LT(add.index, readyEnd->index) << e.call;
        EXPECT_EQ(add.In("this"), e.onController ? Controller() : View()) << e.call;
        EXPECT_EQ(add.Out("hr"), kOk) << e.call;
        const std::string handler = add.In(e.handlerField).value_or("");
        handlers.push_back(handler);
        if (!e.raised) {
            continue;
        }
        // The object registered is one the control later calls for the event
        // (several components may listen to one event, each with its own: every
        // handler of it is called).
        const auto invokes = log().All("invoke", std::string(e.handlerInterface) + ".Invoke");
        ASSERT_FALSE(invokes.empty()) << e.handlerInterface;
        bool called = false;
        for (const Record* invoke : invokes) {
            if (invoke->In("this") != handler) {
                continue;
            }
            called = true;
            EXPECT_EQ(invoke->In("sender"), e.onController ? Controller() : View()) << e.handlerInterface;
        }
        EXPECT_TRUE(called) << e.call;
    }
    // And the control calls no handler object that was not registered.
    for (const Registration& e : expected) {
        for (const Record* invoke : log().All("invoke", std::string(e.handlerInterface) + ".Invoke")) {
            const auto self = invoke->In("this").value_or("");
            EXPECT_NE(std::find(handlers.begin(), handlers.end(), self), handlers.end()) << e.handlerInterface;
        }
    }
    std::sort(handlers.begin(), handlers.end());
    EXPECT_EQ(std::unique(handlers.begin(), handlers.end()), handlers.end()) << "one handler object per event";
}

TEST_F(BrowserHostSession, RegistersTheBridgeScriptBeforeTheFirstNavigate) {
    const Record* script = Only("ICoreWebView2.AddScriptToExecuteOnDocumentCreated");
    const Record* navigate = Navigate();
    ASSERT_NE(script, nullptr);
    ASSERT_NE(navigate, nullptr);
    EXPECT_EQ(Text(script->In("javaScript")), webview::kBridgeScript);
    EXPECT_EQ(script->In("this"), View());
    // The script is ready only once its completion has run: the first
    // navigation waits for it.
    const std::string handler = script->In("handler").value_or("0x0");
    EXPECT_NE(handler, "0x0");
    const char* completion = "ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler.Invoke";
    const Record* invoked = log().First("invoke", completion);
    ASSERT_NE(invoked, nullptr) << report();
    EXPECT_EQ(invoked->In("this"), std::optional<std::string>(handler));
    const Record* ready = log().First("return", completion, invoked->index);
    ASSERT_NE(ready, nullptr) << report();
    EXPECT_LT(script->index, invoked->index);
    EXPECT_LT(ready->index, navigate->index);
    // ... and after the handlers, once the controller is ready.
    const Record* last = log().Calls("ICoreWebView2Controller.add_AcceleratorKeyPressed").back();
    EXPECT_GT(script->index, last->index);
}

TEST_F(BrowserHostSession, SwitchesOffDefaultContextMenusAndDevToolsBeforeNavigating) {
    const Record* settings = Only("ICoreWebView2.get_Settings");
    const Record* menus = Only("ICoreWebView2Settings.put_AreDefaultContextMenusEnabled");
    const Record* devTools = Only("ICoreWebView2Settings.put_AreDevToolsEnabled");
    const Record* navigate = Navigate();
    ASSERT_TRUE(settings && menus && devTools && navigate);
    EXPECT_EQ(settings->In("this"), View());
    const std::string object = settings->Out("*settings").value_or("none");
    EXPECT_EQ(menus->In("this"), object);
    EXPECT_EQ(menus->In("enabled"), Value("0"));
    EXPECT_EQ(devTools->In("this"), object);
    EXPECT_EQ(devTools->In("areDevToolsEnabled"), Value("0"));
    EXPECT_LT(menus->index, navigate->index);
    EXPECT_LT(devTools->index, navigate->index);
    // The settings object came as a reference of the shell's own: given
    // back once, after both settings were made.
    std::vector<const Record*> releases;
    for (const Record* r : log().Calls("ICoreWebView2Settings.Release")) {
        if (r->In("this") == object) {
            releases.push_back(r);
        }
    }
    ASSERT_EQ(releases.size(), 1u) << report();
    EXPECT_GT(releases[0]->index, menus->index);
    EXPECT_GT(releases[0]->index, devTools->index);
}

TEST_F(BrowserHostSession, FitsTheControlToTheClientAreaAfterSetSize) {
    const Record* navigate = Navigate();
    ASSERT_NE(navigate, nullptr);
    // The control covers the client area as soon as it exists ...
    const std::vector<const Record*> bounds = log().Calls("ICoreWebView2Controller.put_Bounds");
    ASSERT_FALSE(bounds.empty()) << report();
    EXPECT_LT(bounds.front()->index, navigate->index);
    // ... and the window grows by its frame once the first page is on its
    // way, the control with it.
    const Record* grown = nullptr;
    for (const Record* r : bounds) {
        if (r->index > navigate->index) {
            grown = r;
            break;
        }
    }
    ASSERT_NE(grown, nullptr) << report();
    EXPECT_EQ(grown->In("this"), Controller());
    EXPECT_EQ(grown->In("bounds"), Value("{0,0,1366,860}"));
    // What the user sees: the window's client area has that size.
    EXPECT_EQ(session->geometry.client.cx, shell::kWindowWidth);
    EXPECT_EQ(session->geometry.client.cy, shell::kWindowHeight);
}

TEST_F(BrowserHostSession, NavigatesTheViewToTheApplication) {
    const Record* navigate = Navigate();
    ASSERT_NE(navigate, nullptr);
    EXPECT_EQ(navigate->In("this"), View());
    EXPECT_EQ(Text(navigate->In("uri")), AppAddress());
}

// Every post: the shell reads the text and hands the very same buffer back
// as a web message, and does nothing else inside the event.
TEST_F(BrowserHostSession, EchoesEveryPostWithItsOwnText) {
    for (const auto& step : kPostSteps) {
        for (const Post& p : step) {
            SCOPED_TRACE(p.name);
            const auto e = EventOfLine(log(), session->scenario.postLines.at(&p));
            ASSERT_TRUE(e.has_value()) << report();
            // Its source first: only the application's documents are heard.
            ASSERT_EQ(Names(e->inside), (std::vector<std::string>{
                                            "call ICoreWebView2WebMessageReceivedEventArgs.get_Source",
                                            "call ICoreWebView2WebMessageReceivedEventArgs.TryGetWebMessageAsString",
                                            "call ICoreWebView2.PostWebMessageAsString"}));
            const Record& source = *e->inside[0];
            const Record& read = *e->inside[1];
            const Record& echo = *e->inside[2];
            EXPECT_EQ(source.In("this"), e->args);
            EXPECT_EQ(read.In("this"), e->args);
            EXPECT_EQ(echo.In("this"), View());
            if (p.isString) {
                EXPECT_EQ(read.Out("hr"), kOk);
                EXPECT_EQ(WideText(read.Out("text")), p.text);
                EXPECT_EQ(echo.In("webMessageAsString"), read.Out("*webMessageAsString"));
                EXPECT_EQ(WideText(echo.In("text")), p.text);
            } else {
                // No text to read, so none to give back.
                EXPECT_EQ(read.Out("note"), Value("not-a-string"));
                EXPECT_EQ(echo.In("webMessageAsString"), Value("0x0"));
                EXPECT_EQ(echo.In("text"), Value("null"));
            }
            EXPECT_EQ(e->ret->Out("hr"), kOk);
        }
    }
}

// The replies: exactly one per call, in the order the calls came, each after
// the echo of its call; the calls that came before the loop took its wake-up
// message are answered together, before anything else reaches the shell.
TEST_F(BrowserHostSession, AnswersEachCallWithItsReplyScriptInBatchesAfterItsEcho) {
    const auto scripts = log().Calls("ICoreWebView2.ExecuteScript");
    std::vector<std::string> got;
    for (const Record* r : scripts) {
        got.push_back(Text(r->In("javaScript")));
        EXPECT_EQ(r->In("this"), View());
        EXPECT_EQ(r->In("handler"), Value("0x0"));
    }
    // Batches: steps 0 and 1 together, then step 2.
    const std::vector<std::vector<std::size_t>> batches = {{0, 1}, {2}};
    std::vector<std::string> expected;
    for (const auto& batch : batches) {
        for (std::size_t step : batch) {
            for (const Post& p : kPostSteps[step]) {
                if (p.answers) {
                    expected.push_back(ExpectedReply(*p.answers));
                }
            }
        }
    }
    ASSERT_EQ(got, expected) << report();

    std::size_t next = 0;
    for (const auto& batch : batches) {
        const std::size_t lastStep = batch.back();
        const Record* stepEnd = log().FirstWith("note", "step-end", "index", std::to_string(lastStep));
        const Record* nextBegin = log().FirstWith("note", "step-begin", "index", std::to_string(lastStep + 1));
        ASSERT_TRUE(stepEnd && nextBegin) << report();
        std::size_t first = next;
        for (std::size_t step : batch) {
            for (const Post& p : kPostSteps[step]) {
                if (!p.answers) {
                    continue;
                }
                SCOPED_TRACE(p.name);
                const Record* reply = scripts[next];
                const auto e = EventOfLine(log(), session->scenario.postLines.at(&p));
                ASSERT_TRUE(e.has_value());
                EXPECT_GT(reply->index, e->ret->index) << "the reply comes after the echo";
                EXPECT_GT(reply->index, stepEnd->index) << "the whole batch has arrived first";
                EXPECT_LT(reply->index, nextBegin->index) << "answered before the next event";
                // One batch: nothing between the replies of one wake-up.
                EXPECT_EQ(reply->index, scripts[first]->index + (next - first));
                ++next;
            }
        }
    }
}

TEST_F(BrowserHostSession, LogsEveryPostThatIsNoCallAndNothingElse) {
    // Besides the runtime's version, once the environment exists.
    std::vector<std::string> expected = {"WebView2 Runtime version 0.0.0.0 runtime double"};
    for (const auto& step : kPostSteps) {
        for (const Post& p : step) {
            if (!p.answers) {
                expected.push_back(InvalidRpcLine(p.rejection, p.offset));
            }
        }
    }
    EXPECT_EQ(session->messages, expected) << report();
}

TEST_F(BrowserHostSession, AllowsClipboardReadOnlyToTheApplicationsOrigin) {
    ASSERT_EQ(session->scenario.permissionLines.size(), kPermissions.size());
    for (std::size_t i = 0; i < kPermissions.size(); ++i) {
        const PermissionCase& c = kPermissions[i];
        SCOPED_TRACE(c.name);
        const auto e = EventOfLine(log(), session->scenario.permissionLines[i]);
        ASSERT_TRUE(e.has_value()) << report();
        std::vector<const Record*> answers;
        for (const Record* r : e->inside) {
            EXPECT_EQ(r->kind, "call");
            EXPECT_EQ(r->In("this"), e->args) << r->name;  // only the request itself is touched
            EXPECT_NE(r->name, "ICoreWebView2PermissionRequestedEventArgs.GetDeferral");
            if (r->name == "ICoreWebView2PermissionRequestedEventArgs.put_State") {
                answers.push_back(r);
            }
        }
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0]->In("state"), std::to_string(c.state));
        EXPECT_EQ(answers[0]->Out("hr"), kOk);
        EXPECT_EQ(e->ret->Out("hr"), kOk);
    }
}

// The runtime raises WebResourceRequested only for requests a filter lets
// through; the shell adds none, so its handler is never reached (what the
// handler does with a request: tests/windows/edge/resource_handler_test.cpp).
TEST_F(BrowserHostSession, AddsNoResourceFilterSoNoResourceRequestReachesIt) {
    EXPECT_TRUE(log().Calls("ICoreWebView2.AddWebResourceRequestedFilter").empty()) << report();
    const Record* skipped =
        log().FirstWith("note", "no-filter", "line", std::to_string(session->scenario.resourceLine));
    EXPECT_NE(skipped, nullptr) << report();
    EXPECT_FALSE(EventOfLine(log(), session->scenario.resourceLine).has_value()) << report();
    EXPECT_TRUE(log().All("invoke", "ICoreWebView2WebResourceRequestedEventHandler.Invoke").empty()) << report();
}

TEST_F(BrowserHostSession, LeavesNavigationCompletionsAndAcceleratorKeysAlone) {
    for (std::size_t i = 0; i < kLeftAlone.size(); ++i) {
        SCOPED_TRACE(kLeftAlone[i].action);
        const auto e = EventOfLine(log(), session->scenario.leftAloneLines[i]);
        ASSERT_TRUE(e.has_value()) << report();
        EXPECT_EQ(e->invoke->name, std::string(kLeftAlone[i].handler) + ".Invoke");
        EXPECT_EQ(Names(e->inside), kLeftAlone[i].reads) << "nothing else inside the event";
        EXPECT_EQ(e->ret->Out("hr"), kOk);
    }
    EXPECT_TRUE(log().Calls("ICoreWebView2AcceleratorKeyPressedEventArgs.put_Handled").empty());
}

// The host keeps everything it took until the process ends (it closes the
// controller as its window goes, and only then), and calls only what the
// runtime implements, with arguments it can read.
TEST_F(BrowserHostSession, ReleasesOnlyTheSettingsObjectAndCallsOnlyWhatTheRuntimeHas) {
    EXPECT_EQ(log().Calls("ICoreWebView2Controller.Close").size(), 1u) << report();
    std::size_t releases = 0;
    // References the controller handed out as ICoreWebView2Controller2 (for
    // the default background) and not yet given back.
    std::size_t controller2Held = 0;
    for (const Record& r : log().Records()) {
        EXPECT_NE(r.kind, "error") << r.name;
        if (r.kind != "call") {
            continue;
        }
        const std::string method = r.name.substr(r.name.find('.') + 1);
        if (r.name == "ICoreWebView2Controller.QueryInterface" && r.In("riid") == Value("ICoreWebView2Controller2") &&
            r.Out("hr") == kOk) {
            ++controller2Held;
        }
        if (r.name == "ICoreWebView2Controller.Release") {
            // Each given back once, right after the put it was asked for; the
            // controller itself is kept for the run.
            EXPECT_EQ(controller2Held, 1u) << "a release with no ICoreWebView2Controller2 reference to give back";
            controller2Held -= controller2Held > 0 ? 1 : 0;
            continue;
        }
        if (method == "Release") {
            // The main view's one reference given back: its settings object,
            // once both settings are made. The environment, the controller
            // and the view are kept for the run.
            EXPECT_EQ(r.name, "ICoreWebView2Settings.Release");
            ++releases;
        }
        if (method == "Close") {
            EXPECT_EQ(r.name, "ICoreWebView2Controller.Close");
        }
        EXPECT_NE(method.rfind("remove_", 0), 0u) << r.name;
        EXPECT_NE(r.Out("note"), Value("unimplemented")) << r.name;
        // The one odd argument is the echo of a post that had no text.
        if (r.Out("note") == "bad-argument") {
            EXPECT_EQ(r.name, "ICoreWebView2.PostWebMessageAsString");
            EXPECT_EQ(r.In("text"), Value("null"));
        }
    }
    EXPECT_EQ(releases, 1u) << report();
    EXPECT_EQ(controller2Held, 0u) << "every ICoreWebView2Controller2 reference is given back";
    EXPECT_FALSE(log().Calls("ICoreWebView2Controller.put_DefaultBackgroundColor").empty()) << report();
}

TEST_F(BrowserHostSession, ClosingTheWindowEndsTheProgramWithCodeZero) {
    EXPECT_EQ(session->exitCode, 0u) << report();
    // The close was the user's, after the last event; from then on the shell
    // asked nothing more of the runtime than to navigate to about:blank (the
    // page's say first), to read that navigation's events, and, once it
    // completed, to close the controller, before its window went.
    const Record* lastStep = log().FirstWith("note", "step-end", "index", std::to_string(session->scenario.lastStep));
    ASSERT_NE(lastStep, nullptr);
    std::vector<std::string> calls;
    for (const Record* r : log().Between(lastStep->index, log().Size())) {
        if (r->kind == "call") {
            calls.push_back(r->name);
        }
    }
    ASSERT_GE(calls.size(), 2u) << report();
    EXPECT_EQ(calls.front(), "ICoreWebView2.Navigate");
    EXPECT_EQ(calls.back(), "ICoreWebView2Controller.Close");
    for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
        EXPECT_TRUE(calls[i].starts_with("ICoreWebView2NavigationStartingEventArgs.get_") ||
                    calls[i].starts_with("ICoreWebView2ContentLoadingEventArgs.get_") ||
                    calls[i].starts_with("ICoreWebView2NavigationCompletedEventArgs.get_"))
            << calls[i];
    }
    const Record* destroyed = log().First("note", "host-destroyed");
    ASSERT_NE(destroyed, nullptr) << report();
    EXPECT_EQ(destroyed->In("closed"), Value("1"));
}

// The texts the runtime was given, for the page test in Chromium, which
// judges them on its own: the bridge script, and the first reply the shell
// ran, which settles the first call the page made.
TEST_F(BrowserHostSession, LeavesTheBridgeAndReplyScriptsForThePageTest) {
    ASSERT_EQ(kPostSteps.front().front().answers, kPageCall);
    const Record* bridge = Only("ICoreWebView2.AddScriptToExecuteOnDocumentCreated");
    const auto replies = log().Calls("ICoreWebView2.ExecuteScript");
    ASSERT_NE(bridge, nullptr);
    ASSERT_FALSE(replies.empty()) << report();
    ASSERT_FALSE(MakeFolders(kPageScripts));
    EXPECT_FALSE(WriteBytes(JoinPath(kPageScripts, kBridgeFile), Text(bridge->In("javaScript"))));
    EXPECT_FALSE(WriteBytes(JoinPath(kPageScripts, kReplyFile), Text(replies.front()->In("javaScript"))));
}

}  // namespace
}  // namespace e2e
