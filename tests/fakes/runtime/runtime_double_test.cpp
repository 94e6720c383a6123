// Tests of the WebView2 runtime double itself, run under Wine: the double is
// loaded as the shell loads it, driven through raw method-table slots, and its
// log is read back in the format that README.md documents.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(const wchar_t*, const wchar_t*, void*, void*);

constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);
constexpr HRESULT kNotImpl = static_cast<HRESULT>(0x80004001);
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057);

// --- loading the double

std::wstring widen(const std::string& utf8) {
    // The first call only measures. The length is passed explicitly, so no terminator is counted
    // or stored, and an empty input gives 0 units and an empty result.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// The build passes the double's path as the build system sees it; under Wine a
// Unix path is reached through Z:.
std::wstring doublePath() {
#ifdef LOOMSTEAD_FAKE_RUNTIME_DLL
    std::wstring path = widen(LOOMSTEAD_FAKE_RUNTIME_DLL);
    if (!path.empty() && path[0] == L'/') {
        for (wchar_t& c : path)
            if (c == L'/') c = L'\\';
        // For example /build/x.dll becomes Z:\build\x.dll. A path that does not begin with a slash
        // is passed on unchanged.
        path = L"Z:" + path;
    }
    return path;
#else
    wchar_t exe[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path(exe, n);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"WebView2Loader.dll";
#endif
}

CreateEnvironmentFn loadDouble() {
    // The static loads the double once per test process and never frees it, so whatever state the
    // module keeps carries over from one test to the next. A failed load is remembered as well and
    // gives null on every later call.
    static HMODULE module = LoadLibraryW(doublePath().c_str());
    if (module == nullptr) return nullptr;
    // A missing export gives null here too, so the one assertion in SetUp covers both a failed
    // load and a missing entry point.
    return reinterpret_cast<CreateEnvironmentFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
}

// --- the UI thread's message dispatch, observed

int gDispatchNumber = 0;  // counts DispatchMessageW calls
// This is a depth and not a flag because dispatches nest: a reaction that calls pumpFor dispatches
// further messages inside the outer one, and a flag would be cleared when the inner dispatch
// returned.
int gDispatchDepth = 0;   // > 0 while one runs

// The number goes up before the message is delivered, so every handler called from it records this
// dispatch's number. Two callbacks with equal numbers therefore came out of one message, which is
// how the tests tell "together" from "one after the other".
void dispatch(MSG& msg) {
    ++gDispatchNumber;
    ++gDispatchDepth;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    --gDispatchDepth;
}

// Dispatches until the queue holds no posted message (timers are not waited for).
void pumpUntilIdle() {
    // The null window filter takes messages for any window of this thread as well as messages
    // posted to the thread itself. Messages posted while the loop runs are picked up too, so one
    // call drains a whole chain of completions in which each posts the next.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) dispatch(msg);
}

// --- calling the double's objects by slot, as the shell does

template <class R, class... A>
R callSlot(void* object, int slot, A... args) {
    using Fn = R(STDMETHODCALLTYPE*)(void*, A...);
    // The object's first word points at its method table. Slots 0 to 2 are QueryInterface, AddRef
    // and Release, so an interface's own methods begin at 3. The signature is built from the
    // argument types at the call and nothing checks it against the method: a caller must pass the
    // exact types, such as 0u for a UINT32.
    void* const* table = *static_cast<void* const* const*>(object);
    return reinterpret_cast<Fn>(table[slot])(object, args...);
}

// --- a handler object as the shell implements one

struct Invocation {
    DWORD thread;
    int dispatchNumber;  // which dispatch it arrived in
    bool inDispatch;
    // This means something for completion handlers only, whose first argument is an HRESULT. For
    // an event handler the first argument is the sender, and this holds the low half of its
    // pointer.
    std::uint32_t code;  // low 32 bits of the first argument
    std::uintptr_t first;
    std::uintptr_t second;
};

// A COM object laid out by hand. The table pointer has to stay the first member, because a caller
// finds the methods through the object's first word. Lifetime is that of the C++ variable:
// reference counts are ignored, so a test must keep the handler alive for as long as a callback
// may still arrive.
struct TestHandler {
    void* const* vtbl;
    std::vector<Invocation> invocations;
    std::function<void(std::uintptr_t, std::uintptr_t)> react;

    TestHandler();

    // Refuses every interface and clears the out cell, as COM asks of a failed query.
    static HRESULT STDMETHODCALLTYPE QueryInterface(TestHandler*, const IID*, void** ppv) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    static ULONG STDMETHODCALLTYPE AddRef(TestHandler*) { return 1; }
    // Nothing is deleted here, so the double's Release cannot free a handler that lives on a
    // test's stack or inside the fixture.
    static ULONG STDMETHODCALLTYPE Release(TestHandler*) { return 1; }
    // Both arguments are taken as pointer-sized integers, so one Invoke serves completions (code,
    // object) and events (sender, arguments) alike.
    static HRESULT STDMETHODCALLTYPE Invoke(TestHandler* self, std::uintptr_t first, std::uintptr_t second) {
        self->invocations.push_back({GetCurrentThreadId(), gDispatchNumber, gDispatchDepth > 0,
                                     static_cast<std::uint32_t>(first), first, second});
        // Runs after the invocation was recorded, so a reaction that pumps messages, and any check
        // made inside that loop, already finds this call counted.
        if (self->react) self->react(first, second);
        return S_OK;
    }
};

// The order is the binary interface: the three IUnknown methods and then Invoke, which puts Invoke
// in slot 3. Reordering the entries would make the double call the wrong function.
void* const kHandlerTable[] = {
    reinterpret_cast<void*>(&TestHandler::QueryInterface),
    reinterpret_cast<void*>(&TestHandler::AddRef),
    reinterpret_cast<void*>(&TestHandler::Release),
    reinterpret_cast<void*>(&TestHandler::Invoke),
};

TestHandler::TestHandler() : vtbl(kHandlerTable) {}

// --- reading the log

std::vector<std::string> splitLines(const std::string& text) {
    // The text "a\nb\n" gives two lines and no empty third one, while a blank line in the middle
    // is kept as an empty string. A last line without a newline still counts, and an empty text
    // gives an empty list.
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The value of `key` in a log line (up to the next blank outside quotes), or "<absent>".
std::string fieldOf(const std::string& line, const std::string& key) {
    // The blank in front and the equals sign behind make the key match whole: "settings" does not
    // find " *settings=", which is a field of its own. The first match wins.
    std::size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return "<absent>";
    at += key.size() + 2;
    std::size_t end = at;
    bool quoted = false;
    while (end < line.size() && (quoted || line[end] != ' ')) {
        // Inside quotes a backslash takes the next character with it, so an escaped quote does not
        // end the value. For uri="a\"b c" hr=1 the result is "a\"b c", with the quotes and escapes
        // kept as logged; expected values have to be written the same way.
        if (line[end] == '\\' && quoted)
            ++end;
        else if (line[end] == '"')
            quoted = !quoted;
        ++end;
    }
    return line.substr(at, end - at);
}

// Has to print exactly as the log does, in lower case and without padding, because the tests
// compare the two as strings. Null gives 0x0.
std::string pointerText(const void* p) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    return buf;
}

// Gives each test its own log and scenario file, named to the double through environment
// variables, while the loaded module is shared. The order is fixed: SetUp sets the variables,
// start writes the scenario and calls the entry point, pumping delivers the callbacks, and only
// then does the log hold what a test looks for. The two handlers are members so that they outlive
// the pump in TearDown.
class RuntimeDouble : public ::testing::Test {
protected:
    void SetUp() override {
        create_ = loadDouble();
        ASSERT_NE(create_, nullptr) << "the double did not load";
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps two runs at the same time apart. The name of a parameterised test
        // contains a slash, as in "AreNamed/3", which the loop below turns into an underscore so
        // that it does not read as a folder.
        std::wstring base = std::wstring(temp) + L"runtime-double-" + widen(test->name()) + L"-" +
                            std::to_wstring(GetCurrentProcessId());
        for (wchar_t& c : base)
            if (c == L'/') c = L'_';
        logPath_ = base + L".log";
        scenarioPath_ = base + L".scenario";
        // Many checks count matching lines, so a log left behind by an earlier run would spoil
        // them.
        DeleteFileW(logPath_.c_str());
        SetEnvironmentVariableW(L"LOOMSTEAD_FAKE_LOG", logPath_.c_str());
        SetEnvironmentVariableW(L"LOOMSTEAD_FAKE_SCENARIO", scenarioPath_.c_str());
    }

    void TearDown() override {
        // Messages still queued would otherwise be dispatched by the next test's pump, on the same
        // thread. Pumping comes before the deletion so that lines written meanwhile go to a file
        // that is then removed.
        pumpUntilIdle();
        DeleteFileW(logPath_.c_str());
        DeleteFileW(scenarioPath_.c_str());
    }

    // Returns only the entry point's own answer; the environment reaches the handler later, once
    // the caller pumps messages. A scenario is refused through this return value.
    HRESULT start(const std::string& scenario, TestHandler* handler, const wchar_t* userDataFolder = L"C:\\profile") {
        HANDLE f = CreateFileW(scenarioPath_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        DWORD written = 0;
        WriteFile(f, scenario.data(), static_cast<DWORD>(scenario.size()), &written, nullptr);
        // The file was opened without sharing, so it has to be closed before the entry point can
        // open it.
        CloseHandle(f);
        return create_(nullptr, userDataFolder, nullptr, handler);
    }

    std::vector<std::string> log() const {
        // Sharing write and delete lets this open succeed while another handle has the log open
        // for writing. A log that does not exist yet reads as no lines at all.
        HANDLE f = CreateFileW(logPath_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        std::string text;
        char chunk[4096];
        DWORD got = 0;
        while (f != INVALID_HANDLE_VALUE && ReadFile(f, chunk, sizeof chunk, &got, nullptr) && got)
            text.append(chunk, got);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        return splitLines(text);
    }

    // Lines that start with `kind name ` (for example "call ICoreWebView2.Navigate").
    std::vector<std::string> lines(const std::string& kindAndName) const {
        // The file is read again on every call, so the result reflects the moment of the call. The
        // blank added to the prefix stops longer names from matching: "note navigation" does not
        // count "note navigation-completed", and "call ICoreWebView2.Navigate" does not count
        // NavigateToString.
        std::vector<std::string> found;
        for (const std::string& l : log())
            if (l.compare(0, kindAndName.size() + 1, kindAndName + " ") == 0) found.push_back(l);
        return found;
    }

    // The helper returns a value, so it can only use a non-fatal check. When there is no line it
    // returns an empty string, for which fieldOf answers "<absent>", and the test goes on to
    // report its remaining checks. With several lines the first is returned.
    std::string only(const std::string& kindAndName) const {
        auto found = lines(kindAndName);
        EXPECT_EQ(found.size(), 1u) << "lines starting with " << kindAndName;
        return found.empty() ? std::string() : found[0];
    }

    // Index of the first line starting with `prefix`, or -1.
    int indexOf(const std::string& prefix) const {
        // Unlike lines(), this compares the bare prefix, so a caller may include fields, as in
        // "note step-end index=0". Since -1 sorts before every position, an order check with
        // EXPECT_LT also passes when its first line is absent.
        auto all = log();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
        return -1;
    }

    // Runs the scenario up to a ready view, as the shell would: environment, then
    // a controller on `parent`, then the view.
    void* startView(const std::string& scenario, HWND parent) {
        // Both reactions are set before the entry point is called and form a chain: the
        // environment's completion asks for the controller, and the controller's completion
        // fetches the view. They use the objects without looking at the code, so this helper suits
        // scenarios that hand over both.
        controllerDone_.react = [this](std::uintptr_t, std::uintptr_t controller) {
            controller_ = reinterpret_cast<void*>(controller);
            callSlot<HRESULT>(controller_, 25, &view_);  // get_CoreWebView2
        };
        environmentDone_.react = [this, parent](std::uintptr_t, std::uintptr_t environment) {
            callSlot<HRESULT>(reinterpret_cast<void*>(environment), 3, parent,
                              &controllerDone_);  // CreateCoreWebView2Controller
        };
        EXPECT_EQ(start(scenario, &environmentDone_), S_OK);
        // One pump is enough, because the controller's completion is posted while the
        // environment's is being dispatched and the same loop finds it.
        pumpUntilIdle();
        // Non-fatal, as the function returns a value. Tests that go on to use the view assert it
        // once more themselves.
        EXPECT_NE(view_, nullptr);
        return view_;
    }

    CreateEnvironmentFn create_ = nullptr;
    std::wstring logPath_;
    std::wstring scenarioPath_;
    TestHandler environmentDone_;
    TestHandler controllerDone_;
    void* controller_ = nullptr;
    void* view_ = nullptr;
};

// A plain top-level window standing in for the shell's; it records WM_CLOSE.
// Only a test that needs it shows the window: unmapping a shown window costs
// Wine a long wait when no window manager runs.
struct ShellWindow {
    HWND hwnd = nullptr;
    // Static because a window procedure has no object to write to. All instances share it and each
    // constructor resets it, so creating a second window also forgets the closes counted for the
    // first.
    static inline int closes = 0;

    static LRESULT CALLBACK proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == WM_CLOSE) {
            // Answered without DefWindowProcW, which would destroy the window on WM_CLOSE. The
            // handle therefore stays valid for the checks that follow and for the destructor.
            ++closes;
            return 0;
        }
        return DefWindowProcW(h, m, w, l);
    }
    explicit ShellWindow(bool shown = false) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"runtime-double-test-shell";
        RegisterClassExW(&wc);  // a second registration fails harmlessly
        closes = 0;
        hwnd = CreateWindowExW(0, wc.lpszClassName, L"shell", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                               wc.hInstance, nullptr);
        if (shown) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    }
    ~ShellWindow() { DestroyWindow(hwnd); }
};

// --- completions

struct CompletionCase {
    const char* scenario;
    HRESULT code;
    // Kept apart from the code because the two do not follow from a comparison with S_OK: S_FALSE
    // is a success code too and still comes with an object, while E_FAIL comes with null.
    bool handsObject;
};

class CompletionCodes : public RuntimeDouble, public ::testing::WithParamInterface<CompletionCase> {};

// Runs once per outcome and checks the same completion twice, first through what the handler
// received and then through what the log says about it.
TEST_P(CompletionCodes, ArriveOnTheCallingThreadFromItsMessageDispatch) {
    const CompletionCase& c = GetParam();
    TestHandler done;
    ASSERT_EQ(start(c.scenario, &done, L"C:\\users\\me\\Loomstead"), S_OK);
    // At this point the entry point has returned and nothing has been pumped, so an invocation
    // here could only have come from inside the call.
    EXPECT_TRUE(done.invocations.empty()) << "delivered inside the creating call";

    pumpUntilIdle();

    ASSERT_EQ(done.invocations.size(), 1u);
    const Invocation& got = done.invocations[0];
    EXPECT_EQ(got.thread, GetCurrentThreadId());
    // The thread check alone would not show this: a call made directly from the creating function
    // is on the same thread too, but at dispatch depth 0.
    EXPECT_TRUE(got.inDispatch);
    EXPECT_EQ(got.code, static_cast<std::uint32_t>(c.code));
    EXPECT_EQ(got.second != 0, c.handsObject);

    std::string call = only("call WebView2Loader.CreateCoreWebView2EnvironmentWithOptions");
    EXPECT_EQ(fieldOf(call, "browserExecutableFolder"), "null");
    EXPECT_EQ(fieldOf(call, "userDataFolder"), "\"C:\\\\users\\\\me\\\\Loomstead\"");
    EXPECT_EQ(fieldOf(call, "environmentCreatedHandler"), pointerText(&done));
    EXPECT_EQ(fieldOf(call, "hr"), "0x00000000");

    const std::string handler = "ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler";
    std::string invoke = only("invoke " + handler + ".Invoke");
    char code[16];
    // The log pads codes to eight digits, so S_FALSE has to read 0x00000001 here.
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(c.code));
    EXPECT_EQ(fieldOf(invoke, "errorCode"), code);
    // In the failing case the handler got 0 as its second argument, and pointerText turns that
    // into 0x0, the text expected in the log.
    EXPECT_EQ(fieldOf(invoke, "createdEnvironment"), pointerText(reinterpret_cast<void*>(got.second)));
    EXPECT_EQ(fieldOf(only("return " + handler + ".Invoke"), "hr"), "0x00000000");
    // The reference the runtime holds on a pending handler is taken and given back.
    EXPECT_EQ(lines("invoke " + handler + ".AddRef").size(), 1u);
    EXPECT_EQ(lines("invoke " + handler + ".Release").size(), 1u);
}

