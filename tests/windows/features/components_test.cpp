// The feature components of a view (the permissions, the offline page,
// the shared view events) on a fake view that records every call: each
// registers its handlers when attached and, when detached, removes exactly
// the registrations it added and touches nothing else; the offline page's
// retry timer goes with it; work a handler hands to the window's queue keeps
// its component alive until it has run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "internal/w32/w32.h"
#include "internal/w32/wide.h"
#include "pkg/edge/ICoreWebView2NavigationCompletedEventArgs.h"
#include "features/closeguard.h"
#include "pkg/edge/component.h"
#include "pkg/edge/corewebview2.h"
#include "features/documents.h"
#include "features/offlinepage.h"
#include "features/permissions.h"
#include "features/viewevents.h"
#include "tests/windows/edge/stderr_capture.h"

namespace edge {
namespace {

// ---- a view that records every call ----

// The add_ slots of the events the components register, each followed by its remove_.
constexpr std::size_t kAddNavigationStarting = 7;
constexpr std::size_t kAddContentLoading = 9;
constexpr std::size_t kAddNavigationCompleted = 15;
constexpr std::size_t kAddPermissionRequested = 23;
constexpr std::size_t kAddProcessFailed = 25;
constexpr std::size_t kAddNewWindowRequested = 44;
constexpr std::size_t kAddWindowCloseRequested = 59;
constexpr std::size_t kAddSlots[] = {kAddNavigationStarting,  kAddContentLoading, kAddNavigationCompleted,
                                     kAddPermissionRequested, kAddProcessFailed,  kAddNewWindowRequested,
                                     kAddWindowCloseRequested};
constexpr std::size_t kGetSource = 4;
constexpr std::size_t kNavigate = 5;
constexpr std::size_t kNavigateToString = 6;

bool IsAdd(std::size_t slot) {
    for (std::size_t add : kAddSlots) {
        if (slot == add) {
            return true;
        }
    }
    return false;
}

struct ViewCall {
    std::size_t slot;
    std::uintptr_t first;  // add_: the handler; remove_: the token; others: their first argument
    std::wstring text;     // Navigate and NavigateToString: the text, read during the call
};

struct FakeView {
    explicit FakeView(const ICoreWebView2Vtbl* table) : vtbl(table) {}

