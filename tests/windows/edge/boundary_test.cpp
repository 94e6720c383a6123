// Nothing thrown gets out of a handler's entry points into the runtime: a
// host that throws, and an allocation failure injected into the page-call
// path (the browser host's MessageReceived, the window's page call bridge),
// each come back as a failure code with one log line. This program replaces
// the global allocator to make allocations fail on demand, so it is a test
// program of its own.
#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "pkg/edge/chromium.h"
#include "tests/windows/edge/stderr_capture.h"
#include "webview/webview.h"

// ---- the injected allocation failure ----
//
// While armed, every allocation of at least gFailFrom bytes throws
// std::bad_alloc, as operator new does when memory runs out.

namespace {
constexpr std::size_t kNoFailure = ~std::size_t{0};
std::atomic<std::size_t> gFailFrom{kNoFailure};

void* Allocate(std::size_t n) {
    if (n >= gFailFrom.load()) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(n == 0 ? 1 : n)) {
        return p;
    }
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace edge {
namespace {

constexpr std::uintptr_t kOutOfMemory = 0x8007000e;
constexpr std::uintptr_t kFail = 0x80004005;

// Fails allocations of at least `from` bytes while it lives.
class FailAllocations {
public:
    explicit FailAllocations(std::size_t from) { gFailFrom.store(from); }
    ~FailAllocations() { gFailFrom.store(kNoFailure); }
    FailAllocations(const FailAllocations&) = delete;
    FailAllocations& operator=(const FailAllocations&) = delete;
};

std::string Line(const char* entry, const char* what, std::uintptr_t code) {
    char line[256];
    std::snprintf(line, sizeof line, kHandlerExceptionFormat, entry, what, static_cast<unsigned>(code));
    return line;
}

// ---- a host that throws from every operation ----

enum class Throws { BadAlloc, RuntimeError, NotAnException };

[[noreturn]] void Throw(Throws what) {
    switch (what) {
    case Throws::BadAlloc: throw std::bad_alloc();
    case Throws::RuntimeError: throw std::runtime_error("the host broke");
    case Throws::NotAnException: throw 7;
    }
    std::abort();
}

class ThrowingHost final : public ICoreWebView2WebMessageReceivedEventHandlerImpl {
public:
    explicit ThrowingHost(Throws what) : what_(what) {}
    std::uintptr_t QueryInterface(const HandlerIdentity&, const GUID*, void**) override { Throw(what_); }
    std::uintptr_t AddRef() override { Throw(what_); }
    std::uintptr_t Release() override { Throw(what_); }
    std::uintptr_t MessageReceived(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*) override { Throw(what_); }

private:
    Throws what_;
};

struct ThrowCase {
    const char* name;
    Throws what;
    std::uintptr_t code;
    const char* logged;  // what the log line says was thrown
};

class EntryPointTest : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(EntryPointTest, EachEntryPointAnswersItsCodeAndLogsOneLine) {
    const ThrowCase& c = GetParam();
    ThrowingHost host(c.what);
    ICoreWebView2WebMessageReceivedEventHandler handler(&host);
    struct Entry {
        const char* name;
        std::function<std::uintptr_t()> call;
    };
    void* out = reinterpret_cast<void*>(0x5eed);
    const std::vector<Entry> entries = {
        {"QueryInterface", [&] { return handler.vtbl->QueryInterface.Call(&handler, &IID_IUnknown, &out).raw; }},
        {"AddRef", [&] { return handler.vtbl->AddRef.Call(&handler).raw; }},
        {"Release", [&] { return handler.vtbl->Release.Call(&handler).raw; }},
        {"Invoke", [&] { return handler.vtbl->Invoke.Call(&handler, nullptr, nullptr).raw; }},
    };
    for (const Entry& e : entries) {
        StderrCapture capture;
        EXPECT_EQ(e.call() & 0xffffffffu, c.code) << e.name;
        ExpectOneLogLine(capture.Take(), Line(e.name, c.logged, c.code));
    }
    EXPECT_EQ(out, nullptr) << "a failed QueryInterface leaves no pointer behind";
}

INSTANTIATE_TEST_SUITE_P(Throws, EntryPointTest,
                         ::testing::Values(ThrowCase{"BadAlloc", Throws::BadAlloc, kOutOfMemory, "std::bad_alloc"},
                                           ThrowCase{"RuntimeError", Throws::RuntimeError, kFail, "the host broke"},
                                           ThrowCase{"NotAnException", Throws::NotAnException, kFail,
                                                     "an exception that is no std::exception"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the page-call path: the real host and the real page call bridge ----

// The view and the event arguments as far as MessageReceived uses them: the
// text the page posted (TryGetWebMessageAsString, slot 5) and the echo
// (PostWebMessageAsString, slot 33).
// The application's address: its documents' messages are the bridge's.
constexpr wchar_t kAppSource[] = L"https://www.tamberlyn.com/ls/";
constexpr char kAppOrigin[] = "https://www.tamberlyn.com/ls/";

struct FakeArgs {
    const std::uintptr_t* vtbl;
    std::wstring text;
    wchar_t* handedOut = nullptr;
    wchar_t* sourceOut = nullptr;
};
struct FakeView {
    const std::uintptr_t* vtbl;
    int echoes = 0;
};

std::uintptr_t STDMETHODCALLTYPE TryGetWebMessageAsString(FakeArgs* self, wchar_t** out) {
    const std::size_t bytes = (self->text.size() + 1) * sizeof(wchar_t);
    self->handedOut = static_cast<wchar_t*>(::CoTaskMemAlloc(bytes));
    std::memcpy(self->handedOut, self->text.c_str(), bytes);
    *out = self->handedOut;
    return S_OK;
}
std::uintptr_t STDMETHODCALLTYPE PostWebMessageAsString(FakeView* self, const wchar_t*) {
    ++self->echoes;
    return S_OK;
}

std::uintptr_t STDMETHODCALLTYPE GetSource(FakeArgs* self, wchar_t** out) {
    self->sourceOut = static_cast<wchar_t*>(::CoTaskMemAlloc(sizeof kAppSource));
    std::memcpy(self->sourceOut, kAppSource, sizeof kAppSource);
    *out = self->sourceOut;
    return S_OK;
}

const std::uintptr_t* ArgsTable() {
    static std::uintptr_t table[6] = {};
    table[3] = reinterpret_cast<std::uintptr_t>(&GetSource);
    table[5] = reinterpret_cast<std::uintptr_t>(&TryGetWebMessageAsString);
    return table;
}
const std::uintptr_t* ViewTable() {
    static std::uintptr_t table[64] = {};
    table[33] = reinterpret_cast<std::uintptr_t>(&PostWebMessageAsString);
    return table;
}

std::vector<void*> gFreed;
void WINAPI RecordingFree(void* p) {
    gFreed.push_back(p);
    ::CoTaskMemFree(p);
}

// A call with `count` one-character parameters: about 2 bytes of message per parameter.
std::wstring CallWithParameters(std::size_t count) {
    std::wstring text = L"{\"id\":1,\"method\":\"m\",\"params\":[";
    for (std::size_t i = 0; i < count; ++i) {
        text += i == 0 ? L"1" : L",1";
    }
    return text + L"]}";
}

enum class Inject {
    AllocationsOfTheMessagesSize,  // the page's text cannot be converted
    EveryAllocationOfTheCall,      // the bridge's decoding and queueing fail
    EveryAllocationToTheEnd,       // the log line cannot be written either
    ThrowFromTheCallback,          // a failure that is no allocation
};

struct PageCallCase {
    const char* name;
    Inject inject;
    std::size_t parameters;
    std::uintptr_t code;
    bool logged;
};

class PageCallTest : public ::testing::TestWithParam<PageCallCase> {
protected:
    void SetUp() override {
        gFreed.clear();
        w32::CoTaskMemFree.Set(&RecordingFree);
    }
    void TearDown() override { w32::CoTaskMemFree.Reset(); }
};

TEST_P(PageCallTest, ComesBackAsAFailureCodeWithTheTextFreed) {
    const PageCallCase& c = GetParam();
    Chromium* host = NewChromium();
    host->PermissionOrigin = kAppOrigin;
    auto* window = new webview::webview(false, host);  // the bridge's side, without a window
    window->mainthread = ::GetCurrentThreadId();
    host->MessageCallback = [&c, window](std::string_view message) {
        if (c.inject == Inject::ThrowFromTheCallback) {
            throw std::runtime_error("the page call broke");
        }
        if (c.inject == Inject::EveryAllocationOfTheCall) {
            FailAllocations during(0);  // given back as the failure unwinds, before it is logged
            window->msgcb(message);
            return;
        }
        window->msgcb(message);
    };

    const std::uintptr_t* argsTable = ArgsTable();
    const std::uintptr_t* viewTable = ViewTable();
    FakeArgs args{argsTable, CallWithParameters(c.parameters)};
    FakeView view{viewTable};

    std::uintptr_t answer = 0;
    std::string logged;
    {
        StderrCapture capture;
        std::size_t from = kNoFailure;
        if (c.inject == Inject::AllocationsOfTheMessagesSize) {
            from = args.text.size() / 2;
        } else if (c.inject == Inject::EveryAllocationToTheEnd) {
            from = 0;
        }
        {
            FailAllocations failing(from);
            answer = host->webMessageReceived.vtbl->Invoke.Call(&host->webMessageReceived, &view, &args).raw;
        }
        logged = capture.Take();
    }

    EXPECT_EQ(answer & 0xffffffffu, c.code);
    EXPECT_EQ(view.echoes, 0) << "a call that failed is not echoed";
    // Every text handed out (the message's source, then its text, unless the
    // failure came first) is freed once.
    std::vector<void*> handed;
    for (wchar_t* text : {args.sourceOut, args.handedOut}) {
        if (text != nullptr) {
            handed.push_back(text);
        }
    }
    ASSERT_FALSE(handed.empty());
    EXPECT_EQ(gFreed, handed) << "each text handed out is freed once";
    if (c.logged) {
        const bool badAlloc = c.code == kOutOfMemory;
        ExpectOneLogLine(logged, Line("Invoke", badAlloc ? "std::bad_alloc" : "the page call broke", c.code));
    } else {
        EXPECT_EQ(logged, "");
    }
    EXPECT_TRUE(window->dispatchq.empty()) << "no reply is queued for a call that failed";
}

INSTANTIATE_TEST_SUITE_P(
    Injected, PageCallTest,
    ::testing::Values(PageCallCase{"TheMessagesTextCannotBeConverted", Inject::AllocationsOfTheMessagesSize, 500000,
                                   kOutOfMemory, true},
                      PageCallCase{"TheCallCannotBeDecoded", Inject::EveryAllocationOfTheCall, 3, kOutOfMemory, true},
                      PageCallCase{"NotEvenTheLogLineCanBeWritten", Inject::EveryAllocationToTheEnd, 3, kOutOfMemory,
                                   false},
                      PageCallCase{"TheCallbackThrows", Inject::ThrowFromTheCallback, 3, kFail, true}),
    [](const auto& info) { return std::string(info.param.name); });

// After a failed call the next one is handled as ever: nothing was left half done.
TEST(PageCallAfterAFailure, IsAnsweredAsUsual) {
    Chromium* host = NewChromium();
    host->PermissionOrigin = kAppOrigin;
    auto* window = new webview::webview(false, host);
    window->mainthread = ::GetCurrentThreadId();
    host->MessageCallback = [window](std::string_view message) { window->msgcb(message); };
    const std::uintptr_t* argsTable = ArgsTable();
    const std::uintptr_t* viewTable = ViewTable();
    FakeArgs big{argsTable, CallWithParameters(500000)};
    FakeArgs small{argsTable, CallWithParameters(2)};
    FakeView view{viewTable};
    {
        StderrCapture quiet;
        FailAllocations failing(big.text.size() / 2);
        EXPECT_EQ(host->webMessageReceived.vtbl->Invoke.Call(&host->webMessageReceived, &view, &big).raw & 0xffffffffu,
                  kOutOfMemory);
    }
    EXPECT_EQ(host->webMessageReceived.vtbl->Invoke.Call(&host->webMessageReceived, &view, &small).raw & 0xffffffffu,
              0u);
    EXPECT_EQ(view.echoes, 1);
    EXPECT_EQ(window->dispatchq.size(), 1u) << "the reply is queued";
}

}  // namespace
}  // namespace edge