// The empty scenario stands for the default outcome, which is success with an environment.
INSTANTIATE_TEST_SUITE_P(EnvironmentCompletion, CompletionCodes,
                         ::testing::Values(CompletionCase{"", S_OK, true},
                                           CompletionCase{"environment hr=S_FALSE\n", S_FALSE, true},
                                           CompletionCase{"environment hr=E_FAIL\n", kFail, false}));

TEST_F(RuntimeDouble, ControllerCompletionFollowsTheEnvironmentsAndOwnsAChildOfTheParent) {
    ShellWindow shell;
    void* view = startView("controller hr=S_FALSE\n", shell.hwnd);
    ASSERT_NE(view, nullptr);

    ASSERT_EQ(environmentDone_.invocations.size(), 1u);
    ASSERT_EQ(controllerDone_.invocations.size(), 1u);
    const Invocation& got = controllerDone_.invocations[0];
    EXPECT_TRUE(got.inDispatch);
    // The controller was requested from inside the environment's handler. A strictly greater
    // number shows that its completion was neither called from that request nor delivered by the
    // same message, but came with a later one.
    EXPECT_GT(got.dispatchNumber, environmentDone_.invocations[0].dispatchNumber);
    EXPECT_EQ(got.code, 1u);  // S_FALSE still hands the controller over
    // FindWindowExW looks at direct children only, so this finds the host window just when it was
    // created right under the shell's window.
    EXPECT_NE(FindWindowExW(shell.hwnd, nullptr, L"LoomsteadRuntimeDoubleHost", nullptr), nullptr);

    std::string create = only("call ICoreWebView2Environment.CreateCoreWebView2Controller");
    EXPECT_EQ(fieldOf(create, "slot"), "3");
    EXPECT_EQ(fieldOf(create, "parentWindow"), pointerText(shell.hwnd));
    EXPECT_EQ(fieldOf(create, "parentIsWindow"), "1");
    EXPECT_EQ(fieldOf(create, "handler"), pointerText(&controllerDone_));
    std::string get = only("call ICoreWebView2Controller.get_CoreWebView2");
    // A star in a field name marks what the call wrote to its out cell. The pointer in the log has
    // to be the one the controller handed to the test.
    EXPECT_EQ(fieldOf(get, "*coreWebView2"), pointerText(view));
}