    const ICoreWebView2Vtbl* vtbl;  // first, as a COM object's table is
    std::vector<ViewCall> calls;
    std::int64_t nextToken = 100;
    std::wstring source = L"https://app.example/ls/";
};

template <std::size_t N>
std::uintptr_t Slot(FakeView* self, std::uintptr_t first, std::uintptr_t second) {
    if constexpr (N == 0) {
        // A view of a runtime without the later faces (ICoreWebView2_4 and
        // on): nothing but what the components register is recorded.
        *reinterpret_cast<void**>(second) = nullptr;
        return static_cast<std::uintptr_t>(static_cast<std::uint32_t>(E_NOINTERFACE));
    }
    if constexpr (N == kGetSource) {
        const std::size_t bytes = (self->source.size() + 1) * sizeof(wchar_t);
        auto* text = static_cast<wchar_t*>(::CoTaskMemAlloc(bytes));
        std::memcpy(text, self->source.c_str(), bytes);
        *reinterpret_cast<wchar_t**>(first) = text;
    }
    if (IsAdd(N)) {
        reinterpret_cast<EventRegistrationToken*>(second)->value = self->nextToken++;
    }
    std::wstring text;
    if constexpr (N == kNavigate || N == kNavigateToString) {
        text = reinterpret_cast<const wchar_t*>(first);
    }
    self->calls.push_back({N, first, std::move(text)});
    return S_OK;
}

template <std::size_t... N>
ICoreWebView2Vtbl MakeTable(std::index_sequence<N...>) {
    ComProc slots[] = {NewComProc(&Slot<N>)...};
    ICoreWebView2Vtbl table{};
    static_assert(sizeof slots == sizeof table);
    std::memcpy(&table, slots, sizeof table);
    return table;
}

const ICoreWebView2Vtbl* RecordingTable() {
    static const ICoreWebView2Vtbl table =
        MakeTable(std::make_index_sequence<sizeof(ICoreWebView2Vtbl) / sizeof(ComProc)>());
    return &table;
}

ICoreWebView2* AsView(FakeView& view) { return reinterpret_cast<ICoreWebView2*>(&view); }

// A window for the offline page's timer and property; never shown.
class MessageWindow {
public:
    MessageWindow()
        : hwnd_(::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {}
    ~MessageWindow() { ::DestroyWindow(hwnd_); }
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;
    HWND get() const { return hwnd_; }

private:
    HWND hwnd_;
};

// ---- attaching and detaching ----

struct ComponentCase {
    const char* name;
    // Attaches the component to the view (on the window) and gives the way to detach it.
    std::function<std::function<void()>(ICoreWebView2*, HWND)> attach;
    std::vector<std::size_t> registers;  // the add_ slots, in order
};

const std::vector<ComponentCase>& Components() {
    static const std::vector<ComponentCase> cases = {
        {"Permissions",
         [](ICoreWebView2* view, HWND) -> std::function<void()> {
             Permissions* rule = AttachPermissions(view, PermissionGrants{}, {});
             return [rule] { rule->Detach(); };
         },
         {kAddPermissionRequested}},
        {"OfflineFallback",
         [](ICoreWebView2* view, HWND window) -> std::function<void()> {
             OfflineFallback* page = AttachOfflineFallback(view, window, {});
             return [page] { page->Detach(); };
         },
         {kAddNavigationStarting, kAddNavigationCompleted}},
        {"CloseGuard",
         [](ICoreWebView2* view, HWND window) -> std::function<void()> {
             CloseGuard* guard = AttachCloseGuard(view, window, nullptr, {});
             return [guard] { guard->Detach(); };
         },
         {kAddNavigationStarting, kAddNavigationCompleted}},
        {"PageDocuments",
         [](ICoreWebView2* view, HWND) -> std::function<void()> {
             PageDocuments* documents = AttachPageDocuments(view, {});
             return [documents] { documents->Detach(); };
         },
         {kAddNavigationStarting, kAddContentLoading, kAddNavigationCompleted}},
        {"ViewEventsOfTheMainView",
         [](ICoreWebView2* view, HWND window) -> std::function<void()> {
             ViewEvents* events = AttachViewEvents(view, ViewEventsOptions{window, "https://app.example/", {}, {}});
             return [events] { events->Detach(); };
         },
         {kAddNewWindowRequested, kAddProcessFailed}},
        {"ViewEventsOfAPopUp",
         [](ICoreWebView2* view, HWND window) -> std::function<void()> {
             ViewEvents* events = AttachViewEvents(view, ViewEventsOptions{window, "https://app.example/", [] {}, {}});
             return [events] { events->Detach(); };
         },
         {kAddNewWindowRequested, kAddProcessFailed, kAddWindowCloseRequested}},
    };
    return cases;
}

class ComponentTest : public ::testing::TestWithParam<ComponentCase> {
protected:
    FakeView view{RecordingTable()};
    MessageWindow window;
};

TEST_P(ComponentTest, RegistersItsHandlersWhenAttachedAndRemovesExactlyThoseWhenDetached) {
    const ComponentCase& c = GetParam();
    ASSERT_NE(window.get(), nullptr);
    const std::function<void()> detach = c.attach(AsView(view), window.get());

    // Attached: one add_ per event, each with a handler object and nothing else.
    std::vector<std::size_t> added;
    std::map<std::size_t, std::int64_t> tokens;  // remove_ slot -> the token its add_ handed out
    std::int64_t token = 100;
    for (const ViewCall& call : view.calls) {
        added.push_back(call.slot);
        EXPECT_NE(call.first, 0u) << "slot " << call.slot;
        tokens[call.slot + 1] = token++;
    }
    EXPECT_EQ(added, c.registers);

    view.calls.clear();
    detach();
    std::map<std::size_t, std::int64_t> removed;
    for (const ViewCall& call : view.calls) {
        EXPECT_TRUE(tokens.count(call.slot)) << "slot " << call.slot << " is no remove_ of what it added";
        EXPECT_FALSE(removed.count(call.slot)) << "slot " << call.slot << " removed twice";
        removed[call.slot] = static_cast<std::int64_t>(call.first);
    }
    EXPECT_EQ(removed, tokens);
}

INSTANTIATE_TEST_SUITE_P(Components, ComponentTest, ::testing::ValuesIn(Components()),
                         [](const auto& info) { return std::string(info.param.name); });

// All of them on one view, as a pop-up has them: each detach takes away its
// own registrations and leaves the others' in place.
TEST(ComponentsOnOneView, EachDetachRemovesOnlyItsOwnRegistrations) {
    FakeView view{RecordingTable()};
    MessageWindow window;
    struct Attached {
        std::function<void()> detach;
        std::map<std::size_t, std::int64_t> tokens;  // remove_ slot -> token
    };
    std::vector<Attached> attached;
    for (const ComponentCase& c : Components()) {
        const std::size_t from = view.calls.size();
        const std::int64_t firstToken = view.nextToken;
        Attached a{c.attach(AsView(view), window.get()), {}};
        for (std::size_t i = from; i < view.calls.size(); ++i) {
            a.tokens[view.calls[i].slot + 1] = firstToken + static_cast<std::int64_t>(i - from);
        }
        attached.push_back(std::move(a));
    }
    // Detached in the order opposite to any attaching order it could depend on.
    for (std::size_t n = attached.size(); n-- > 0;) {
        view.calls.clear();
        attached[n].detach();
        std::map<std::size_t, std::int64_t> removed;
        for (const ViewCall& call : view.calls) {
            removed[call.slot] = static_cast<std::int64_t>(call.first);
        }
        EXPECT_EQ(removed, attached[n].tokens) << Components()[n].name;
        EXPECT_EQ(view.calls.size(), attached[n].tokens.size()) << Components()[n].name;
    }
}

TEST(ComponentDetach, SecondDetachDoesNothing) {
    FakeView view{RecordingTable()};
    Permissions* rule = AttachPermissions(AsView(view), PermissionGrants{}, {});
    rule->AddRef();  // keeps it readable past its first Detach
    rule->Detach();
    EXPECT_EQ(rule->View(), nullptr);
    view.calls.clear();
    rule->Detach();
    EXPECT_TRUE(view.calls.empty());
    EXPECT_EQ(rule->Release(), 0u) << "the first Detach gave the attacher's reference back, the second nothing";
}

// ---- the offline page's timer ----

struct TimerCall {
    HWND window;
    UINT_PTR id;
    bool set;
    TIMERPROC proc;
};
std::vector<TimerCall> gTimers;

UINT_PTR WINAPI RecordSetTimer(HWND window, UINT_PTR id, UINT, TIMERPROC proc) {
    gTimers.push_back({window, id, true, proc});
    return id;
}
BOOL WINAPI RecordKillTimer(HWND window, UINT_PTR id) {
    gTimers.push_back({window, id, false, nullptr});
    return TRUE;
}

// A navigation's start: its address and id.
struct FakeStartingArgs {
    const std::uintptr_t* vtbl;
    const wchar_t* uri;
    std::uint64_t id;
};
std::uintptr_t GetStartingUri(FakeStartingArgs* self, wchar_t** out) {
    const std::size_t bytes = (std::wcslen(self->uri) + 1) * sizeof(wchar_t);
    *out = static_cast<wchar_t*>(::CoTaskMemAlloc(bytes));
    std::memcpy(*out, self->uri, bytes);
    return S_OK;
}
std::uintptr_t GetStartingId(FakeStartingArgs* self, std::uint64_t* out) {
    *out = self->id;
    return S_OK;
}
// Nothing cancelled it before the component saw it.
std::uintptr_t GetStartingCancel(FakeStartingArgs*, BOOL* out) {
    *out = FALSE;
    return S_OK;
}
const std::uintptr_t* StartingArgsTable() {
    static const std::uintptr_t table[10] = {0, 0,
                                             0, NewComProc(&GetStartingUri).addr,
                                             0, 0,
                                             0, NewComProc(&GetStartingCancel).addr,
                                             0, NewComProc(&GetStartingId).addr};
    return table;
}

// The completion of navigation `id`.
struct FakeNavigationArgs {
    const std::uintptr_t* vtbl;
    BOOL success;
    std::uint32_t status;
    std::uint64_t id;
};
std::uintptr_t GetIsSuccess(FakeNavigationArgs* self, BOOL* out) {
    *out = self->success;
    return S_OK;
}
std::uintptr_t GetWebErrorStatus(FakeNavigationArgs* self, std::uint32_t* out) {
    *out = self->status;
    return S_OK;
}
std::uintptr_t GetNavigationId(FakeNavigationArgs* self, std::uint64_t* out) {
    *out = self->id;
    return S_OK;
}
const std::uintptr_t* NavigationArgsTable() {
    static const std::uintptr_t table[6] = {0,
                                            0,
                                            0,
                                            NewComProc(&GetIsSuccess).addr,
                                            NewComProc(&GetWebErrorStatus).addr,
                                            NewComProc(&GetNavigationId).addr};
    return table;
}

// The runtime raises the start of navigation `id` to the application.
void StartNavigation(OfflineFallback& page, FakeView& view, std::uint64_t id) {
    FakeStartingArgs start{StartingArgsTable(), L"https://app.example/ls/", id};
    const ComProc* handler = reinterpret_cast<const ComProc*>(page.navigationStarting.vtbl);
    EXPECT_EQ(handler[3].Call(&page.navigationStarting, AsView(view), &start).Hresult(), S_OK);
}

class OfflineTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        gTimers.clear();
        w32::SetTimer.Set(&RecordSetTimer);
        w32::KillTimer.Set(&RecordKillTimer);
    }
    void TearDown() override {
        w32::SetTimer.Reset();
        w32::KillTimer.Reset();
    }
    FakeView view{RecordingTable()};
    MessageWindow window;
};

TEST_F(OfflineTimerTest, DetachingStopsTheRetriesAndALateTickFindsNothing) {
    OfflineFallback* page = AttachOfflineFallback(AsView(view), window.get(), {});
    EXPECT_EQ(OfflineFallback::OfWindow(window.get()), page);
    page->SetAppAddress("https://app.example/ls/");

    // The application cannot be reached: the page shows and a retry is armed on the window.
    StartNavigation(*page, view, 1);
    FakeNavigationArgs failed{NavigationArgsTable(), FALSE, kWebErrorCannotConnect, 1};
    view.calls.clear();
    {
        StderrCapture quiet;  // the failure's log line
        const ComProc* handler = reinterpret_cast<const ComProc*>(page->navigationCompleted.vtbl);
        EXPECT_EQ(handler[3].Call(&page->navigationCompleted, AsView(view), &failed).Hresult(), S_OK);
    }
    const ViewCall* shown = nullptr;
    for (const ViewCall& call : view.calls) {
        if (call.slot == kNavigateToString) {
            shown = &call;
        }
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text, w32::ToWide(OfflinePage("https://app.example/ls/")).value);
    ASSERT_EQ(gTimers.size(), 1u);
    const TimerCall armed = gTimers[0];
    EXPECT_TRUE(armed.set);
    EXPECT_EQ(armed.window, window.get());
    ASSERT_NE(armed.proc, nullptr);

    gTimers.clear();
    page->Detach();  // freed: nothing registered it elsewhere
    ASSERT_EQ(gTimers.size(), 1u);
    EXPECT_FALSE(gTimers[0].set);
    EXPECT_EQ(gTimers[0].window, window.get());
    EXPECT_EQ(gTimers[0].id, armed.id);
    EXPECT_EQ(OfflineFallback::OfWindow(window.get()), nullptr);

    // A tick already on its way finds no component: it stops the timer and navigates nowhere.
    gTimers.clear();
    view.calls.clear();
    armed.proc(window.get(), WM_TIMER, armed.id, 0);
    EXPECT_TRUE(view.calls.empty());
    ASSERT_EQ(gTimers.size(), 1u);
    EXPECT_FALSE(gTimers[0].set);
    EXPECT_EQ(gTimers[0].id, armed.id);
}

TEST_F(OfflineTimerTest, ATickWhileAttachedNavigatesBackToTheApplication) {
    OfflineFallback* page = AttachOfflineFallback(AsView(view), window.get(), {});
    page->SetAppAddress("https://app.example/ls/");
    StartNavigation(*page, view, 1);
    FakeNavigationArgs failed{NavigationArgsTable(), FALSE, kWebErrorCannotConnect, 1};
    {
        StderrCapture quiet;
        const ComProc* handler = reinterpret_cast<const ComProc*>(page->navigationCompleted.vtbl);
        EXPECT_EQ(handler[3].Call(&page->navigationCompleted, AsView(view), &failed).Hresult(), S_OK);
    }
    ASSERT_EQ(gTimers.size(), 1u);
    const TimerCall armed = gTimers[0];
    view.calls.clear();
    armed.proc(window.get(), WM_TIMER, armed.id, 0);
    ASSERT_EQ(view.calls.size(), 1u);
    EXPECT_EQ(view.calls[0].slot, kNavigate);
    EXPECT_EQ(view.calls[0].text, L"https://app.example/ls/");
    page->Detach();
}

// ---- work handed to the window's queue ----

// A component of one handler kind that lets the test hand work to its queue.
class QueueingComponent final : public Component<ICoreWebView2PermissionRequestedEventHandlerImpl> {
public:
    QueueingComponent(ICoreWebView2* view, Dispatcher dispatch, bool* freed)
        : Component(view, std::move(dispatch)), freed_(freed) {}
    using Component::Later;
    std::uintptr_t PermissionRequested(ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*) override {
        return S_OK;
    }

private:
    ~QueueingComponent() override { *freed_ = true; }
    void Unregister(ICoreWebView2*) override {}
    bool* freed_;
};

TEST(ComponentLater, QueuedWorkRunsFromTheQueueWithTheComponentKeptUntilThen) {
    FakeView view{RecordingTable()};
    std::vector<std::function<void()>> queue;
    bool freed = false;
    auto* component = new QueueingComponent(
        AsView(view), [&queue](std::function<void()> work) { queue.push_back(std::move(work)); }, &freed);
    int ran = 0;
    component->Later([&ran] { ++ran; });
    EXPECT_EQ(ran, 0) << "not inside the call that handed it over";
    ASSERT_EQ(queue.size(), 1u);
    component->Detach();
    EXPECT_FALSE(freed) << "the queued work holds a reference";
    queue[0]();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(freed) << "held until the queued function goes";
    queue.clear();
    EXPECT_TRUE(freed);
}

TEST(ComponentLater, WithoutAQueueTheWorkRunsAtOnce) {
    FakeView view{RecordingTable()};
    bool freed = false;
    auto* component = new QueueingComponent(AsView(view), {}, &freed);
    int ran = 0;
    component->Later([&ran] { ++ran; });
    EXPECT_EQ(ran, 1);
    component->Detach();
    EXPECT_TRUE(freed);
}

}  // namespace
}  // namespace edge
