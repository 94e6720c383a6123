// The browser host's handler kinds, called through their method tables as the WebView2
// control calls them, with a host that answers IUnknown the way the browser
// host does (no count, QueryInterface by QueryHandlerInterface).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pkg/edge/ICoreWebView2AcceleratorKeyPressedEventHandler.h"
#include "pkg/edge/ICoreWebView2PermissionRequestedEventHandler.h"
#include "pkg/edge/ICoreWebView2WebMessageReceivedEventHandler.h"
#include "pkg/edge/ICoreWebView2WebResourceRequestedEventHandler.h"
#include "pkg/edge/comhandler.h"
#include "pkg/edge/corewebview2.h"

namespace edge {
namespace {

// Drives each handler kind the way native code would, through the ComProc entries of its method
// table, and checks what arrives at the host behind it. A call made on handler.vtbl ends in a
// RecordingHost method, which appends a HostCall and answers with countResult or eventResult; a
// test sets those before the call and reads calls afterwards. The small kind structs give the
// typed fixture a handler type, an IID and the operation name expected in the log, so one test
// body serves all of them. Pointers are compared as plain words, which allows made-up bit patterns
// that nothing dereferences.
std::uintptr_t Word(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// One call that reached the host.
struct HostCall {
    // Holds the name of the host method; for an event it must match the kOperation of the kind
    // that was invoked.
    std::string op;
    // The two arguments in order, as words. AddRef and Release take none and leave both at 0.
    std::uintptr_t first = 0;
    std::uintptr_t second = 0;
    const void* object = nullptr;  // QueryInterface: the handler object it was asked on
    const GUID* kind = nullptr;    // QueryInterface: that object's interface
};

// Stands in for the browser host: implements its host interfaces with
// one QueryInterface, AddRef and Release, and writes down every call.
class RecordingHost final : public ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerImpl,
                            public ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerImpl,
                            public ICoreWebView2WebMessageReceivedEventHandlerImpl,
                            public ICoreWebView2PermissionRequestedEventHandlerImpl,
                            public ICoreWebView2WebResourceRequestedEventHandlerImpl,
                            public ICoreWebView2NavigationCompletedEventHandlerImpl,
                            public ICoreWebView2AcceleratorKeyPressedEventHandlerImpl {
public:
    // Logs before it delegates, so the query comes first in calls and an AddRef made while
    // answering it lands after. The tests rely on that order when they read front().
    std::uintptr_t QueryInterface(const HandlerIdentity& self, const GUID* riid, void** ppvObject) override {
        calls.push_back({"QueryInterface", Word(riid), Word(ppvObject), self.object, self.kind});
        return QueryHandlerInterface(self, riid, ppvObject);
    }
    // Answers a preset value and keeps no count, so no sequence of AddRef and Release can bring
    // the host to zero or free it.
    std::uintptr_t AddRef() override {
        calls.push_back({"AddRef"});
        return countResult;
    }
    std::uintptr_t Release() override {
        calls.push_back({"Release"});
        return countResult;
    }

    // The first argument of the two completion operations is an error code, already a word, so it
    // is logged without conversion.
    std::uintptr_t EnvironmentCompleted(std::uintptr_t errorCode, ICoreWebView2Environment* env) override {
        return Event("EnvironmentCompleted", errorCode, Word(env));
    }
    std::uintptr_t CreateCoreWebView2ControllerCompleted(std::uintptr_t errorCode,
                                                         ICoreWebView2Controller* controller) override {
        return Event("CreateCoreWebView2ControllerCompleted", errorCode, Word(controller));
    }
    std::uintptr_t MessageReceived(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) override {
        return Event("MessageReceived", Word(sender), Word(args));
    }
    std::uintptr_t PermissionRequested(ICoreWebView2* sender,
                                       ICoreWebView2PermissionRequestedEventArgs* args) override {
        return Event("PermissionRequested", Word(sender), Word(args));
    }
    std::uintptr_t WebResourceRequested(ICoreWebView2* sender,
                                        ICoreWebView2WebResourceRequestedEventArgs* args) override {
        return Event("WebResourceRequested", Word(sender), Word(args));
    }
    std::uintptr_t NavigationCompleted(ICoreWebView2* sender,
                                       ICoreWebView2NavigationCompletedEventArgs* args) override {
        return Event("NavigationCompleted", Word(sender), Word(args));
    }
    std::uintptr_t AcceleratorKeyPressed(ICoreWebView2Controller* sender,
                                         ICoreWebView2AcceleratorKeyPressedEventArgs* args) override {
        return Event("AcceleratorKeyPressed", Word(sender), Word(args));
    }

    // Lets a test ask how often a method was reached without depending on where in the sequence it
    // happened.
    std::size_t CountOf(const std::string& op) const {
        std::size_t n = 0;
        for (const auto& c : calls) {
            n += c.op == op ? 1 : 0;
        }
        return n;
    }

    // Kept in order of arrival and emptied only by the tests, which clear it inside their loops
    // when they want to judge a single query.
    std::vector<HostCall> calls;
    std::uintptr_t countResult = 1;  // what AddRef and Release answer: the browser host answers 1
    // Shared by all event and completion operations; a test sets it to see the value travel back
    // through Invoke.
    std::uintptr_t eventResult = 0;

private:
    // The common end of every operation: it records the name and both words, then hands back
    // eventResult unchanged.
    std::uintptr_t Event(const char* op, std::uintptr_t first, std::uintptr_t second) {
        calls.push_back({op, first, second});
        return eventResult;
    }
};

// ---- the kinds ----

struct EnvironmentCompletedKind {
    using Handler = ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
    // Returns a reference to the global IID, so a test can take its address and pass that on as
    // the riid argument.
    static const GUID& Iid() { return IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler; }
    // Must equal the name the host logs for this operation, since the typed tests compare the two.
    // KindNames also uses it to label the suite.
    static constexpr const char* kOperation = "EnvironmentCompleted";
};
// Like the environment kind, this one is invoked with an error code first and the created object
// second, not with a sender and arguments.
struct ControllerCompletedKind {
    using Handler = ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
    static const GUID& Iid() { return IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler; }
    static constexpr const char* kOperation = "CreateCoreWebView2ControllerCompleted";
};
struct WebMessageReceivedKind {
    using Handler = ICoreWebView2WebMessageReceivedEventHandler;
    static const GUID& Iid() { return IID_ICoreWebView2WebMessageReceivedEventHandler; }
    static constexpr const char* kOperation = "MessageReceived";
};
struct PermissionRequestedKind {
    using Handler = ICoreWebView2PermissionRequestedEventHandler;
    static const GUID& Iid() { return IID_ICoreWebView2PermissionRequestedEventHandler; }
    static constexpr const char* kOperation = "PermissionRequested";
};
struct WebResourceRequestedKind {
    using Handler = ICoreWebView2WebResourceRequestedEventHandler;
    static const GUID& Iid() { return IID_ICoreWebView2WebResourceRequestedEventHandler; }
    static constexpr const char* kOperation = "WebResourceRequested";
};
struct NavigationCompletedKind {
    using Handler = ICoreWebView2NavigationCompletedEventHandler;
    static const GUID& Iid() { return IID_ICoreWebView2NavigationCompletedEventHandler; }
    static constexpr const char* kOperation = "NavigationCompleted";
};
// Its operation takes the controller as sender, where the other event kinds here take an
// ICoreWebView2.
struct AcceleratorKeyPressedKind {
    using Handler = ICoreWebView2AcceleratorKeyPressedEventHandler;
    static const GUID& Iid() { return IID_ICoreWebView2AcceleratorKeyPressedEventHandler; }
    static constexpr const char* kOperation = "AcceleratorKeyPressed";
};

// Interfaces a handler object may be asked for: IUnknown, every kind, and the
// interfaces the control itself implements.
const std::vector<const GUID*>& AskedInterfaces() {
    // Built once, on first use. It stores addresses of the global IIDs, so a new handler kind has
    // to be added here to be covered by the refusal test.
    static const std::vector<const GUID*> iids = {
        &IID_IUnknown,
        &IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        &IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        &IID_ICoreWebView2WebMessageReceivedEventHandler,
        &IID_ICoreWebView2PermissionRequestedEventHandler,
        &IID_ICoreWebView2WebResourceRequestedEventHandler,
        &IID_ICoreWebView2NavigationCompletedEventHandler,
        &IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
        &IID_ICoreWebView2,
        &IID_ICoreWebView2Controller,
        &IID_ICoreWebView2Environment,
        &IID_ICoreWebView2Settings,
    };
    return iids;
}

// Gives each test a fresh host and one handler of the kind under test. As a template base it has
// dependent members, which is why the typed tests reach them through this->.
template <class Kind>
class HandlerTest : public ::testing::Test {
protected:
    // Must stay above handler: members are built in order of declaration and destroyed in reverse,
    // so the host outlives the handler that points to it.
    RecordingHost host;
    typename Kind::Handler handler{&host};

    // Goes through the table entry with the handler's own address as first argument, as a COM
    // caller would, rather than calling the host directly.
    CallResult QueryInterface(const GUID* riid, void** out) {
        return handler.vtbl->QueryInterface.Call(&handler, riid, out);
    }
};

using Kinds =
    ::testing::Types<EnvironmentCompletedKind, ControllerCompletedKind, WebMessageReceivedKind, PermissionRequestedKind,
                     WebResourceRequestedKind, NavigationCompletedKind, AcceleratorKeyPressedKind>;

class KindNames {
public:
    template <class T>
    static std::string GetName(int) {
        // The name replaces the index GoogleTest would otherwise append to the suite name, so a
        // failure shows which kind broke.
        std::string op = T::kOperation;
        return op;
    }
};

TYPED_TEST_SUITE(HandlerTest, Kinds, KindNames);

TYPED_TEST(HandlerTest, FirstWordIsTheTableOfItsKind) {
    RecordingHost otherHost;
    typename TypeParam::Handler other{&otherHost};

    // A COM caller knows only the object's address and takes its first word as the table pointer.
    // A field placed before vtbl in the handler would break that, and this read would show it.
    const auto* firstWord = *reinterpret_cast<const HandlerVtbl* const*>(&this->handler);
    EXPECT_EQ(firstWord, this->handler.vtbl);
    EXPECT_EQ(other.vtbl, this->handler.vtbl) << "one table per kind, shared by its objects";
    // Shows only that each entry was filled in; where the entries lead is checked by the tests
    // that call them.
    for (const ComProc& entry : {firstWord->QueryInterface, firstWord->AddRef, firstWord->Release, firstWord->Invoke}) {
        EXPECT_NE(entry.addr, 0u);
    }
}

// With a table shared between two kinds, Invoke would reach the wrong operation for one of them,
// so all 21 pairs of the seven tables are compared.
TEST(HandlerKinds, EachKindHasATableOfItsOwn) {
    RecordingHost host;
    const EnvironmentCompletedKind::Handler environment{&host};
    const ControllerCompletedKind::Handler controller{&host};
    const WebMessageReceivedKind::Handler message{&host};
    const PermissionRequestedKind::Handler permission{&host};
    const WebResourceRequestedKind::Handler resource{&host};
    const NavigationCompletedKind::Handler navigation{&host};
    const AcceleratorKeyPressedKind::Handler accelerator{&host};
    const std::vector<const HandlerVtbl*> tables = {environment.vtbl, controller.vtbl, message.vtbl,    permission.vtbl,
                                                    resource.vtbl,    navigation.vtbl, accelerator.vtbl};
    for (std::size_t i = 0; i < tables.size(); ++i) {
        for (std::size_t j = i + 1; j < tables.size(); ++j) {
            EXPECT_NE(tables[i], tables[j]) << "kinds " << i << " and " << j;
        }
    }
}

TYPED_TEST(HandlerTest, AddRefAndReleaseAnswerOneInAnyOrder) {
    // A fixed, irregular order of 300 calls.
    std::uint32_t lcg = 12345;
    std::vector<std::string> sent;
    for (int i = 0; i < 300; ++i) {
        lcg = lcg * 1103515245u + 12345u;
        // Takes bit 16 because the lowest bit of this generator merely alternates. The first step
        // gives 3554416254, whose bit 16 is 0, so the run opens with a Release before any AddRef.
        const bool addRef = (lcg >> 16) & 1u;
        const HandlerVtbl* vtbl = this->handler.vtbl;
        const CallResult r = addRef ? vtbl->AddRef.Call(&this->handler) : vtbl->Release.Call(&this->handler);
        ASSERT_EQ(r.raw, 1u) << "call " << i;
        sent.push_back(addRef ? "AddRef" : "Release");
    }
    // Equal sizes mean that each entry caused exactly one host call; the check is fatal because
    // the loop below indexes calls by the same positions.
    ASSERT_EQ(this->host.calls.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(this->host.calls[i].op, sent[i]) << "each call reaches the host, in order";
    }
}

TYPED_TEST(HandlerTest, StaysUsableAfterAnyNumberOfReleases) {
    // There is no AddRef before these, so a handler that kept its own count would have dropped to
    // zero on the way.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(this->handler.vtbl->Release.Call(&this->handler).raw, 1u);
    }
    // After the releases both Invoke and QueryInterface must still work, which covers the path to
    // the host and the handler's own identity.
    this->host.eventResult = 0x1234;
    EXPECT_EQ(this->handler.vtbl->Invoke.Call(&this->handler, std::uintptr_t{5}, std::uintptr_t{6}).raw, 0x1234u);
    EXPECT_EQ(this->host.calls.back().op, TypeParam::kOperation);

    void* out = nullptr;
    EXPECT_EQ(this->QueryInterface(&IID_IUnknown, &out).Hresult(), S_OK);
    EXPECT_EQ(out, &this->handler);
}

struct InvokeCase {
    // Words rather than pointers, because the values are bit patterns that the host only records.
    std::uintptr_t first;
    std::uintptr_t second;
    std::uintptr_t result;
};

TYPED_TEST(HandlerTest, InvokeHandsItsArgumentsAndResultOnBitForBit) {
    // The upper halves matter: cut to 32 bits, 0xDEADBEEF00000000 would arrive as 0 and the result
    // 0x0000000100000000 would come back as 0. The last row checks that plain zeros pass too.
    const InvokeCase cases[] = {
        {0xFFFFFFFF80004005, 0x8000000000000008, 0x8000000012345678},
        {0x0000000000000001, 0xFFFFFFFFFFFFFFF0, ~std::uintptr_t{0}},
        {0xDEADBEEF00000000, 0x00007FF612345678, 0x0000000100000000},
        {0, 0, 0},
    };
    for (const InvokeCase& c : cases) {
        this->host.eventResult = c.result;
        const CallResult r = this->handler.vtbl->Invoke.Call(&this->handler, c.first, c.second);
        EXPECT_EQ(r.raw, c.result);
        // Fatal, because back() on an empty vector is undefined.
        ASSERT_FALSE(this->host.calls.empty());
        const HostCall& got = this->host.calls.back();
        EXPECT_EQ(got.op, TypeParam::kOperation);
        EXPECT_EQ(got.first, c.first);
        EXPECT_EQ(got.second, c.second);
    }
    EXPECT_EQ(this->host.calls.size(), std::size(cases)) << "Invoke calls nothing but the kind's operation";
}

TYPED_TEST(HandlerTest, QueryInterfaceAnswersIUnknownAndItsOwnKindWithItself) {
    for (const GUID* iid : {&IID_IUnknown, &TypeParam::Iid()}) {
        // Cleared for each IID, so front() and the AddRef count below describe this query alone.
        this->host.calls.clear();
        // Starts as a recognisable wrong address, so the later check proves that the query wrote
        // the handler's address over it.
        void* out = reinterpret_cast<void*>(std::uintptr_t{0xBAD});
        const CallResult r = this->QueryInterface(iid, &out);

        EXPECT_EQ(r.Hresult(), S_OK);
        EXPECT_EQ(out, &this->handler);
        ASSERT_FALSE(this->host.calls.empty());
        // Reads the first entry, not the last, because the AddRef for the pointer handed out
        // follows the query in the log.
        const HostCall& asked = this->host.calls.front();
        EXPECT_EQ(asked.op, "QueryInterface");
        EXPECT_EQ(asked.first, Word(iid)) << "the IID address reaches the host unchanged";
        EXPECT_EQ(asked.second, Word(&out)) << "the out-pointer address reaches the host unchanged";
        EXPECT_EQ(asked.object, &this->handler);
        // Compared by value: what matters is which IID the host was told, not which GUID object
        // the pointer names.
        EXPECT_TRUE(SameIid(*asked.kind, TypeParam::Iid()));
        EXPECT_EQ(this->host.CountOf("AddRef"), 1u) << "the pointer handed out is counted once";
    }
}

TYPED_TEST(HandlerTest, QueryInterfaceRefusesEveryOtherInterface) {
    for (const GUID* iid : AskedInterfaces()) {
        // IUnknown and the handler's own IID are the two that must succeed. Of the twelve listed,
        // ten remain to be refused: six other kinds and four interfaces of the control.
        if (SameIid(*iid, IID_IUnknown) || SameIid(*iid, TypeParam::Iid())) {
            continue;
        }
        this->host.calls.clear();
        void* out = reinterpret_cast<void*>(std::uintptr_t{0xBAD});
        const CallResult r = this->QueryInterface(iid, &out);

        EXPECT_EQ(r.Hresult(), E_NOINTERFACE);
        // COM requires a failed query to null the out-pointer; the 0xBAD start value makes a
        // forgotten write visible.
        EXPECT_EQ(out, nullptr);
        // No pointer was handed out, so a count taken here would have no Release to match it.
        EXPECT_EQ(this->host.CountOf("AddRef"), 0u);
    }
}

TYPED_TEST(HandlerTest, QueryInterfaceWithNullAddressesIsEPointer) {
    // With no out-pointer there is nowhere to write, so the error code is the whole answer.
    EXPECT_EQ(this->QueryInterface(&IID_IUnknown, nullptr).Hresult(), E_POINTER);

    void* out = reinterpret_cast<void*>(std::uintptr_t{0xBAD});
    // Here the out-pointer is good and only the IID is missing, so the caller's variable must
    // still be set to null.
    EXPECT_EQ(this->QueryInterface(nullptr, &out).Hresult(), E_POINTER);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(this->host.CountOf("AddRef"), 0u);
}

TYPED_TEST(HandlerTest, CountsAreTheHostsOwnAnswer) {
    // Has bits in the upper half on purpose: a count narrowed to a 32-bit ULONG on the way back
    // would arrive as 7.
    this->host.countResult = 0xFFFFFFFF00000007;
    EXPECT_EQ(this->handler.vtbl->AddRef.Call(&this->handler).raw, 0xFFFFFFFF00000007u);
    EXPECT_EQ(this->handler.vtbl->Release.Call(&this->handler).raw, 0xFFFFFFFF00000007u);
}

}  // namespace
}  // namespace edge
