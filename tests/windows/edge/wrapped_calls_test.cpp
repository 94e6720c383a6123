// The wrapped WebView2 calls and their error rule, against small fake COM
// objects: the HRESULT decides, the last-error code does not, and a pointer
// wrapper never hands back a null object as a success.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "internal/w32/errortext.h"
#include "pkg/edge/ICoreWebView2AcceleratorKeyPressedEventHandler.h"
#include "pkg/edge/ICoreWebView2Controller.h"
#include "pkg/edge/ICoreWebView2Settings.h"
#include "pkg/edge/ICoreWebView2WebResourceRequestedEventArgs.h"
#include "pkg/edge/comproc.h"
#include "pkg/edge/corewebview2.h"

namespace edge {
namespace {

// Room for the largest interface a wrapper calls (ICoreWebView2).
constexpr std::size_t kSlots = 61;

// How a fake method behaves, and what it saw.
struct FakeState {
    // Value-initialised to empty procs, so a test fills the whole table before a wrapper sees it.
    // FakeObject points straight into this array, so the state must outlive the object and stay
    // where it is.
    std::array<ComProc, kSlots> table{};

    // An HRESULT is only the low 32 bits, so a case can put garbage above it: 0x1234567880004005
    // still carries 0x80004005.
    std::uintptr_t returns = 0;  // the whole return register
    DWORD lastError = 0;         // left on the thread when not 0
    bool storesObject = true;    // whether an out cell receives `object`