// --- the timeline

TEST_F(RuntimeDouble, PagePostsOfOneStepArriveInOneDispatchAfterNavigate) {
    ShellWindow shell;
    // The first step waits for a navigation and carries three posts: a JSON text, a text with a
    // lone surrogate, and a number. The second step holds a permission request and is due once the
    // first has ended.
    void* view = startView(
        "step after=navigate\n"
        "post text=\"{\\\"id\\\":7,\\\"method\\\":\\\"m\\\",\\\"params\\\":[]}\"\n"
        "post text=\"a\\ud800b\\u{1F600}\"\n"
        "post json=\"42\"\n"
        "step after=together\n"
        "permission kind=6 uri=\"https://app.example/\"\n",
        shell.hwnd);
    ASSERT_NE(view, nullptr);

    struct Received {
        HRESULT hr;
        std::wstring text;
        bool cellNull;
        int dispatchNumber;
    };
    std::vector<Received> received;
    TestHandler onMessage;
    // The reaction plays the shell's part. It takes the text out of the message, stores what it
    // got together with the dispatch number, and posts the same text back.
    onMessage.react = [&](std::uintptr_t sender, std::uintptr_t args) {
        EXPECT_EQ(reinterpret_cast<void*>(sender), view);
        wchar_t* text = nullptr;
        HRESULT hr = callSlot<HRESULT>(reinterpret_cast<void*>(args), 5, &text);  // TryGet...
        received.push_back({hr, text ? text : L"", text == nullptr, gDispatchNumber});
        if (text) callSlot<HRESULT>(view, 33, text);  // PostWebMessageAsString: the echo
        // The caller owns the string a getter returns. The echo above has to come first because it
        // passes this very pointer, and freeing null does nothing, which covers the post without a
        // string.
        CoTaskMemFree(text);
    };
    TestHandler onPermission;
    int permissionDispatch = 0;
    onPermission.react = [&](std::uintptr_t, std::uintptr_t args) {
        permissionDispatch = gDispatchNumber;
        UINT32 kind = 0;
        callSlot<HRESULT>(reinterpret_cast<void*>(args), 4, &kind);                // get_PermissionKind
        // The state depends on the kind just read, so the logged state=1 checked below also proves
        // that the getter answered 6.
        callSlot<HRESULT>(reinterpret_cast<void*>(args), 7, kind == 6 ? 1u : 0u);  // put_State
    };
    INT64 token = 0;
    ASSERT_EQ(callSlot<HRESULT>(view, 34, &onMessage, &token), S_OK);     // add_WebMessageReceived
    ASSERT_EQ(callSlot<HRESULT>(view, 23, &onPermission, &token), S_OK);  // add_PermissionRequested
    pumpUntilIdle();
    // The handlers are registered and the queue is empty, yet nothing has arrived: only Navigate
    // can release the step.
    EXPECT_TRUE(received.empty()) << "the step waits for Navigate";

    ASSERT_EQ(callSlot<HRESULT>(view, 5, L"https://app.example/ls/"), S_OK);  // Navigate
    pumpUntilIdle();

    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].hr, S_OK);
    EXPECT_EQ(received[0].text, L"{\"id\":7,\"method\":\"m\",\"params\":[]}");
    // The literal is split because a hexadecimal escape takes every hex digit that follows, and
    // "b" is one: \xD800b would be a single escape. The emoji U+1F600 arrives as the surrogate
    // pair D83D DE00, while the lone D800 has to pass through unchanged.
    EXPECT_EQ(received[1].text, std::wstring(L"a\xD800"
                                             L"b\xD83D\xDE00"));
    EXPECT_EQ(received[2].hr, kInvalidArg);  // a non-string post
    EXPECT_TRUE(received[2].cellNull);
    // Three posts of one step share a dispatch number, and the permission request of the next step
    // has a higher one.
    EXPECT_EQ(received[0].dispatchNumber, received[1].dispatchNumber);
    EXPECT_EQ(received[1].dispatchNumber, received[2].dispatchNumber);
    EXPECT_GT(permissionDispatch, received[2].dispatchNumber);

    auto tryGets = lines("call ICoreWebView2WebMessageReceivedEventArgs.TryGetWebMessageAsString");
    ASSERT_EQ(tryGets.size(), 3u);
    EXPECT_EQ(fieldOf(tryGets[1], "text"), "\"a\\ud800b\xF0\x9F\x98\x80\"");
    EXPECT_EQ(fieldOf(tryGets[2], "hr"), "0x80070057");
    auto echoes = lines("call ICoreWebView2.PostWebMessageAsString");
    // Two and not three, since the post of a number gave the reaction no text to send back.
    ASSERT_EQ(echoes.size(), 2u);
    // Both sides are pointer values: the buffer the getter handed out is the one the echo passed
    // in. The text is compared separately on the next line.
    EXPECT_EQ(fieldOf(echoes[1], "webMessageAsString"), fieldOf(tryGets[1], "*webMessageAsString"));
    EXPECT_EQ(fieldOf(echoes[1], "text"), fieldOf(tryGets[1], "text"));
    EXPECT_EQ(fieldOf(only("call ICoreWebView2.Navigate"), "uri"), "\"https://app.example/ls/\"");
    std::string state = only("call ICoreWebView2PermissionRequestedEventArgs.put_State");
    EXPECT_EQ(fieldOf(state, "slot"), "7");
    EXPECT_EQ(fieldOf(state, "state"), "1");
    EXPECT_LT(indexOf("note step-end index=0"), indexOf("note step-begin index=1"));
}

// navigation-result: each of the shell's navigations completes later, from the
// dispatch, with the outcomes of its own list in order, then with success; a
// navigation started before the previous one completed cancels that one.
TEST_F(RuntimeDouble, NavigationResultsCompleteTheShellsNavigationsInOrder) {
    ShellWindow shell;
    // There are two separate lists: one outcome for Navigate, and two for NavigateToString. Traced
    // through the test, navigation 1 fails with 13, navigation 2 is cancelled with 14, navigation
    // 3 finds its list empty and succeeds, and navigation 4 fails with 7.
    void* view = startView(
        "navigation-result success=0 status=13\n"
        "navigation-result for=string success=0 status=7 count=2\n"
        "browser-version text=\"9.8.7\"\n",
        shell.hwnd);
    ASSERT_NE(view, nullptr);

    struct Completed {
        BOOL success;
        UINT32 status;
        UINT64 id;
        std::wstring source;
    };
    std::vector<Completed> completed;
    TestHandler onCompleted;
    onCompleted.react = [&](std::uintptr_t, std::uintptr_t args) {
        // The starting values are none that the test expects, so a getter that returns without
        // writing its cell shows up in the comparisons.
        Completed c{-1, 99, 0, L""};
        void* a = reinterpret_cast<void*>(args);
        callSlot<HRESULT>(a, 3, &c.success);  // get_IsSuccess
        callSlot<HRESULT>(a, 4, &c.status);   // get_WebErrorStatus
        callSlot<HRESULT>(a, 5, &c.id);       // get_NavigationId
        wchar_t* source = nullptr;
        callSlot<HRESULT>(view, 4, &source);  // get_Source
        c.source = source ? source : L"(null)";
        CoTaskMemFree(source);
        completed.push_back(c);
    };
    INT64 token = 0;
    ASSERT_EQ(callSlot<HRESULT>(view, 15, &onCompleted, &token), S_OK);  // add_NavigationCompleted

    ASSERT_EQ(callSlot<HRESULT>(view, 5, L"https://app.example/ls/"), S_OK);  // Navigate
    EXPECT_TRUE(completed.empty()) << "never from inside the call";
    pumpUntilIdle();
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].success, FALSE);
    EXPECT_EQ(completed[0].status, 13u);
    EXPECT_EQ(completed[0].id, 1u);
    EXPECT_EQ(completed[0].source, L"https://app.example/ls/");

    // A page, and at once the application again: the page's load is cancelled.
    ASSERT_EQ(callSlot<HRESULT>(view, 6, L"<p>offline</p>"), S_OK);  // NavigateToString
    // No pump runs between the two calls, so the page's load is still pending when this navigation
    // begins. Both completions then arrive in the pump below, the cancelled one first.
    ASSERT_EQ(callSlot<HRESULT>(view, 5, L"https://app.example/ls/"), S_OK);
    pumpUntilIdle();
    ASSERT_EQ(completed.size(), 3u);
    EXPECT_EQ(completed[1].success, FALSE);
    EXPECT_EQ(completed[1].status, 14u) << "OPERATION_CANCELED";
    EXPECT_EQ(completed[1].id, 2u);
    EXPECT_EQ(completed[2].success, TRUE) << "its list is used up";
    EXPECT_EQ(completed[2].status, 0u);
    EXPECT_EQ(completed[2].id, 3u);

    // The next page takes the second outcome of its own list.
    ASSERT_EQ(callSlot<HRESULT>(view, 6, L"<p>offline</p>"), S_OK);
    pumpUntilIdle();
    // The cancelled page had already used up the first of the two string outcomes, so this one
    // takes the second and no third is left.
    ASSERT_EQ(completed.size(), 4u);
    EXPECT_EQ(completed[3].status, 7u);
    // A page given as a string has no address of its own, and the view reports about:blank as its
    // source.
    EXPECT_EQ(completed[3].source, L"about:blank");

    auto notes = lines("note navigation");
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(fieldOf(notes[0], "kind"), "navigate");
    EXPECT_EQ(fieldOf(notes[1], "kind"), "string");
    EXPECT_EQ(fieldOf(notes[1], "line"), "2");
    // The field holds the scenario line the outcome came from. It is 2 for the string page above
    // and 0 here, where the list was used up and the default success applied.
    EXPECT_EQ(fieldOf(notes[2], "line"), "0");
    EXPECT_EQ(lines("note navigation-completed").size(), 4u);

    ASSERT_FALSE(environmentDone_.invocations.empty());
    void* environment = reinterpret_cast<void*>(environmentDone_.invocations[0].second);
    wchar_t* version = nullptr;
    ASSERT_EQ(callSlot<HRESULT>(environment, 5, &version), S_OK);  // get_BrowserVersionString
    EXPECT_EQ(std::wstring(version ? version : L"(null)"), L"9.8.7");
    CoTaskMemFree(version);
}

