// The three handler kinds of new windows, close requests and process
// failures, called through their method tables as the control calls them; and
// the per-view event handlers' COM count, which frees them with the last Release.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pkg/edge/ICoreWebView2NewWindowRequestedEventHandler.h"
#include "pkg/edge/ICoreWebView2ProcessFailedEventHandler.h"
#include "pkg/edge/ICoreWebView2WindowCloseRequestedEventHandler.h"
#include "features/viewevents.h"

namespace edge {
namespace {

// Calls the handlers for new windows, close requests and process failures by slot number in their
// method tables, then does the same with a real ViewEvents object. In the typed tests a call goes
// from Slot through the table to RecordingHost, which logs the event's name and both words and
// returns a preset result. This host keeps a running reference count, so the tests can see what a
// successful query adds. The last test follows one count from creation to zero, across the
// handlers and the object that owns them.
std::uintptr_t Word(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Keeps both arguments as words, so arbitrary bit patterns can be compared without being used as
// pointers.
struct Call {
    std::string op;
    std::uintptr_t sender;
    std::uintptr_t args;
};

class RecordingHost final : public ICoreWebView2NewWindowRequestedEventHandlerImpl,
                            public ICoreWebView2WindowCloseRequestedEventHandlerImpl,
                            public ICoreWebView2ProcessFailedEventHandlerImpl {
public:
    // Not logged, unlike the operations, so calls holds nothing but events; a successful query
    // shows up in refs instead.
    std::uintptr_t QueryInterface(const HandlerIdentity& self, const GUID* riid, void** ppvObject) override {
        return QueryHandlerInterface(self, riid, ppvObject);
    }
    std::uintptr_t AddRef() override { return ++refs; }
    // Counts down but frees nothing at zero, because the fixture owns the host as a plain member.
    std::uintptr_t Release() override { return --refs; }
    std::uintptr_t NewWindowRequested(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) override {
        calls.push_back({"NewWindowRequested", Word(sender), Word(args)});
        return result;
    }
    // This event has no argument interface of its own, so the second parameter is a plain IUnknown
    // pointer.
    std::uintptr_t WindowCloseRequested(ICoreWebView2* sender, ::IUnknown* args) override {
        calls.push_back({"WindowCloseRequested", Word(sender), Word(args)});
        return result;
    }
    std::uintptr_t ProcessFailed(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) override {
        calls.push_back({"ProcessFailed", Word(sender), Word(args)});
        return result;
    }

    std::vector<Call> calls;
    // Starts at 1, as for a newly created COM object, so the expected totals include the creator's
    // own count.
    std::uintptr_t refs = 1;
    std::uintptr_t result = 0;
};

struct NewWindowKind {
    using Handler = ICoreWebView2NewWindowRequestedEventHandler;
    static const GUID& Iid() { return IID_ICoreWebView2NewWindowRequestedEventHandler; }
    static constexpr const char* kOperation = "NewWindowRequested";
};
struct WindowCloseKind {
    using Handler = ICoreWebView2WindowCloseRequestedEventHandler;
    static const GUID& Iid() { return IID_ICoreWebView2WindowCloseRequestedEventHandler; }
    static constexpr const char* kOperation = "WindowCloseRequested";
};
struct ProcessFailedKind {
    using Handler = ICoreWebView2ProcessFailedEventHandler;
    static const GUID& Iid() { return IID_ICoreWebView2ProcessFailedEventHandler; }
    static constexpr const char* kOperation = "ProcessFailed";
};

template <class Kind>
class WindowHandlerTest : public ::testing::Test {
protected:
    // Views the table as an array of ComProc in COM order: 0 QueryInterface, 1 AddRef, 2 Release,
    // 3 Invoke. This holds only while the table struct consists of ComProc entries in that order.
    // The handler's address goes first, then both words, which default to 0.
    CallResult Slot(int n, std::uintptr_t a = 0, std::uintptr_t b = 0) {
        const ComProc* table = reinterpret_cast<const ComProc*>(handler.vtbl);
        return table[n].Call(&handler, a, b);
    }
    // Declared ahead of handler, which stores its address, so that it is destroyed after it.
    RecordingHost host;
    typename Kind::Handler handler{&host};
};

using Kinds = ::testing::Types<NewWindowKind, WindowCloseKind, ProcessFailedKind>;
TYPED_TEST_SUITE(WindowHandlerTest, Kinds);

TYPED_TEST(WindowHandlerTest, InvokeHandsItsArgumentsAndResultOnBitForBit) {
    this->host.result = 0x80004005u;
    // Slot 3 is Invoke. The two words differ in every byte position, so swapped or shortened
    // arguments would be noticed.
    const CallResult r = this->Slot(3, 0x1122334455667788u, 0x0102030405060708u);
    EXPECT_EQ(r.raw, 0x80004005u);
    ASSERT_EQ(this->host.calls.size(), 1u);
    EXPECT_EQ(this->host.calls[0].op, TypeParam::kOperation);
    EXPECT_EQ(this->host.calls[0].sender, 0x1122334455667788u);
    EXPECT_EQ(this->host.calls[0].args, 0x0102030405060708u);
}

TYPED_TEST(WindowHandlerTest, QueryInterfaceAnswersIUnknownAndItsOwnKindOnly) {
    for (const GUID* iid : {&IID_IUnknown, &TypeParam::Iid()}) {
        void* out = nullptr;
        EXPECT_EQ(this->Slot(0, Word(iid), Word(&out)).Hresult(), S_OK);
        EXPECT_EQ(out, &this->handler);
    }
    // The creator's 1 plus one for each of the two successful queries. The test gives neither
    // back, which is harmless as this host is not freed by its count.
    EXPECT_EQ(this->host.refs, 3u) << "one count per pointer handed out";
    // Picks an IID that belongs to another kind: process failure, or new window when process
    // failure is itself the kind under test.
    const GUID* other = SameIid(TypeParam::Iid(), IID_ICoreWebView2ProcessFailedEventHandler)
                            ? &IID_ICoreWebView2NewWindowRequestedEventHandler
                            : &IID_ICoreWebView2ProcessFailedEventHandler;
    // Its own address serves as a non-null start value, so the null check below proves that the
    // refusal wrote to it.
    void* out = &out;
    EXPECT_EQ(this->Slot(0, Word(other), Word(&out)).Hresult(), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST(ViewEventsTest, CountsAsComCountsAndAnswersForAllThreeKinds) {
    // Allocated with new and not deleted here: the object is born with a count of 1 and goes away
    // with its last Release.
    auto* events = new ViewEvents(ViewEventsOptions{});
    EXPECT_EQ(events->AddRef(), 2u);
    void* out = nullptr;
    const ComProc* table = reinterpret_cast<const ComProc*>(events->processFailed.vtbl);
    // Slot 0 on the embedded handler raises the count from 2 to 3, and the pointer returned is
    // that handler's address, not the address of the ViewEvents around it.
    EXPECT_EQ(table[0].Call(&events->processFailed, &IID_ICoreWebView2ProcessFailedEventHandler, &out).Hresult(), S_OK);
    EXPECT_EQ(out, &events->processFailed);
    EXPECT_EQ(table[2].Call(&events->processFailed).raw, 2u);  // the query's count given back
    // A close request with no close action is ignored, and answered S_OK.
    const ComProc* close = reinterpret_cast<const ComProc*>(events->windowCloseRequested.vtbl);
    EXPECT_EQ(close[3].Call(&events->windowCloseRequested, nullptr, nullptr).raw, 0u);
    // Drops the count from 2 to 1, giving back the AddRef at the top; the next Release gives back
    // the creator's own.
    EXPECT_EQ(events->Release(), 1u);
    EXPECT_EQ(events->Release(), 0u);  // freed here: nothing may touch it after
}

}  // namespace
}  // namespace edge