    bool called = false;
    bool wrongSlot = false;
    std::vector<std::uintptr_t> args;  // after the object
    // Starts as all ones, so the later check for zero passes only if OutCell really read a cleared
    // cell.
    std::uintptr_t cellBefore = ~std::uintptr_t{0};
    // Starts nonzero for the same reason: a fake that never ran cannot look like one entered with
    // a cleared last-error code.
    DWORD lastErrorOnEntry = 0xFFFFFFFF;
};

// The object handed to a wrapper: its first word is the fake method table.
struct FakeObject {
    // Must stay the first member, because a COM call takes the object's first word as the address
    // of its method table.
    const ComProc* vtbl;
    FakeState* state;
};

// Stands for the interface pointer that a successful out-cell method stores.
int storedObject;
const std::uintptr_t kStoredObject = reinterpret_cast<std::uintptr_t>(&storedObject);

// Finds the state through the object itself, since a fake method is a plain function and has no
// other way to know which test it serves.
FakeState& Enter(std::uintptr_t self, std::vector<std::uintptr_t> args) {
    FakeState& s = *reinterpret_cast<FakeObject*>(self)->state;
    s.lastErrorOnEntry = ::GetLastError();
    s.called = true;
    s.args = std::move(args);
    return s;
}

// Sets the last-error code as the final step before returning, so no other work in the fake can
// overwrite it. Zero leaves the thread's code as it was.
std::uintptr_t Leave(const FakeState& s) {
    if (s.lastError != 0) {
        ::SetLastError(s.lastError);
    }
    return s.returns;
}

// Fills the slots a wrapper must not call and reads only the object, whatever other arguments
// arrive. The cast to 32 bits unsigned keeps the upper half of the register zero; E_UNEXPECTED is
// negative and would otherwise be sign-extended.
std::uintptr_t WrongSlot(std::uintptr_t self) {
    reinterpret_cast<FakeObject*>(self)->state->wrongSlot = true;
    return static_cast<std::uint32_t>(E_UNEXPECTED);
}

std::uintptr_t NoArguments(std::uintptr_t self) { return Leave(Enter(self, {})); }

std::uintptr_t OneArgument(std::uintptr_t self, std::uintptr_t a) { return Leave(Enter(self, {a})); }

std::uintptr_t TwoArguments(std::uintptr_t self, std::uintptr_t a, std::uintptr_t b) {
    return Leave(Enter(self, {a, b}));
}

std::uintptr_t OutCell(std::uintptr_t self, std::uintptr_t cell) {
    FakeState& s = Enter(self, {cell});
    auto* out = reinterpret_cast<std::uintptr_t*>(cell);
    // Has to be read before the store below, or it would show the fake's own object instead of
    // what the wrapper passed in.
    s.cellBefore = *out;
    // Does not depend on the HRESULT, so a case can fail with a filled cell or succeed with an
    // untouched one.
    if (s.storesObject) {
        *out = kStoredObject;
    }
    return Leave(s);
}

// What a wrapper reported.
struct Outcome {
    errors::Status err;
    const void* object = nullptr;  // pointer wrappers only
};

int acceleratorHandlerStandIn;
// Only the address matters: the fakes record it as an argument and never call through it.
auto* const kAcceleratorHandler =
    reinterpret_cast<ICoreWebView2AcceleratorKeyPressedEventHandler*>(&acceleratorHandlerStandIn);
EventRegistrationToken token;

// One wrapped call: the slot it must call (numbered as the WebView2 SDK
// publishes them), the fake that stands in there, and what must arrive.
struct Wrapper {
    std::string name;
    std::size_t slot;
    ComProc fake;
    bool returnsObject;
    std::function<Outcome(FakeObject*)> call;
    // One entry for each argument after the object, in call order. An out cell belongs to the
    // wrapper, so its address cannot be listed here; its earlier content is checked instead.
    std::vector<std::optional<std::uintptr_t>> expectedArgs;  // nullopt: the out cell
};

template <class T>
T* As(FakeObject* object) {
    return reinterpret_cast<T*>(object);
}

// Built once on first use and shared by ErrorRuleTest and NullObjectTest, so a wrapper added here
// gets both sets of checks.
const std::vector<Wrapper>& Wrappers() {
    static const std::vector<Wrapper> wrappers = {
        {"GetSettings",
         3,
         NewComProc(&OutCell),
         true,
         [](FakeObject* o) {
             auto r = GetSettings(As<ICoreWebView2>(o));
             return Outcome{r.err, r.value};
         },
         {std::nullopt}},
        {"PutAreDefaultContextMenusEnabled",
         14,
         NewComProc(&OneArgument),
         false,
         [](FakeObject* o) { return Outcome{PutAreDefaultContextMenusEnabled(As<ICoreWebView2Settings>(o), true)}; },
         {1}},
        {"PutAreDevToolsEnabled",
         12,
         NewComProc(&OneArgument),
         false,
         [](FakeObject* o) { return Outcome{PutAreDevToolsEnabled(As<ICoreWebView2Settings>(o), true)}; },
         {1}},
        {"NotifyParentWindowPositionChanged",
         23,
         NewComProc(&NoArguments),
         false,
         [](FakeObject* o) { return Outcome{NotifyParentWindowPositionChanged(As<ICoreWebView2Controller>(o))}; },
         {}},
        {"MoveFocus",
         12,
         NewComProc(&OneArgument),
         false,
         [](FakeObject* o) {
             return Outcome{MoveFocus(As<ICoreWebView2Controller>(o), COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS)};
         },
         {2}},
        {"AddAcceleratorKeyPressed",
         19,
         NewComProc(&TwoArguments),
         false,
         [](FakeObject* o) {
             // The token cell has to be a real address here: a null one is refused before the
             // method is reached.
             return Outcome{AddAcceleratorKeyPressed(As<ICoreWebView2Controller>(o), kAcceleratorHandler, &token)};
         },
         {reinterpret_cast<std::uintptr_t>(kAcceleratorHandler), reinterpret_cast<std::uintptr_t>(&token)}},
        {"GetRequest",
         3,
         NewComProc(&OutCell),
         true,
         [](FakeObject* o) {
             auto r = GetRequest(As<ICoreWebView2WebResourceRequestedEventArgs>(o));
             return Outcome{r.err, r.value};
         },
         {std::nullopt}},
    };
    return wrappers;
}

// One way a method can end, and the error each sort of wrapper must report.
struct Case {
    // Becomes part of the test name, so it must be unique and hold only characters GoogleTest
    // accepts there.
    std::string name;
    std::uintptr_t returns;
    DWORD lastError;         // left by the method
    DWORD earlierLastError;  // left on the thread before the wrapped call
    bool storesObject;
    // An empty value means the call must count as a success. The two expectations differ only for
    // S_OK without an object, which is a failure just for pointer wrappers.
    std::optional<std::uint32_t> plainError;   // for a wrapper without an out cell
    std::optional<std::uint32_t> objectError;  // for a pointer wrapper
};

constexpr std::uint32_t kEFail = 0x80004005;
constexpr std::uint32_t kEAccessDenied = 0x80070005;
constexpr std::uint32_t kEPointer = 0x80004003;

// The two register rows catch a test on the full 64 bits. 0xFFFFFFFF00000000 is negative as a
// whole, but its low half is 0, so it succeeds; 0x1234567880004005 is positive as a whole, but its
// low half is negative as an HRESULT, so it fails. S_FALSE, 1, shows that success means not
// negative rather than equal to zero.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"SOkSucceeds", 0, 0, 0, true, std::nullopt, std::nullopt},
        {"SOkWithStrayLastErrorSucceeds", 0, ERROR_ACCESS_DENIED, 0, true, std::nullopt, std::nullopt},
        {"SFalseSucceeds", 1, 0, 0, true, std::nullopt, std::nullopt},
        {"EFailWithLastErrorZeroFails", kEFail, 0, 0, false, kEFail, kEFail},
        {"EFailAfterFillingTheCellFails", kEFail, 0, 0, true, kEFail, kEFail},
        {"FailureWithItsOwnLastErrorCarriesTheHresult", kEAccessDenied, ERROR_FILE_NOT_FOUND, 0, false, kEAccessDenied,
         kEAccessDenied},
        {"UpperHalfOfTheRegisterIsIgnored", 0xFFFFFFFF00000000, 0, 0, true, std::nullopt, std::nullopt},
        {"FailureUnderAGarbageUpperHalfFails", 0x1234567880004005, 0, 0, false, kEFail, kEFail},
        {"SOkWithoutAnObjectFailsForPointerWrappers", 0, 0, 0, false, std::nullopt, kEPointer},
        {"EarlierLastErrorDoesNotLeak", 0, 0, ERROR_FILE_NOT_FOUND, true, std::nullopt, std::nullopt},
    };
    return cases;
}