// The scenario sends the close request while the environment is still being created. The window
// has to see WM_CLOSE, and the completion handler must stay uncalled even after the queue has run
// empty.
TEST_F(RuntimeDouble, ClosingWhileTheEnvironmentIsCreatedReachesTheWindowBeforeAnyCompletion) {
    ShellWindow shell(true);
    TestHandler done;
    ASSERT_EQ(start("close at=environment\n", &done), S_OK);
    pumpUntilIdle();

    EXPECT_EQ(ShellWindow::closes, 1);
    EXPECT_TRUE(done.invocations.empty());
    EXPECT_EQ(fieldOf(only("note close"), "hwnd"), pointerText(shell.hwnd));
    EXPECT_EQ(fieldOf(only("note close"), "point"), "environment");
    EXPECT_TRUE(lines("invoke ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler.Invoke").empty());
}

// --- slots: names, unimplemented entries, odd arguments

struct SlotCase {
    const char* object;  // "controller", "view" or "settings"
    int slot;
    const char* expectedLine;  // "call <Interface>.<Method>"
    HRESULT expected;
    // This goes in as the first argument after the object, and the other two are zero. It is 0
    // unless a case needs a pointer that cannot be read or a value passed in a register.
    std::uintptr_t firstArgument = 0;
    const char* field = nullptr;  // a field the line must carry, with `value`
    const char* value = nullptr;
};

// No page is mapped at address 0x10.
constexpr std::uintptr_t kUnreadable = 0x10;

class Slots : public RuntimeDouble, public ::testing::WithParamInterface<SlotCase> {};

// Every slot is called with null, zero or unreadable arguments: the double must
// name the slot's method as the published order has it and answer without crashing.
TEST_P(Slots, AreNamedInPublishedOrderAndSurviveNullArguments) {
    const SlotCase& c = GetParam();
    ShellWindow shell;
    void* view = startView("", shell.hwnd);
    ASSERT_NE(view, nullptr);
    void* settings = nullptr;
    ASSERT_EQ(callSlot<HRESULT>(view, 3, &settings), S_OK);  // get_Settings
    // Any word other than "controller" or "view" selects the settings object.
    void* object = std::string(c.object) == "controller" ? controller_
                   : std::string(c.object) == "view"     ? view
                                                         : settings;

    // An arbitrary value that no call here would set. It is read back directly after the slot
    // call, before any other function can change the thread's last error.
    SetLastError(4321);
    // Three pointer-sized arguments go to every slot, whatever it declares. In the 64-bit Windows
    // calling convention the caller owns the argument space, so a method with fewer parameters
    // simply ignores the rest.
    HRESULT hr = callSlot<HRESULT>(object, c.slot, c.firstArgument, std::uintptr_t{0}, std::uintptr_t{0});
    EXPECT_EQ(GetLastError(), 4321u) << "the double must leave the last-error code alone";
    EXPECT_EQ(hr, c.expected);

    // Exactly one line must match, so a case cannot name a slot that the setup has already used,
    // such as get_Settings on the view or get_CoreWebView2 on the controller.
    std::string line = only(c.expectedLine);
    EXPECT_EQ(fieldOf(line, "slot"), std::to_string(c.slot));
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(c.expected));
    EXPECT_EQ(fieldOf(line, "hr"), code);
    if (c.expected == kNotImpl) {
        EXPECT_EQ(fieldOf(line, "note"), "unimplemented");
    }
    if (c.field != nullptr) {
        EXPECT_EQ(fieldOf(line, c.field), c.value);
    }
}

// What zero means depends on the slot: FALSE for a settings put, which succeeds, a missing input
// for Navigate (E_INVALIDARG), a missing out cell for a getter (E_POINTER). Bounds count as a
// pointer, as a RECT is too large for one register. A colour fits in one, so 0x80 reads as alpha
// 128 with black and is refused, being neither transparent nor opaque.
INSTANTIATE_TEST_SUITE_P(
    PublishedOrder, Slots,
    ::testing::Values(
        SlotCase{"controller", 6, "call ICoreWebView2Controller.put_Bounds", kInvalidArg},
        SlotCase{"controller", 12, "call ICoreWebView2Controller.MoveFocus", S_OK},
        SlotCase{"controller", 19, "call ICoreWebView2Controller.add_AcceleratorKeyPressed", kInvalidArg},
        SlotCase{"controller", 23, "call ICoreWebView2Controller.NotifyParentWindowPositionChanged", S_OK},
        SlotCase{"controller", 15, "call ICoreWebView2Controller.add_GotFocus", kNotImpl},
        SlotCase{"view", 5, "call ICoreWebView2.Navigate", kInvalidArg},
        SlotCase{"view", 15, "call ICoreWebView2.add_NavigationCompleted", kInvalidArg},
        SlotCase{"view", 27, "call ICoreWebView2.AddScriptToExecuteOnDocumentCreated", kInvalidArg},
        SlotCase{"view", 29, "call ICoreWebView2.ExecuteScript", kInvalidArg},
        SlotCase{"view", 30, "call ICoreWebView2.CapturePreview", kNotImpl},
        SlotCase{"view", 33, "call ICoreWebView2.PostWebMessageAsString", kInvalidArg},
        SlotCase{"view", 55, "call ICoreWebView2.add_WebResourceRequested", kInvalidArg},
        SlotCase{"view", 61, "call ICoreWebView2.add_WebResourceResponseReceived", kNotImpl},
        SlotCase{"view", 77, "call ICoreWebView2.slot77", kNotImpl},
        SlotCase{"settings", 12, "call ICoreWebView2Settings.put_AreDevToolsEnabled", S_OK},
        SlotCase{"settings", 14, "call ICoreWebView2Settings.put_AreDefaultContextMenusEnabled", S_OK},
        SlotCase{"settings", 13, "call ICoreWebView2Settings.get_AreDefaultContextMenusEnabled", E_POINTER},
        SlotCase{"view", 5, "call ICoreWebView2.Navigate", kInvalidArg, kUnreadable, "uri", "badptr:0x10"},
        SlotCase{"view", 4, "call ICoreWebView2.get_Source", E_POINTER, kUnreadable, "uri", "badptr:0x10"},
        SlotCase{"controller", 6, "call ICoreWebView2Controller.put_Bounds", kInvalidArg, kUnreadable, "bounds",
                 "badptr:0x10"},
        SlotCase{"view", 34, "call ICoreWebView2.add_WebMessageReceived", kInvalidArg, kUnreadable, "note",
                 "bad-argument"},
        // ICoreWebView2Controller2's two, on the controller's table
        SlotCase{"controller", 26, "call ICoreWebView2Controller.get_DefaultBackgroundColor", E_POINTER},
        SlotCase{"controller", 27, "call ICoreWebView2Controller.put_DefaultBackgroundColor", S_OK, 0,
                 "backgroundColor", "{0,0,0,0}"},
        SlotCase{"controller", 27, "call ICoreWebView2Controller.put_DefaultBackgroundColor", kInvalidArg, 0x80,
                 "backgroundColor", "{128,0,0,0}"}));

// --- the default background: WEBVIEW2_DEFAULT_BACKGROUND_COLOR at the entry, then the API

struct BackgroundCase {
    // The lambda at the end of the suite makes this the test's suffix, so it has to be unique and
    // made of letters, digits or underscores, as GoogleTest requires.
    const char* name;
    const wchar_t* variable;  // null: unset
    const char* note;         // the note's fields; null: no note
    const char* first;        // get_DefaultBackgroundColor before any put
};

class BackgroundVariable : public RuntimeDouble, public ::testing::WithParamInterface<BackgroundCase> {
protected:
    // The variable belongs to the whole process, so without this step a later test would start
    // with this case's colour.
    void TearDown() override {
        SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", nullptr);
        RuntimeDouble::TearDown();
    }
};

TEST_P(BackgroundVariable, IsEveryControllersFirstColourAndThePutChangesIt) {
    const BackgroundCase& c = GetParam();
    // A null value removes the variable, which gives the "Unset" case.
    SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", c.variable);
    ShellWindow shell;
    ASSERT_NE(startView("", shell.hwnd), nullptr);
    // A change after the entry is not the browser process's: it started with the old one.
    SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", L"FF0000FF");

    const IID controller2{0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
    void* asked = nullptr;
    ASSERT_EQ(callSlot<HRESULT>(controller_, 0, &controller2, &asked), S_OK);  // QueryInterface
    // Asking for the second interface gives the same pointer back, so slots 26 and 27 can be
    // called on controller_ directly.
    EXPECT_EQ(asked, controller_) << "the controller is its own ICoreWebView2Controller2";
    EXPECT_EQ(fieldOf(only("call ICoreWebView2Controller.QueryInterface"), "riid"), "ICoreWebView2Controller2");

    std::uint32_t color = 0;
    ASSERT_EQ(callSlot<HRESULT>(controller_, 26, &color), S_OK);
    EXPECT_EQ(fieldOf(lines("call ICoreWebView2Controller.get_DefaultBackgroundColor").at(0), "*backgroundColor"),
              c.first);
    const auto notes = lines("note background-variable");
    if (c.note == nullptr) {
        EXPECT_TRUE(notes.empty());
    } else {
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0], std::string("note background-variable ") + c.note);
        // The note has to come before the controller's creation, which shows that the variable was
        // read beforehand and not when the colour was first asked for.
        EXPECT_LT(indexOf("note background-variable"),
                  indexOf("call ICoreWebView2Environment.CreateCoreWebView2Controller"));
    }

    // A, R, G, B in one register by value.
    EXPECT_EQ(callSlot<HRESULT>(controller_, 27, std::uintptr_t{0x030201ff}), S_OK);
    ASSERT_EQ(callSlot<HRESULT>(controller_, 26, &color), S_OK);
    EXPECT_EQ(color, 0x030201ffu);
    EXPECT_EQ(fieldOf(lines("call ICoreWebView2Controller.put_DefaultBackgroundColor").at(0), "backgroundColor"),
              "{255,1,2,3}");
}