// GoogleTest finds these overloads by the argument's namespace, so they must stay beside the
// types; failures then show the name instead of raw bytes.
void PrintTo(const Wrapper& w, std::ostream* os) { *os << w.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ErrorRuleTest : public ::testing::TestWithParam<std::tuple<Wrapper, Case>> {};

TEST_P(ErrorRuleTest, HresultDecides) {
    const auto& [wrapper, c] = GetParam();
    FakeState state;
    // Fill first, then place the one fake; the other order would overwrite it.
    state.table.fill(NewComProc(&WrongSlot));
    state.table[wrapper.slot] = wrapper.fake;
    state.returns = c.returns;
    state.lastError = c.lastError;
    state.storesObject = c.storesObject;
    FakeObject object{state.table.data(), &state};

    ::SetLastError(c.earlierLastError);
    const Outcome out = wrapper.call(&object);

    // Checked before `called`, because WrongSlot does not set that flag and the message about the
    // slot says more.
    ASSERT_FALSE(state.wrongSlot) << "called a slot other than " << wrapper.slot;
    ASSERT_TRUE(state.called);
    // In the row with an earlier ERROR_FILE_NOT_FOUND, a wrapper that did not clear the code would
    // show 2 here.
    EXPECT_EQ(state.lastErrorOnEntry, 0u) << "Call clears the last-error code first";
    // Fatal on a mismatch, since the loop indexes both lists by the same position.
    ASSERT_EQ(state.args.size(), wrapper.expectedArgs.size());
    for (std::size_t i = 0; i < state.args.size(); ++i) {
        if (wrapper.expectedArgs[i].has_value()) {
            EXPECT_EQ(state.args[i], *wrapper.expectedArgs[i]) << "argument " << i;
        } else {
            EXPECT_EQ(state.cellBefore, 0u) << "the out cell is zero-filled before the call";
        }
    }

    // For S_OK without an object, GetSettings must report kEPointer while MoveFocus must report
    // nothing.
    const std::optional<std::uint32_t> expected = wrapper.returnsObject ? c.objectError : c.plainError;
    if (expected.has_value()) {
        ASSERT_TRUE(out.err.has_value()) << "a failure reported as success";
        EXPECT_EQ(out.err->code, *expected);
        EXPECT_EQ(out.err->Text(), w32::ErrorText(*expected));
        EXPECT_FALSE(out.err->Text().empty());
        // Matters most when the method fills the cell and then fails: the stored pointer must not
        // reach the caller.
        EXPECT_EQ(out.object, nullptr) << "a failed pointer wrapper returns null";
    } else {
        // The streamed text is evaluated only when the expectation fails, that is when an error is
        // present, so the dereference is valid.
        EXPECT_FALSE(out.err.has_value()) << "a success reported as failure: " << out.err->Text();
        if (wrapper.returnsObject) {
            EXPECT_EQ(out.object, &storedObject);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Wrappers, ErrorRuleTest,
                         ::testing::Combine(::testing::ValuesIn(Wrappers()), ::testing::ValuesIn(Cases())),
                         [](const ::testing::TestParamInfo<ErrorRuleTest::ParamType>& info) {
                             // Gives names such as GetSettings_SOkSucceeds, which can be picked
                             // out with a test filter.
                             return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

class NullObjectTest : public ::testing::TestWithParam<Wrapper> {};

TEST_P(NullObjectTest, IsAnEPointerErrorNotACrash) {
    // There is no table to read here, so the wrapper has to notice the null before it looks up the
    // method.
    const Outcome out = GetParam().call(nullptr);
    ASSERT_TRUE(out.err.has_value());
    EXPECT_EQ(out.err->code, kEPointer);
    EXPECT_EQ(out.err->Text(), w32::ErrorText(kEPointer));
    EXPECT_EQ(out.object, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Wrappers, NullObjectTest, ::testing::ValuesIn(Wrappers()),
                         [](const ::testing::TestParamInfo<Wrapper>& info) { return info.param.name; });

// A controller fixed up with one fake method in one slot.
class FakeController {
public:
    explicit FakeController(std::size_t slot, ComProc method) {
        state.table.fill(NewComProc(&WrongSlot));
        state.table[slot] = method;
    }
    ICoreWebView2Controller* get() { return reinterpret_cast<ICoreWebView2Controller*>(&object); }

    FakeState state;

private:
    // Points into this same instance, so a copy would still refer to the original's state. The
    // table's address is already fixed here, although the constructor body fills it later.
    FakeObject object{state.table.data(), &state};
};

TEST(AddAcceleratorKeyPressedTest, NullTokenCellIsRefusedWithoutACall) {
    // The right slot holds a working fake that would return S_OK, so the error can come only from
    // the wrapper, and a call that slipped through would set `called`.
    FakeController controller(19, NewComProc(&TwoArguments));
    const errors::Status err = AddAcceleratorKeyPressed(controller.get(), kAcceleratorHandler, nullptr);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->code, kEPointer);
    EXPECT_FALSE(controller.state.called);
}

struct FlagCase {
    bool flag;
    std::uintptr_t word;
};

class SettingsFlagTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(SettingsFlagTest, FlagTravelsAsOneOrZero) {
    for (const auto& [slot, put] :
         std::vector<std::pair<std::size_t, errors::Status (*)(ICoreWebView2Settings*, bool)>>{
             {14, &PutAreDefaultContextMenusEnabled}, {12, &PutAreDevToolsEnabled}}) {
        // Fresh for each setter, so the arguments recorded for the first cannot satisfy the checks
        // on the second.
        FakeState state;
        state.table.fill(NewComProc(&WrongSlot));
        state.table[slot] = NewComProc(&OneArgument);
        FakeObject object{state.table.data(), &state};

        EXPECT_FALSE(put(reinterpret_cast<ICoreWebView2Settings*>(&object), GetParam().flag).has_value());
        ASSERT_EQ(state.args.size(), 1u);
        // Compares the full argument word, so stray bits above the flag would fail too.
        EXPECT_EQ(state.args[0], GetParam().word) << "slot " << slot;
    }
}

void PrintTo(const FlagCase& c, std::ostream* os) { *os << (c.flag ? "true" : "false"); }

// Without a name function the two tests are numbered 0 and 1; the PrintTo above tells which flag
// each one carries.
INSTANTIATE_TEST_SUITE_P(Flags, SettingsFlagTest, ::testing::Values(FlagCase{true, 1}, FlagCase{false, 0}));

}  // namespace
}  // namespace edge