// The digits are read as AARRGGBB, so FF202020 gives {255,32,32,32}. Six digits count as 00202020,
// whose alpha is 0. A value that is not hexadecimal or has nine digits is noted as ignored and the
// colour stays opaque white.
INSTANTIATE_TEST_SUITE_P(
    Values, BackgroundVariable,
    ::testing::Values(
        BackgroundCase{"Unset", nullptr, nullptr, "{255,255,255,255}"},
        BackgroundCase{"Opaque", L"FF202020", "value=\"FF202020\" color={255,32,32,32}", "{255,32,32,32}"},
        BackgroundCase{"WithPrefix", L"0xff123456", "value=\"0xff123456\" color={255,18,52,86}", "{255,18,52,86}"},
        // fewer than eight digits: zeros in front, a transparent colour
        BackgroundCase{"ShortIsTransparent", L"202020", "value=\"202020\" color={0,32,32,32}", "{0,32,32,32}"},
        BackgroundCase{"NotHexadecimal", L"dark", "value=\"dark\" color=ignored", "{255,255,255,255}"},
        BackgroundCase{"TooManyDigits", L"FF2020201", "value=\"FF2020201\" color=ignored", "{255,255,255,255}"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- scenario failures

TEST_F(RuntimeDouble, FailingSettingsCallsSetTheirCodeAndLeaveTheCellAlone) {
    ShellWindow shell;
    // The two lines show that the code and the last error are set independently: the first fails
    // the call and sets error 5, the second lets the call return S_OK and sets only error 87.
    void* view = startView(
        "fail ICoreWebView2.get_Settings hr=E_FAIL lasterror=5\n"
        "fail ICoreWebView2Settings.put_AreDevToolsEnabled hr=S_OK lasterror=87\n",
        shell.hwnd);
    ASSERT_NE(view, nullptr);

    void* settings = nullptr;
    SetLastError(0);
    EXPECT_EQ(callSlot<HRESULT>(view, 3, &settings), kFail);
    // The last error has to be read before the log is opened, because the file functions may
    // change it.
    EXPECT_EQ(GetLastError(), 5u);
    EXPECT_EQ(settings, nullptr);
    std::string line = only("call ICoreWebView2.get_Settings");
    EXPECT_EQ(fieldOf(line, "lasterror"), "5");
    EXPECT_EQ(fieldOf(line, "note"), "scenario-failure");
    // A failing call writes nothing to its out cell, so the log line has no starred field either
    // and the variable keeps its null.
    EXPECT_EQ(fieldOf(line, "*settings"), "<absent>");

    // The shell never gets settings this way here, so fetch them past the failure.
    auto* settingsObject = reinterpret_cast<void*>(
        std::stoull(fieldOf(only("note created interface=ICoreWebView2Settings"), "ptr"), nullptr, 16));
    SetLastError(0);
    EXPECT_EQ(callSlot<HRESULT>(settingsObject, 12, FALSE), S_OK);  // put_AreDevToolsEnabled
    EXPECT_EQ(GetLastError(), 87u);
    // The argument is still logged on a line that a scenario failure applies to.
    EXPECT_EQ(fieldOf(only("call ICoreWebView2Settings.put_AreDevToolsEnabled"), "areDevToolsEnabled"), "0");
}

TEST_F(RuntimeDouble, AScenarioItCannotReadIsRefusedWithItsLine) {
    TestHandler done;
    // The code is ERROR_INVALID_DATA as an HRESULT. A bad scenario is refused by the entry point
    // itself, so no completion follows, and the message counts lines from 1.
    EXPECT_EQ(start("environment hr=S_OK\nfrobnicate now\n", &done), static_cast<HRESULT>(0x8007000d));
    pumpUntilIdle();
    EXPECT_TRUE(done.invocations.empty());
    EXPECT_EQ(fieldOf(only("error scenario"), "message"), "\"scenario line 2: unknown directive frobnicate\"");
}

// --- several controllers, new windows, close requests, process failures

constexpr HRESULT kInvalidState = static_cast<HRESULT>(0x8007139f);

// Adds what tests with more than one window need. Both helpers build on startView, which has to
// run first because it provides the environment.
class Windows : public RuntimeDouble {
protected:
    // A controller on `parent` from the session's environment, and its view.
    std::pair<void*, void*> another(HWND parent) {
        // A local handler will do, as the completion is delivered by the pump a few lines down,
        // before this function returns.
        TestHandler done;
        void* environment = reinterpret_cast<void*>(environmentDone_.invocations.at(0).second);
        EXPECT_EQ(callSlot<HRESULT>(environment, 3, parent, &done), S_OK);
        pumpUntilIdle();
        EXPECT_EQ(done.invocations.size(), 1u);
        // On failure both results are null, and the caller's assertion on them ends the test
        // before any slot is called.
        void* controller = done.invocations.empty() ? nullptr : reinterpret_cast<void*>(done.invocations[0].second);
        void* view = nullptr;
        if (controller != nullptr) callSlot<HRESULT>(controller, 25, &view);  // get_CoreWebView2
        return {controller, view};
    }

    // Registers `handler` for new-window requests on `view` and navigates it,
    // which lets a `step after=navigate` run.
    void listen(void* view, TestHandler* handler) {
        INT64 token = 0;
        // Registering comes first: the navigation on the next line releases the step, and a
        // request raised without a handler would not be recorded by the test.
        ASSERT_EQ(callSlot<HRESULT>(view, 44, handler, &token), S_OK);         // add_NewWindowRequested
        ASSERT_EQ(callSlot<HRESULT>(view, 5, L"https://app.example/"), S_OK);  // Navigate
        pumpUntilIdle();
    }
};

TEST_F(Windows, EachControllerHasAViewAndSettingsOfItsOwn) {
    ShellWindow shell;
    ShellWindow popup;
    void* view = startView("", shell.hwnd);
    ASSERT_NE(view, nullptr);
    // The second controller comes from the same environment but sits on another parent window, so
    // anything shared between the two would show in the comparisons below.
    auto [controller, second] = another(popup.hwnd);
    ASSERT_NE(controller, nullptr);
    EXPECT_NE(controller, controller_);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, view);
    void* settings = nullptr;
    void* secondSettings = nullptr;
    callSlot<HRESULT>(view, 3, &settings);
    callSlot<HRESULT>(second, 3, &secondSettings);
    EXPECT_NE(settings, secondSettings);
    EXPECT_EQ(fieldOf(lines("call ICoreWebView2Environment.CreateCoreWebView2Controller")[1], "parentWindow"),
              pointerText(popup.hwnd));
    // One host window for each controller delivered.
    EXPECT_EQ(lines("note host-window").size(), 2u);
}

TEST_F(Windows, ARequestNobodyTookOpensTheRuntimesOwnWindow) {
    ShellWindow shell;
    void* view = startView("step after=navigate\nnew-window uri=\"https://other.example/\"\n", shell.hwnd);
    // The handler has no reaction, so it neither marks the request as handled nor takes a
    // deferral. That leaves the request to the runtime, which opens a pop-up of its own.
    TestHandler handler;
    listen(view, &handler);
    ASSERT_EQ(handler.invocations.size(), 1u);
    EXPECT_EQ(fieldOf(only("note runtime-popup"), "uri"), "\"https://other.example/\"");
    // Without a deferral the arguments are gone once Invoke has returned.
    void* args = reinterpret_cast<void*>(handler.invocations[0].second);
    // The object can still be called, since the double never frees event arguments, but the
    // request was settled when Invoke returned and every later use is refused.
    EXPECT_EQ(callSlot<HRESULT>(args, 6, TRUE), kInvalidState);  // put_Handled
    EXPECT_EQ(fieldOf(only("call ICoreWebView2NewWindowRequestedEventArgs.put_Handled"), "note"), "expired");
}

TEST_F(Windows, AHandledRequestWithoutAViewOpensNothing) {
    ShellWindow shell;
    void* view = startView("step after=navigate\nnew-window uri=\"file:///x\" width=300\n", shell.hwnd);
    TestHandler handler;
    handler.react = [](std::uintptr_t, std::uintptr_t args) {
        BOOL hasSize = FALSE;
        UINT32 width = 0;
        void* features = nullptr;
        callSlot<HRESULT>(reinterpret_cast<void*>(args), 10, &features);  // get_WindowFeatures
        // Slots 4 and 8 of the window features are get_HasSize and get_Width. The scenario gives
        // only a width, and that alone makes the request count as having a size.
        callSlot<HRESULT>(features, 4, &hasSize);
        callSlot<HRESULT>(features, 8, &width);
        EXPECT_TRUE(hasSize);
        EXPECT_EQ(width, 300u);
        // Handled without a view put in means the shell wants no window, so the request ends as
        // cancelled and not as a pop-up.
        callSlot<HRESULT>(reinterpret_cast<void*>(args), 6, TRUE);  // put_Handled
    };
    listen(view, &handler);
    EXPECT_EQ(lines("note new-window-cancelled").size(), 1u);
    EXPECT_TRUE(lines("note runtime-popup").empty());
}

TEST_F(Windows, ADeferralHoldsTheRequestUntilAFreshViewTakesIt) {
    ShellWindow shell;
    ShellWindow popup;
    void* view = startView("step after=navigate\nnew-window uri=\"https://app.example/signin\"\n", shell.hwnd);
    TestHandler handler;
    void* deferral = nullptr;
    // The deferral is kept in the test's own variable because it is used long after the handler
    // has returned. Taking it is what keeps the arguments usable until Complete.
    handler.react = [&deferral](std::uintptr_t, std::uintptr_t args) {
        EXPECT_EQ(callSlot<HRESULT>(reinterpret_cast<void*>(args), 9, &deferral), S_OK);  // GetDeferral
    };
    listen(view, &handler);
    ASSERT_NE(deferral, nullptr);
    EXPECT_TRUE(lines("note new-window-opened").empty()) << "still open under the deferral";
    void* args = reinterpret_cast<void*>(handler.invocations.at(0).second);
    // The view that raised it has navigated: it cannot take the request.
    EXPECT_EQ(callSlot<HRESULT>(args, 4, view), kInvalidState);
    EXPECT_EQ(fieldOf(only("call ICoreWebView2NewWindowRequestedEventArgs.put_NewWindow"), "note"),
              "already-navigated");
    auto [controller, fresh] = another(popup.hwnd);
    ASSERT_NE(fresh, nullptr);
    // A view made for the purpose has not been asked for any document yet, which is what allows it
    // to take the request.
    EXPECT_EQ(callSlot<HRESULT>(args, 4, fresh), S_OK);
    EXPECT_EQ(callSlot<HRESULT>(args, 6, TRUE), S_OK);
    // Completing the deferral settles the request at once, without a pump, so the note can be read
    // on the next line.
    EXPECT_EQ(callSlot<HRESULT>(deferral, 3), S_OK);  // Complete
    const std::string opened = only("note new-window-opened");
    EXPECT_EQ(fieldOf(opened, "view"), pointerText(fresh));
    EXPECT_EQ(fieldOf(opened, "opener"), pointerText(view));
    // The deferral works once. Its second use is refused, as is any further call on the arguments,
    // which expired when the request was settled.
    EXPECT_EQ(callSlot<HRESULT>(deferral, 3), kInvalidState);  // once only
    EXPECT_EQ(callSlot<HRESULT>(args, 6, TRUE), kInvalidState) << "settled: the arguments expired";
}

TEST_F(Windows, AClosedControllerAndADeadBrowserRefuseTheirCalls) {
    ShellWindow shell;
    ShellWindow popup;
    // Kind 0 is the exit of the browser process, after which the objects that depend on it refuse
    // their calls.
    void* view = startView("step after=navigate\nprocess-failed kind=0\n", shell.hwnd);
    auto [controller, second] = another(popup.hwnd);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(callSlot<HRESULT>(controller, 24), S_OK);       // Close
    // Closing the controller takes its view along, although the view's pointer is still held here.
    // The note tells the two reasons apart: "closed" for this view and "dead" for the first one
    // further down.
    EXPECT_EQ(callSlot<HRESULT>(second, 31), kInvalidState);  // Reload
    EXPECT_EQ(fieldOf(lines("call ICoreWebView2.Reload").back(), "note"), "closed");
    TestHandler failed;
    INT64 token = 0;
    ASSERT_EQ(callSlot<HRESULT>(view, 25, &failed, &token), S_OK);  // add_ProcessFailed
    ASSERT_EQ(callSlot<HRESULT>(view, 5, L"https://app.example/"), S_OK);
    pumpUntilIdle();
    ASSERT_EQ(failed.invocations.size(), 1u) << "the closed view hears nothing";
    // Starts at 7 because the expected kind is 0: a getter that wrote nothing would otherwise
    // pass.
    UINT32 kind = 7;
    EXPECT_EQ(callSlot<HRESULT>(reinterpret_cast<void*>(failed.invocations[0].second), 3, &kind), S_OK);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(callSlot<HRESULT>(view, 31), kInvalidState);
    EXPECT_EQ(fieldOf(lines("call ICoreWebView2.Reload").back(), "note"), "dead");
    // The controller shares the browser's fate with its view, even though it was never closed.
    EXPECT_EQ(callSlot<HRESULT>(controller_, 12, 0u), kInvalidState);  // MoveFocus
}

// ---- as strict as the runtime -----------------------------------------------

// Pumps the thread's messages for `ms` milliseconds, timers included.
void pumpFor(DWORD ms) {
    const DWORD start = GetTickCount();
    // Subtracting unsigned values stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
    // the difference is 0x20, or 32 ms.
    while (GetTickCount() - start < ms) {
        pumpUntilIdle();
        // Sleeps until a message arrives, for at most 10 ms, so the loop neither spins nor
        // oversleeps the end by much.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    pumpUntilIdle();
}

// A handler that runs a message loop (as a message box does) holds back
// every other callback until it has returned.
TEST_F(RuntimeDouble, ACallbackWaitsWhileAHandlerRunsALoop) {
    ShellWindow shell;
    // Any value but 0 would do; it proves that the reaction really ran and measured.
    std::size_t controllerCallsDuringLoop = 99;
    environmentDone_.react = [&](std::uintptr_t, std::uintptr_t environment) {
        callSlot<HRESULT>(reinterpret_cast<void*>(environment), 3, shell.hwnd, &controllerDone_);
        // The completion's message is taken out of the queue here, inside the handler's own loop,
        // so the double has to keep the callback and deliver it after the handler returns. Losing
        // it would fail the check for one invocation below.
        pumpFor(200);  // the box's loop: dispatches the controller completion's message
        controllerCallsDuringLoop = controllerDone_.invocations.size();
    };
    ASSERT_EQ(start("", &environmentDone_), S_OK);
    pumpUntilIdle();
    EXPECT_EQ(controllerCallsDuringLoop, 0u);
    ASSERT_EQ(controllerDone_.invocations.size(), 1u) << "delivered once the handler returned";
    EXPECT_EQ(fieldOf(only("note serialised"), "kind"), "completion");
    // The log has to show the first handler's return before the second handler's call; the number
    // of calls alone would not prove that order.
    EXPECT_LT(indexOf("return ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler.Invoke"),
              indexOf("invoke ICoreWebView2CreateCoreWebView2ControllerCompletedHandler.Invoke"));
}

// NavigationStarting, then the commit (get_Source changes), then the
// completion, both carrying the navigation's id; a download commits nothing.
TEST_F(RuntimeDouble, ANavigationStartsCommitsAndCompletesUnderOneId) {
    ShellWindow shell;
    // The first navigation takes the success and the second one the download, in the order of the
    // lines.
    void* view = startView("navigation-result success=1\nnavigation-result download=1\n", shell.hwnd);
    ASSERT_NE(view, nullptr);
    auto source = [&] {
        wchar_t* text = nullptr;
        callSlot<HRESULT>(view, 4, &text);  // get_Source
        std::wstring out = text ? text : L"(null)";
        CoTaskMemFree(text);
        return out;
    };
    std::vector<UINT64> startIds;
    std::vector<std::wstring> startUris;
    std::vector<std::wstring> sourceAtStart;
    TestHandler onStarting;
    onStarting.react = [&](std::uintptr_t, std::uintptr_t args) {
        UINT64 id = 0;
        wchar_t* uri = nullptr;
        // The id is in slot 9 of the starting arguments but in slot 5 of the completed ones; the
        // two interfaces have different tables.
        callSlot<HRESULT>(reinterpret_cast<void*>(args), 9, &id);   // get_NavigationId
        callSlot<HRESULT>(reinterpret_cast<void*>(args), 3, &uri);  // get_Uri
        startIds.push_back(id);
        startUris.push_back(uri ? uri : L"(null)");
        CoTaskMemFree(uri);
        // The source is sampled inside the event, as afterwards it would already show the
        // committed address.
        sourceAtStart.push_back(source());
    };
    std::vector<UINT64> doneIds;
    std::vector<UINT32> doneStatus;
    std::vector<std::wstring> sourceAtDone;
    TestHandler onCompleted;
    onCompleted.react = [&](std::uintptr_t, std::uintptr_t args) {
        UINT64 id = 0;
        UINT32 status = 0;
        callSlot<HRESULT>(reinterpret_cast<void*>(args), 5, &id);
        callSlot<HRESULT>(reinterpret_cast<void*>(args), 4, &status);
        doneIds.push_back(id);
        doneStatus.push_back(status);
        sourceAtDone.push_back(source());
    };
    INT64 token = 0;
    ASSERT_EQ(callSlot<HRESULT>(view, 7, &onStarting, &token), S_OK);    // add_NavigationStarting
    ASSERT_EQ(callSlot<HRESULT>(view, 15, &onCompleted, &token), S_OK);  // add_NavigationCompleted

    ASSERT_EQ(callSlot<HRESULT>(view, 5, L"https://app.example/ls/"), S_OK);
    EXPECT_EQ(source(), L"") << "not when Navigate is called";
    pumpUntilIdle();
    ASSERT_EQ(startIds, std::vector<UINT64>{1});
    EXPECT_EQ(startUris[0], L"https://app.example/ls/");
    EXPECT_EQ(sourceAtStart[0], L"") << "the document has not committed at its start";
    ASSERT_EQ(doneIds, std::vector<UINT64>{1});
    EXPECT_EQ(sourceAtDone[0], L"https://app.example/ls/");

    ASSERT_EQ(callSlot<HRESULT>(view, 5, L"https://app.example/ls/report.pdf"), S_OK);
    pumpUntilIdle();
    ASSERT_EQ(doneIds, (std::vector<UINT64>{1, 2}));
    // A download ends the navigation with an error status although nothing went wrong, and the
    // view keeps the page it had. That is why only one document is noted for two navigations.
    EXPECT_EQ(doneStatus[1], 9u) << "CONNECTION_ABORTED";
    EXPECT_EQ(sourceAtDone[1], L"https://app.example/ls/") << "a download leaves the page";
    EXPECT_EQ(lines("note document").size(), 1u);
}

// A frame's navigation reaches the handlers of add_FrameNavigationStarting
// only, with arguments of its own, and a handler may cancel it.
TEST_F(RuntimeDouble, AFrameNavigationReachesTheFrameHandlersAndMayBeCancelled) {
    ShellWindow shell;
    void* view = startView(
        "step after=navigate\nframe-navigation uri=\"ms-msdt:/id x\"\n"
        "step\nframe-navigation uri=\"https://video.example/\" user=0\n",
        shell.hwnd);
    ASSERT_NE(view, nullptr);
    std::vector<std::wstring> frameUris;
    std::vector<BOOL> frameUser;
    TestHandler onFrame;
    onFrame.react = [&](std::uintptr_t, std::uintptr_t args) {
        wchar_t* uri = nullptr;
        // Neither TRUE nor FALSE, so an unwritten cell cannot pass for a real answer.
        BOOL user = 2;
        callSlot<HRESULT>(reinterpret_cast<void*>(args), 3, &uri);   // get_Uri
        callSlot<HRESULT>(reinterpret_cast<void*>(args), 4, &user);  // get_IsUserInitiated
        frameUris.push_back(uri ? uri : L"(null)");
        frameUser.push_back(user);
        // Only the first frame navigation is cancelled. The second shows that cancelling affects
        // just the one request, and its note must say cancelled=0.
        if (frameUris.size() == 1) {
            callSlot<HRESULT>(reinterpret_cast<void*>(args), 8, TRUE);  // put_Cancel
        }
        CoTaskMemFree(uri);
    };
    std::vector<std::wstring> topUris;
    TestHandler onTop;
    onTop.react = [&](std::uintptr_t, std::uintptr_t args) {
        wchar_t* uri = nullptr;
        callSlot<HRESULT>(reinterpret_cast<void*>(args), 3, &uri);
        topUris.push_back(uri ? uri : L"(null)");
        CoTaskMemFree(uri);
    };
    INT64 token = 0;
    ASSERT_EQ(callSlot<HRESULT>(view, 17, &onFrame, &token), S_OK);  // add_FrameNavigationStarting
    ASSERT_EQ(callSlot<HRESULT>(view, 7, &onTop, &token), S_OK);     // add_NavigationStarting
    ASSERT_EQ(callSlot<HRESULT>(view, 5, L"https://app.example/ls/"), S_OK);
    pumpUntilIdle();
    EXPECT_EQ(frameUris, (std::vector<std::wstring>{L"ms-msdt:/id x", L"https://video.example/"}));
    EXPECT_EQ(frameUser, (std::vector<BOOL>{TRUE, FALSE}));
    EXPECT_EQ(topUris, std::vector<std::wstring>{L"https://app.example/ls/"}) << "the top level's own only";
    const auto notes = lines("note frame-navigation");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].find("cancelled=1"), std::string::npos) << notes[0];
    EXPECT_NE(notes[1].find("cancelled=0"), std::string::npos) << notes[1];
    EXPECT_EQ(lines("note document").size(), 1u) << "a frame commits no document of the view";
}

// A document committed before the script's completion does not run it;
// a script run after a navigation started goes to the new document.
TEST_F(RuntimeDouble, ScriptsAreReadyAtTheirCompletionAndRunInTheNextDocument) {
    ShellWindow shell;
    // Counted from the start of the test, the first document commits after about 200 ms and the
    // script is ready after about 300 ms. The first pump ends near 250 ms, between the two, and
    // the second near 550 ms, past both.
    void* view = startView("scripts delay=300\nnavigation-result delay=200 count=2\n", shell.hwnd);
    ASSERT_NE(view, nullptr);
    TestHandler added;
    ASSERT_EQ(callSlot<HRESULT>(view, 27, L"window.bridge = 1", &added), S_OK);  // AddScript...
    ASSERT_EQ(callSlot<HRESULT>(view, 5, L"https://app.example/one"), S_OK);
    pumpFor(250);  // the first document commits before the script is ready
    EXPECT_TRUE(added.invocations.empty()) << "the completion comes later";
    pumpFor(300);
    ASSERT_EQ(added.invocations.size(), 1u);
    TestHandler onStarting;
    // The new document has not committed when this runs, yet the script must be booked to it and
    // not to the page still shown. The null handler asks for no result.
    onStarting.react = [&](std::uintptr_t, std::uintptr_t) { callSlot<HRESULT>(view, 29, L"1", nullptr); };
    INT64 token = 0;
    ASSERT_EQ(callSlot<HRESULT>(view, 7, &onStarting, &token), S_OK);
    ASSERT_EQ(callSlot<HRESULT>(view, 5, L"https://app.example/two"), S_OK);
    // Longer than the 200 ms delay, so the second document commits within this pump. The script
    // was ready by then, hence scripts=1 for it and 0 for the first.
    pumpFor(400);
    auto documents = lines("note document");
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(fieldOf(documents[0], "scripts"), "0");
    EXPECT_EQ(fieldOf(documents[1], "scripts"), "1");
    EXPECT_EQ(fieldOf(only("call ICoreWebView2.ExecuteScript"), "document"), fieldOf(documents[1], "id"));
}

// WebResourceRequested only for a request a filter lets through.
TEST_F(RuntimeDouble, AResourceRequestNeedsAFilter) {
    ShellWindow shell;
    void* view = startView(
        "step after=navigate\nresource uri=\"https://app.example/a.js\"\n"
        "step\nresource uri=\"https://app.example/b.js\"\n",
        shell.hwnd);
    ASSERT_NE(view, nullptr);
    TestHandler onResource;
    onResource.react = [&](std::uintptr_t, std::uintptr_t) {
        // The second request finds the filter added after the first.
    };
    INT64 token = 0;
    ASSERT_EQ(callSlot<HRESULT>(view, 55, &onResource, &token), S_OK);  // add_WebResourceRequested
    ASSERT_EQ(callSlot<HRESULT>(view, 5, L"https://app.example/"), S_OK);
    // Between the steps: the step after=previous is posted at the first's end.
    MSG msg;
    while (lines("note step-end").empty() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) dispatch(msg);
    EXPECT_TRUE(onResource.invocations.empty());
    EXPECT_EQ(fieldOf(only("note no-filter"), "uri"), "\"https://app.example/a.js\"");
    // The star covers every address below the site, and context 0 stands for every kind of
    // request.
    ASSERT_EQ(callSlot<HRESULT>(view, 57, L"https://app.example/*", 0u), S_OK);  // AddWebResourceRequestedFilter
    pumpUntilIdle();
    // Just the second request arrives. The first was dropped for want of a filter and is not
    // raised again once one exists.
    EXPECT_EQ(onResource.invocations.size(), 1u);
}

// The parent window destroyed while the controller is created: E_ABORT,
// delivered before DestroyWindow returns.
TEST_F(RuntimeDouble, DestroyingTheParentAbortsAPendingCreation) {
    auto* parent = new ShellWindow();
    environmentDone_.react = [&](std::uintptr_t, std::uintptr_t environment) {
        callSlot<HRESULT>(reinterpret_cast<void*>(environment), 3, parent->hwnd, &controllerDone_);
    };
    // The creation would never finish by itself, so any completion seen later has to come from the
    // abort.
    ASSERT_EQ(start("controller delay=never\n", &environmentDone_), S_OK);
    pumpUntilIdle();
    EXPECT_TRUE(controllerDone_.invocations.empty());
    DestroyWindow(parent->hwnd);
    // Nothing is pumped between the destruction and this check, so the handler must have been
    // called from within DestroyWindow. The code is E_ABORT and no controller comes with it.
    ASSERT_EQ(controllerDone_.invocations.size(), 1u) << "inside DestroyWindow";
    EXPECT_EQ(controllerDone_.invocations[0].code, 0x80004004u);
    EXPECT_EQ(controllerDone_.invocations[0].second, 0u);
    EXPECT_NE(indexOf("note creation-aborted"), -1);
    // Keeps the destructor from passing on a handle that no longer exists; destroying null merely
    // fails.
    parent->hwnd = nullptr;
    delete parent;
}

// The GPU process is shared by every view; a repeated report repeats.
TEST_F(Windows, AGpuExitReachesEveryViewAndAReportRepeats) {
    ShellWindow shell;
    ShellWindow popup;
    void* view =
        startView("step after=navigate\nprocess-failed kind=6\nprocess-failed kind=2 repeat=3 every=50\n", shell.hwnd);
    auto [controller, second] = another(popup.hwnd);
    ASSERT_NE(second, nullptr);
    TestHandler first;
    TestHandler other;
    INT64 token = 0;
    ASSERT_EQ(callSlot<HRESULT>(view, 25, &first, &token), S_OK);  // add_ProcessFailed
    ASSERT_EQ(callSlot<HRESULT>(second, 25, &other, &token), S_OK);
    ASSERT_EQ(callSlot<HRESULT>(view, 5, L"https://app.example/"), S_OK);
    pumpFor(400);
    // One report of kind 6 and three of kind 2, 50 ms apart, make four, and 400 ms leave room for
    // all of them. Kind 2 concerns a single view, so the other one receives just the first report.
    EXPECT_EQ(first.invocations.size(), 4u) << "the GPU exit and three unresponsive reports";
    EXPECT_EQ(other.invocations.size(), 1u) << "the GPU exit only";
}

TEST_F(RuntimeDouble, FocusIsRefusedWhileTheParentIsMinimised) {
    ShellWindow shell(true);
    void* view = startView("", shell.hwnd);
    ASSERT_NE(view, nullptr);
    // The same call is made twice with only the window's state changed, so the refusal can have no
    // other cause than the minimised parent.
    ShowWindow(shell.hwnd, SW_MINIMIZE);
    EXPECT_EQ(callSlot<HRESULT>(controller_, 12, 0u), kInvalidArg);  // MoveFocus
    EXPECT_EQ(fieldOf(lines("call ICoreWebView2Controller.MoveFocus").back(), "note"), "minimised");
    ShowWindow(shell.hwnd, SW_RESTORE);
    EXPECT_EQ(callSlot<HRESULT>(controller_, 12, 0u), S_OK);
}

// tries=: the outcome applies to that many creations, one per environment.
TEST_F(RuntimeDouble, TriesCountTheCreationsOfOneScenario) {
    ShellWindow shell;
    // Both rounds start a session with the same scenario text. The first uses up the one try and
    // fails; the second succeeds, which requires the count of tries to outlast the session it
    // began in.
    for (int attempt = 0; attempt < 2; ++attempt) {
        TestHandler environment;
        TestHandler controller;
        environment.react = [&](std::uintptr_t, std::uintptr_t e) {
            callSlot<HRESULT>(reinterpret_cast<void*>(e), 3, shell.hwnd, &controller);
        };
        ASSERT_EQ(start("controller hr=E_FAIL tries=1\n", &environment), S_OK);
        // The handlers are local to the round, so both completions have to arrive within this
        // pump.
        pumpUntilIdle();
        ASSERT_EQ(controller.invocations.size(), 1u);
        EXPECT_EQ(controller.invocations[0].code, attempt == 0 ? static_cast<std::uint32_t>(kFail) : 0u) << attempt;
    }
}

}  // namespace

// ---- the window actions' lines --------------------------------------------

namespace {

struct WindowLineCase {
    const char* name;
    const char* line;
    const char* message;  // what the double says about scenario line 1
};

class WindowActionLines : public RuntimeDouble, public ::testing::WithParamInterface<WindowLineCase> {};

TEST_P(WindowActionLines, AreRefusedWithTheirLineWhenIncomplete) {
    const auto& c = GetParam();
    TestHandler done;
    // Such a line is refused when the scenario is read: the entry point returns ERROR_INVALID_DATA
    // as an HRESULT and the handler is never called, so a mistyped test stops at once.
    EXPECT_EQ(start(std::string(c.line) + "\n", &done), static_cast<HRESULT>(0x8007000d));
    pumpUntilIdle();
    EXPECT_TRUE(done.invocations.empty());
    EXPECT_EQ(fieldOf(only("error scenario"), "message"), std::string("\"scenario line 1: ") + c.message + "\"");
}

// The cases cover three kinds of mistake: a required field left out, a value or key that is not
// known, and a stray word without an equals sign.
INSTANTIATE_TEST_SUITE_P(
    Lines, WindowActionLines,
    ::testing::Values(
        WindowLineCase{"ModalLoopWithoutMs", "modal-loop", "modal-loop needs ms="},
        WindowLineCase{"MoveWithoutY", "window-move x=10", "window-move needs x= and y="},
        WindowLineCase{"SizeWithoutHeight", "window-size width=10", "window-size needs width= and height="},
        WindowLineCase{"UnknownShowState", "window-show state=sideways", "state: unknown value sideways"},
        WindowLineCase{"DpiWithoutRectangle", "window-dpi dpi=144", "window-dpi needs left="},
        WindowLineCase{"PressOutsideTheCaption", "pointer-down at=client", "pointer-down needs at=caption"},
        WindowLineCase{"ReleaseWithAField", "pointer-up dx=3", "unknown key dx"},
        WindowLineCase{"ActivateWithAWord", "window-activate now", "unexpected word now"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the times file (the start-up benchmark's)

long long unixMicroseconds(const FILETIME& t) {
    // A FILETIME counts steps of 100 ns from 1601. Taking off the distance to 1970 and dividing by
    // 10 gives microseconds of Unix time: 10,000,000 ticks past 1970 become 1,000,000.
    const unsigned long long ticks = (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<long long>(ticks - 116444736000000000ULL) / 10;
}

class TimesFile : public RuntimeDouble {
protected:
    void SetUp() override {
        // The base class has to go first, since the times file's name is built from the log path
        // it sets. The variable is then in place before any test calls the entry point.
        RuntimeDouble::SetUp();
        timesPath_ = logPath_ + L".times";
        DeleteFileW(timesPath_.c_str());
        SetEnvironmentVariableW(L"LOOMSTEAD_FAKE_TIMES", timesPath_.c_str());
    }
    void TearDown() override {
        // The base class pumps the last messages, which may still add timed lines. Only afterwards
        // is the variable removed, so that other tests write no times, and the file deleted.
        RuntimeDouble::TearDown();
        SetEnvironmentVariableW(L"LOOMSTEAD_FAKE_TIMES", nullptr);
        DeleteFileW(timesPath_.c_str());
    }
    std::wstring timesPath_;
};

// Every log line again, in the same order, after the time it was written at;
// before them the process's creation time and the entry's call. The times
// run forward from the entry's call and are the system's wall clock.
TEST_F(TimesFile, HoldsEveryLogLineAfterItsTimeAndTheStartsTwoMoments) {
    FILETIME before{};
    // Taken before the entry is called and matched by a second reading after the last pump. The
    // two enclose every time in the file except the process's creation.
    GetSystemTimePreciseAsFileTime(&before);
    ShellWindow shell;
    void* view = startView("", shell.hwnd);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(callSlot<HRESULT>(view, 5, L"https://www.tamberlyn.com/ls/"), S_OK);  // Navigate
    pumpUntilIdle();
    FILETIME after{};
    GetSystemTimePreciseAsFileTime(&after);

    HANDLE f = CreateFileW(timesPath_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << "no times file";
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(f, chunk, sizeof chunk, &got, nullptr) && got) text.append(chunk, got);
    CloseHandle(f);
    const std::vector<std::string> timed = splitLines(text);
    std::vector<long long> times;
    std::vector<std::string> rest;
    for (const std::string& line : timed) {
        const std::size_t blank = line.find(' ');
        ASSERT_NE(blank, std::string::npos) << line;
        ASSERT_GT(blank, 0u) << line;
        // The first character that is not a digit has to be the first blank, so the line begins
        // with a plain number. That makes the conversion below certain to find digits.
        ASSERT_EQ(line.find_first_not_of("0123456789"), blank) << line;
        times.push_back(std::stoll(line.substr(0, blank)));
        rest.push_back(line.substr(blank + 1));
    }
    // Fatal, because the next lines read the first two entries and step past them.
    ASSERT_GE(rest.size(), 3u);
    EXPECT_EQ(rest[0], "process-created");
    EXPECT_EQ(rest[1], "entry-called");
    // The remaining lines must equal the log as a whole, so a missing, additional or reordered
    // line fails here.
    EXPECT_EQ(std::vector<std::string>(rest.begin() + 2, rest.end()), log());

    FILETIME created{}, exited{}, kernel{}, user{};
    ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user));
    // Equality is exact, because both sides derive from the creation time the system keeps for
    // this process and are rounded down to microseconds alike.
    EXPECT_EQ(times[0], unixMicroseconds(created));
    EXPECT_GE(times[1], unixMicroseconds(before));
    // Begins at the third entry, so the first pair compared is the entry's call and the first log
    // line. Equal times are allowed, as two lines can fall within one microsecond.
    for (std::size_t i = 2; i < times.size(); ++i) EXPECT_GE(times[i], times[i - 1]) << timed[i];
    EXPECT_LE(times.back(), unixMicroseconds(after));
}

}  // namespace
