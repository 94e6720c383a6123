// The window procedure, row by row. Messages are handed to wndproc directly,
// so that each row sees exactly the four values the test chose.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "webview/webview.h"
#include "window_harness.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using windowtest::ReplacedEntry;

// Turns a plain number into a window handle, so a row can pick the exact bits that wndproc
// receives. No window is created for it, so the rows using it depend on there being no record for
// that value, which UnknownHandle asserts first.
HWND HandleOf(std::uintptr_t value) { return reinterpret_cast<HWND>(value); }

// ---- the default procedure, observed --------------------------------------

struct DefaultCall {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    HWND focus;  // where the keyboard focus was when the call came
    // Compares all five fields, the focus included, so a row that expects a call also states where
    // the focus was at that moment.
    bool operator==(const DefaultCall&) const = default;
};

// Lets googletest print a call readably when a matcher fails. The focus takes part in the
// comparison but not in this text, so two calls that differ in it alone print the same. std::dec
// puts the stream back to decimal for whatever is printed next.
void PrintTo(const DefaultCall& c, std::ostream* os) {
    *os << "{hwnd " << c.hwnd << ", msg 0x" << std::hex << c.msg << ", wp 0x" << c.wp << ", lp 0x"
        << static_cast<std::uintptr_t>(c.lp) << std::dec << "}";
}

// Calls for the watched window (and, when `onlyMsg` is set, for that message
// alone) are recorded and answered with `answer`; everything else goes on to
// the real default procedure.
struct DefaultProbe {
    // Null until a WatchDefaults sets it. With null here, calls for real windows fall through to
    // the real default procedure.
    HWND watched = nullptr;
    LRESULT answer = 0;
    // Left empty, it makes the probe take every message for the watched window. With a value,
    // other messages for that window still get real default handling, which rows that move the
    // focus or the window need.
    std::optional<UINT> onlyMsg;
    std::vector<DefaultCall> calls;
};
// Global because the replacement is a plain function pointer and can carry no state of its own.
// There is one probe for the whole file, so two WatchDefaults must not be alive at the same time:
// the second would overwrite the first one's record.
DefaultProbe g_probe;

LRESULT WINAPI ProbeDefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (hwnd == g_probe.watched && (!g_probe.onlyMsg || *g_probe.onlyMsg == msg)) {
        // The focus is read here, during the call, because it may have moved again by the time the
        // test checks its expectations.
        g_probe.calls.push_back({hwnd, msg, wp, lp, ::GetFocus()});
        return g_probe.answer;
    }
    // Calls the system function directly and not through the w32 entry, which points back at this
    // probe while a WatchDefaults lives and would recurse.
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

// Routes the default procedure of one window through the probe while it lives.
class WatchDefaults {
public:
    // The entry is replaced first, as a member, and the probe filled in afterwards. Calls between
    // the two steps find no watched window and go to the real default. Leaving onlyMsg out watches
    // every message.
    WatchDefaults(HWND watched, LRESULT answer, std::optional<UINT> onlyMsg = std::nullopt) {
        g_probe = DefaultProbe{watched, answer, onlyMsg, {}};
    }
    // The probe is reset before entry_ is destroyed, so a call arriving in between is passed on
    // and not recorded.
    ~WatchDefaults() { g_probe = DefaultProbe{}; }
    // Refers to the live global list, so it shows calls made after it was obtained and must not be
    // used once this object is gone.
    const std::vector<DefaultCall>& Calls() const { return g_probe.calls; }

private:
    ReplacedEntry<decltype(::DefWindowProcW)> entry_{w32::DefWindowProcW, ProbeDefWindowProc};
};

// Has both its highest and its lowest bit set. Cutting it to 32 bits would leave 1, and it differs
// from the 0 that handled messages return, so a result equal to it must have come from the probe
// in full width.
const LRESULT kDefaultAnswer = static_cast<LRESULT>(0x8000'0000'0000'0001ull);

// ---- a handle with no record ----------------------------------------------

struct UnknownHandleCase {
    // Becomes the last part of the test's name, so it must be unique within its suite and hold
    // only letters, digits and underscores. The same goes for the name fields of the other case
    // structs.
    const char* name;
    std::uintptr_t hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};

class UnknownHandle : public ::testing::TestWithParam<UnknownHandleCase> {};

TEST_P(UnknownHandle, GoesToTheDefaultProcedureWithTheFourValuesUnchanged) {
    const auto& c = GetParam();
    const HWND hwnd = HandleOf(c.hwnd);
    // Precondition of the row: if some record were registered under this value, wndproc would take
    // another path and the row would prove nothing.
    ASSERT_EQ(webview::getWindowContext(hwnd), nullptr);
    WatchDefaults defaults(hwnd, kDefaultAnswer);

    const LRESULT result = webview::wndproc(hwnd, c.msg, c.wp, c.lp);

    EXPECT_EQ(result, kDefaultAnswer);
    // Exactly one call is expected. The focus can be read again here because the probe answers
    // without moving it.
    EXPECT_THAT(defaults.Calls(), ElementsAre(DefaultCall{hwnd, c.msg, c.wp, c.lp, ::GetFocus()}));
}

// The first case sets bits in the upper half of the handle, wParam and lParam, so narrowing any of
// them on the way would show. The others are messages that have a row of their own for a window
// with a record, and must be forwarded here all the same.
INSTANTIATE_TEST_SUITE_P(
    Values, UnknownHandle,
    ::testing::Values(UnknownHandleCase{"HighBitsEverywhere", 0xFFFF'FFFF'FFFF'FFF0u, 0xFFFF'FFFFu,
                                        0xFFFF'FFFF'0000'0001u, static_cast<LPARAM>(0x8000'0000'0000'0000ull)},
                      UnknownHandleCase{"CloseIsNotActedOn", 0x0001'2344u, WM_CLOSE, 0, 0},
                      UnknownHandleCase{"DestroyPostsNoQuit", 0x0001'2348u, WM_DESTROY, 0, 0},
                      UnknownHandleCase{"ActivateIsNotActedOn", 0x7FFF'0000'0000'0004u, WM_ACTIVATE, WA_ACTIVE, -1},
                      UnknownHandleCase{"MinMaxInfoIsLeftToTheDefault", 0x0001'234Cu, WM_GETMINMAXINFO, 0,
                                        static_cast<LPARAM>(0x0000'7FFF'1234'5678ull)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnknownHandleQueue, DestroyForAHandleWithoutARecordPostsNoQuit) {
    // Empties the queue first, so that a quit request left over from earlier work on this thread
    // cannot be mistaken for one made here.
    windowtest::DrainThreadQueue();
    const HWND hwnd = HandleOf(0x0001'2350u);
    {
        // The probe answers in place of the real default procedure, so a WM_QUIT found afterwards
        // could only come from wndproc. The block puts the real entry back before the queue is
        // read.
        WatchDefaults defaults(hwnd, 0);
        webview::wndproc(hwnd, WM_DESTROY, 0, 0);
    }
    EXPECT_THAT(windowtest::DrainThreadQueue(), ::testing::Not(::testing::Contains(static_cast<UINT>(WM_QUIT))));
}

// ---- rows for a window with a record --------------------------------------

class Row : public windowtest::WindowTest {
protected:
    // Each row starts with a window that has autofocus on and no embedded control. Rows needing
    // something else call OpenWith again, which moves record(), host() and hwnd() to the new
    // window.
    void SetUp() override {
        WindowTest::SetUp();
        OpenWith(true);
    }

    void OpenWith(bool autofocus, bool embeds = false) {
        // The pointers taken below are used long after w is gone, so the record and the host it
        // refers to must be owned by something that outlives this function.
        auto w = Open(windowtest::ShellFrame(), embeds, autofocus);
        record_ = &w.record;
        host_ = &w.host;
        // Opening a window can itself make calls on the host. They are dropped so that a row sees
        // just what its own message caused.
        host_->calls.clear();
    }

    webview::webview& record() { return *record_; }
    windowtest::RecordingBrowser& host() { return *host_; }
    // Read from the record each time, so it follows a later OpenWith. After the window is
    // destroyed it still gives the old handle value, which the close row relies on.
    HWND hwnd() { return record_->hwnd; }

private:
    webview::webview* record_ = nullptr;
    windowtest::RecordingBrowser* host_ = nullptr;
};

// WM_ACTIVATE

struct ActivateCase {
    const char* name;
    WPARAM wp;
    bool autofocus;
    bool focuses;
};

class Activate : public Row, public ::testing::WithParamInterface<ActivateCase> {};

TEST_P(Activate, FocusesTheHostOnlyWhenTheLowWordSaysActiveWithAutofocus) {
    const auto& c = GetParam();
    // SetUp has already opened a window with autofocus, so a new one is needed just for the cases
    // without it.
    if (!c.autofocus) OpenWith(false);
    WatchDefaults defaults(hwnd(), kDefaultAnswer);

    // Zero, not the probe's answer, shows that the row handled the message itself, including the
    // cases in which no focus is given.
    EXPECT_EQ(webview::wndproc(hwnd(), WM_ACTIVATE, c.wp, 0), 0);

    if (c.focuses) {
        EXPECT_THAT(host().calls, ElementsAre("Focus"));
    } else {
        EXPECT_THAT(host().calls, IsEmpty());
    }
    EXPECT_THAT(defaults.Calls(), IsEmpty());
}

// The decision rests on the low 16 bits alone. 0x0001'0001 has low word 1 and focuses; 0x0001'0000
// and 0x0000'0001'0000'0000 are non-zero but have low word 0 and do not. None of these windows
// embeds a control, yet Focus is expected, unlike in the WM_SETFOCUS rows.
INSTANTIATE_TEST_SUITE_P(WParams, Activate,
                         ::testing::Values(ActivateCase{"InactiveWithAutofocus", WA_INACTIVE, true, false},
                                           ActivateCase{"ActiveWithAutofocus", WA_ACTIVE, true, true},
                                           ActivateCase{"ClickActiveWithAutofocus", WA_CLICKACTIVE, true, true},
                                           // A minimised window's deactivation carries a non-zero high word.
                                           ActivateCase{"InactiveWhileMinimised", 0x0001'0000u, true, false},
                                           ActivateCase{"ActiveWhileMinimised", 0x0001'0001u, true, true},
                                           ActivateCase{"OnlyTheHighHalfSet", 0x0000'0001'0000'0000u, true, false},
                                           ActivateCase{"ActiveWithoutAutofocus", WA_ACTIVE, false, false},
                                           ActivateCase{"InactiveWithoutAutofocus", WA_INACTIVE, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// WM_SIZE

struct SizeKindCase {
    const char* name;
    WPARAM kind;
};

class Size : public Row, public ::testing::WithParamInterface<SizeKindCase> {};

TEST_P(Size, ResizesTheHostWhateverTheKindOfSizing) {
    WatchDefaults defaults(hwnd(), kDefaultAnswer);

    EXPECT_EQ(webview::wndproc(hwnd(), WM_SIZE, GetParam().kind, MAKELPARAM(1366, 860)), 0);

    // One resize for each message, minimising included. The host's call list holds the name of the
    // call and not the size, so 1366 by 860 is not checked here.
    EXPECT_THAT(host().calls, ElementsAre("Resize"));
    EXPECT_THAT(defaults.Calls(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Size,
                         ::testing::Values(SizeKindCase{"Restored", SIZE_RESTORED},
                                           SizeKindCase{"Minimized", SIZE_MINIMIZED},
                                           SizeKindCase{"Maximized", SIZE_MAXIMIZED},
                                           SizeKindCase{"MaxShow", SIZE_MAXSHOW},
                                           SizeKindCase{"MaxHide", SIZE_MAXHIDE}),
                         [](const auto& info) { return std::string(info.param.name); });

// WM_MOVE, WM_MOVING

struct MoveCase {
    const char* name;
    UINT msg;
    bool hostFails;
};

class Move : public Row, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(Move, TellsTheHostIgnoresItsAnswerAndReturnsZero) {
    const auto& c = GetParam();
    // Makes the host report a failure for the position call. The expectations below are the same
    // either way, which is how the row shows that the error is dropped.
    if (c.hostFails) host().positionAnswer = errors::Error("no control yet", 0x8007139Fu);
    RECT moving{10, 20, 1376, 880};
    const RECT sent = moving;
    // The two messages use lParam differently: WM_MOVING passes a pointer to the drag rectangle,
    // WM_MOVE packs x and y into the value itself.
    const LPARAM lp = c.msg == WM_MOVING ? reinterpret_cast<LPARAM>(&moving) : MAKELPARAM(10, 20);
    WatchDefaults defaults(hwnd(), kDefaultAnswer);

    EXPECT_EQ(webview::wndproc(hwnd(), c.msg, 0, lp), 0);

    EXPECT_THAT(host().calls, ElementsAre("NotifyParentWindowPositionChanged"));
    EXPECT_THAT(defaults.Calls(), IsEmpty());
    // Windows reads the WM_MOVING rectangle back after the message, so a changed byte would alter
    // the drag. For WM_MOVE the rectangle is not passed at all and the check holds trivially.
    EXPECT_EQ(std::memcmp(&moving, &sent, sizeof moving), 0);
}

INSTANTIATE_TEST_SUITE_P(Messages, Move,
                         ::testing::Values(MoveCase{"Move", WM_MOVE, false}, MoveCase{"MoveHostFails", WM_MOVE, true},
                                           MoveCase{"Moving", WM_MOVING, false},
                                           MoveCase{"MovingHostFails", WM_MOVING, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// WM_GETMINMAXINFO

struct MinMaxCase {
    const char* name;
    POINT maxsz, minsz;
    POINT wantMaxSize, wantMaxTrack, wantMinTrack;
};

class MinMax : public Row, public ::testing::WithParamInterface<MinMaxCase> {};

// The three starting sizes differ from each other and from the limits in the cases, so a limit
// written to the wrong member, or one wrongly applied, shows up in the comparison.
const POINT kMaxSize{1936, 1096};
const POINT kMaxTrack{1944, 1104};
const POINT kMinTrack{136, 39};

TEST_P(MinMax, OnlyLimitsWithBothComponentsPositiveChangeTheStructure) {
    const auto& c = GetParam();
    record().maxsz = c.maxsz;
    record().minsz = c.minsz;
    MINMAXINFO info{};
    info.ptReserved = {3, 4};
    info.ptMaxSize = kMaxSize;
    info.ptMaxPosition = {-8, -8};
    info.ptMinTrackSize = kMinTrack;
    info.ptMaxTrackSize = kMaxTrack;
    // Starts as a copy, so the reserved point and the maximised position, which no case changes,
    // are also required to come back untouched.
    MINMAXINFO want = info;
    want.ptMaxSize = c.wantMaxSize;
    want.ptMaxTrackSize = c.wantMaxTrack;
    want.ptMinTrackSize = c.wantMinTrack;
    WatchDefaults defaults(hwnd(), kDefaultAnswer);

    EXPECT_EQ(webview::wndproc(hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);

    // A byte comparison works here because the structure is five points of two equally sized
    // integers, with no padding between them.
    EXPECT_EQ(std::memcmp(&info, &want, sizeof info), 0)
        << "max " << info.ptMaxSize.x << "x" << info.ptMaxSize.y << ", max track " << info.ptMaxTrackSize.x << "x"
        << info.ptMaxTrackSize.y << ", min track " << info.ptMinTrackSize.x << "x" << info.ptMinTrackSize.y;
    EXPECT_THAT(defaults.Calls(), IsEmpty());
    EXPECT_THAT(host().calls, IsEmpty());
}

// A maximum of 800x600 replaces both the maximised size and the largest tracking size, and leaves
// the minimum at 136x39. A limit counts as a whole: 800x0 changes nothing, not even the width, and
// neither does -200x100.
INSTANTIATE_TEST_SUITE_P(Limits, MinMax,
                         ::testing::Values(
                             // The shell never sets a limit: the structure stays as Windows filled it.
                             MinMaxCase{"NoLimits", {0, 0}, {0, 0}, kMaxSize, kMaxTrack, kMinTrack},
                             MinMaxCase{"MaximumOnly", {800, 600}, {0, 0}, {800, 600}, {800, 600}, kMinTrack},
                             MinMaxCase{"MinimumOnly", {0, 0}, {200, 100}, kMaxSize, kMaxTrack, {200, 100}},
                             MinMaxCase{"MaximumWithAZeroHeight", {800, 0}, {0, 0}, kMaxSize, kMaxTrack, kMinTrack},
                             MinMaxCase{
                                 "MinimumWithANegativeWidth", {0, 0}, {-200, 100}, kMaxSize, kMaxTrack, kMinTrack}),
                         [](const auto& info) { return std::string(info.param.name); });

// WM_CLOSE, WM_DESTROY

struct QuitRequests {
    std::vector<int> codes;
};
// Global for the same reason as the probe. The test using it must reset it first, since nothing
// else clears it.
QuitRequests g_quits;

void WINAPI RecordQuit(int code) {
    // Notes the code and then makes the real request too, so the test can check both the argument
    // and the WM_QUIT that results.
    g_quits.codes.push_back(code);
    ::PostQuitMessage(code);
}

TEST_F(Row, CloseDestroysTheWindowAtOnceAndItsDestructionAsksToQuitWithZero) {
    g_quits = {};
    ReplacedEntry<decltype(::PostQuitMessage)> quit(w32::PostQuitMessage, RecordQuit);

    // No messages are pumped between this call and the checks. Destroying a window sends
    // WM_DESTROY straight to its procedure, so the quit request has already been made when this
    // returns.
    EXPECT_EQ(webview::wndproc(hwnd(), WM_CLOSE, 0, 0), 0);

    EXPECT_FALSE(::IsWindow(hwnd()));
    EXPECT_THAT(g_quits.codes, ElementsAre(0));
    MSG msg{};
    // Taking the WM_QUIT off the queue also keeps it from ending a message loop that runs later on
    // this thread.
    ASSERT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);
    // The record stays registered for the dead handle.
    EXPECT_EQ(webview::getWindowContext(hwnd()), &record());
}

TEST_F(Row, AMessageWhoseLowWordIsCloseIsNotClose) {
    WatchDefaults defaults(hwnd(), kDefaultAnswer);
    // WM_CLOSE is 0x0010, so this is 0x0001'0010. A procedure that compared just the low word
    // would destroy the window.
    const UINT notClose = 0x0001'0000u | WM_CLOSE;

    EXPECT_EQ(webview::wndproc(hwnd(), notClose, 0, 0), kDefaultAnswer);

    EXPECT_TRUE(::IsWindow(hwnd()));
    EXPECT_THAT(defaults.Calls(), ElementsAre(DefaultCall{hwnd(), notClose, 0, 0, ::GetFocus()}));
}

// WM_NCLBUTTONDOWN

struct NcButtonCase {
    const char* name;
    WPARAM hit;
    LPARAM lp;
};

class NcButtonDown : public Row, public ::testing::WithParamInterface<NcButtonCase> {
protected:
    void SetUp() override {
        // Calls the base set-up and skips Row's, so a single window is opened, this time with an
        // embedded control.
        WindowTest::SetUp();
        OpenWith(true, true);
    }
};

TEST_P(NcButtonDown, KeepsTheFocusOnTheWindowWhileTheButtonIsDownThenGivesItToTheControl) {
    const auto& c = GetParam();
    ::SetFocus(nullptr);
    // Starting without focus means that the focus seen by the default procedure must have been put
    // there by wndproc.
    ASSERT_EQ(::GetFocus(), nullptr);
    host().calls.clear();
    // Moving the focus sends messages of its own, which keep the real default.
    WatchDefaults defaults(hwnd(), kDefaultAnswer, WM_NCLBUTTONDOWN);

    EXPECT_EQ(webview::wndproc(hwnd(), WM_NCLBUTTONDOWN, c.hit, c.lp), kDefaultAnswer);

    // The focus had moved to the window when the default procedure (the move
    // or size loop) ran, and not into the control, which would stop a drag;
    // once it returned, the control was asked to take the focus.
    EXPECT_THAT(defaults.Calls(), ElementsAre(DefaultCall{hwnd(), WM_NCLBUTTONDOWN, c.hit, c.lp, hwnd()}));
    // Exactly one request. Moving the focus to the window also sends it WM_SETFOCUS, whose own row
    // would pass the focus on to the control; an extra request from that would fail here.
    EXPECT_THAT(host().calls, ElementsAre("Focus"));
}

// The caption starts a move and the corner a resize. The last case sets the upper halves of both
// values, so a hit code or position cut to 32 bits would reach the default procedure changed.
INSTANTIATE_TEST_SUITE_P(HitTests, NcButtonDown,
                         ::testing::Values(NcButtonCase{"Caption", HTCAPTION, MAKELPARAM(700, 120)},
                                           NcButtonCase{"BottomRightCorner", HTBOTTOMRIGHT, MAKELPARAM(1642, 969)},
                                           NcButtonCase{"HighBitsKept", 0xFFFF'FFFF'0000'0014u,
                                                        static_cast<LPARAM>(0xFFFF'FFFF'FFD5'FFC0ull)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The control is not asked for the focus when there is none, when the shell
// does not move focus itself, when the click ended with the focus elsewhere
// (a menu or a dialog took it), or when the click closed the window.
struct NcButtonNoFocusCase {
    const char* name;
    bool embeds;
    bool autofocus;
    // What happens inside the default procedure: the focus stays where it is, goes to a second
    // window, or the clicked window is destroyed before wndproc gets control back.
    enum class During { Nothing, FocusElsewhere, Destroy } during;
};

// Inputs for the replacement below, which as a plain function cannot capture them. Null means that
// the step is skipped.
HWND g_elsewhere = nullptr;
HWND g_destroyDuringDefault = nullptr;

// Stands in for the whole click. The real default procedure would enter the move loop for a
// caption hit and wait for the mouse, so this one does the case's side effect and returns at once.
// Other messages keep their real handling, which activation and destruction need.
LRESULT WINAPI DefaultThatEndsElsewhere(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCLBUTTONDOWN) {
        if (g_elsewhere != nullptr) ::SetFocus(g_elsewhere);
        if (g_destroyDuringDefault != nullptr) ::DestroyWindow(g_destroyDuringDefault);
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

class NcButtonNoFocus : public Row, public ::testing::WithParamInterface<NcButtonNoFocusCase> {};

TEST_P(NcButtonNoFocus, LeavesTheFocusAlone) {
    const auto& c = GetParam();
    OpenWith(c.autofocus, c.embeds);
    // A second real window, because the focus can be moved only to a window that exists.
    auto other = Open();
    g_elsewhere = c.during == NcButtonNoFocusCase::During::FocusElsewhere ? other.record.hwnd : nullptr;
    g_destroyDuringDefault = c.during == NcButtonNoFocusCase::During::Destroy ? hwnd() : nullptr;
    ::SetActiveWindow(hwnd());  // activation moves the focus on its own row
    // Drops the Focus that activation has just recorded in the cases with autofocus, which would
    // otherwise fail the check below.
    host().calls.clear();
    {
        ReplacedEntry<decltype(::DefWindowProcW)> defaults(w32::DefWindowProcW, DefaultThatEndsElsewhere);
        webview::wndproc(hwnd(), WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(700, 120));
    }
    // Cleared so that no handle from this case stays behind for the next one.
    g_elsewhere = nullptr;
    g_destroyDuringDefault = nullptr;

    // Only the absence of Focus matters. Other host calls made along the way are allowed, so the
    // list need not be empty.
    EXPECT_THAT(host().calls, ::testing::Not(::testing::Contains("Focus")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NcButtonNoFocus,
    ::testing::Values(NcButtonNoFocusCase{"NoControl", false, true, NcButtonNoFocusCase::During::Nothing},
                      NcButtonNoFocusCase{"NoAutofocus", true, false, NcButtonNoFocusCase::During::Nothing},
                      NcButtonNoFocusCase{"FocusMovedElsewhere", true, true,
                                          NcButtonNoFocusCase::During::FocusElsewhere},
                      NcButtonNoFocusCase{"WindowClosed", true, true, NcButtonNoFocusCase::During::Destroy}),
    [](const auto& info) { return std::string(info.param.name); });

// WM_SETFOCUS

struct SetFocusCase {
    const char* name;
    bool embeds;
    bool autofocus;
    bool focuses;
};

class SetFocusRow : public Row, public ::testing::WithParamInterface<SetFocusCase> {};

TEST_P(SetFocusRow, HandsTheFocusOnToTheControlWhenThereIsOne) {
    const auto& c = GetParam();
    OpenWith(c.autofocus, c.embeds);
    WatchDefaults defaults(hwnd(), kDefaultAnswer, WM_SETFOCUS);

    // Zero is expected in all the cases: without a control or autofocus the message is still
    // handled and not passed to the default procedure, whose answer would be kDefaultAnswer.
    EXPECT_EQ(webview::wndproc(hwnd(), WM_SETFOCUS, 0, 0), 0);

    if (c.focuses) {
        EXPECT_THAT(host().calls, ElementsAre("Focus"));
    } else {
        EXPECT_THAT(host().calls, IsEmpty());
    }
}

// Both conditions are needed. With autofocus but no control nothing is asked of the host, whereas
// WM_ACTIVATE asks in that same state.
INSTANTIATE_TEST_SUITE_P(Cases, SetFocusRow,
                         ::testing::Values(SetFocusCase{"WithControl", true, true, true},
                                           SetFocusCase{"NoControlYet", false, true, false},
                                           SetFocusCase{"WithoutAutofocus", true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Row, FocusGivenToTheWindowByTheSystemEndsUpInTheControl) {
    OpenWith(true, true);
    ::SetActiveWindow(hwnd());
    ::SetFocus(nullptr);  // active, with the keyboard focus nowhere
    host().calls.clear();

    ::SetFocus(hwnd());  // as Windows does when it restores the focus to the top-level window

    // The message is sent and not posted, so the request is already recorded when SetFocus
    // returns, with no message loop involved.
    EXPECT_THAT(host().calls, ElementsAre("Focus"));
}

// WM_DPICHANGED

TEST_F(Row, DpiChangedTakesTheSuggestedRectangleThenFitsTheControl) {
    // Left, top, right and bottom are 150, 90, 1650 and 990: the third and fourth values are
    // edges, not a width and a height.
    RECT suggested{150, 90, 150 + 1500, 90 + 900};
    // Just this message is intercepted. Moving and sizing the window sends others, and the real
    // default procedure has to see those, since it is what turns a position change into WM_SIZE
    // and WM_MOVE.
    WatchDefaults defaults(hwnd(), kDefaultAnswer, WM_DPICHANGED);

    EXPECT_EQ(webview::wndproc(hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)), 0);

    const RECT r = windowtest::WindowRect(hwnd());
    EXPECT_EQ(r.left, suggested.left);
    EXPECT_EQ(r.top, suggested.top);
    EXPECT_EQ(r.right, suggested.right);
    EXPECT_EQ(r.bottom, suggested.bottom);
    // Stops the test here if the list is empty, because calling back() on an empty vector is
    // undefined.
    ASSERT_FALSE(host().calls.empty());
    // Only the last call is fixed, as the move itself may record others before it. Ending with
    // Resize means the control is fitted after the window has taken its new size.
    EXPECT_EQ(host().calls.back(), "Resize");
    EXPECT_THAT(defaults.Calls(), IsEmpty());
}

// WM_APP

TEST_F(Row, AWakeUpRunsTheQueuedWorkInTheWindowProcedure) {
    std::vector<std::string> ran;
    record().Dispatch([&ran] { ran.push_back("first"); });
    record().Dispatch([&ran] { ran.push_back("second"); });
    WatchDefaults defaults(hwnd(), kDefaultAnswer, WM_APP);

    // A single message must run both pieces of work, in the order they were queued.
    EXPECT_EQ(webview::wndproc(hwnd(), WM_APP, 0, 0), 0);

    EXPECT_THAT(ran, ElementsAre("first", "second"));
    // The finished work must also have left the queue, or a later wake-up would run it again, by
    // then with a dangling reference to ran.
    EXPECT_TRUE(record().dispatchq.empty());
    EXPECT_THAT(defaults.Calls(), IsEmpty());
}

// Everything else

struct OtherCase {
    const char* name;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};

class Other : public Row, public ::testing::WithParamInterface<OtherCase> {};

TEST_P(Other, GoesToTheDefaultProcedureWithTheSameValuesAndItsResult) {
    const auto& c = GetParam();
    WatchDefaults defaults(hwnd(), kDefaultAnswer);

    EXPECT_EQ(webview::wndproc(hwnd(), c.msg, c.wp, c.lp), kDefaultAnswer);

    EXPECT_THAT(defaults.Calls(), ElementsAre(DefaultCall{hwnd(), c.msg, c.wp, c.lp, ::GetFocus()}));
    EXPECT_THAT(host().calls, IsEmpty());
}

// WM_APP + 1 shows that the wake-up is matched exactly and not as a range, and 0xFFFF'FFFF that
// the message number keeps all 32 bits. The WM_USER case does the same for the full width of
// wParam and lParam.
INSTANTIATE_TEST_SUITE_P(Messages, Other,
                         ::testing::Values(OtherCase{"Null", WM_NULL, 0, 0}, OtherCase{"Paint", WM_PAINT, 0, 0},
                                           OtherCase{"User", WM_USER + 7, 0xFFFF'FFFF'FFFF'FFFFu,
                                                     static_cast<LPARAM>(0x8000'0000'0000'0000ull)},
                                           OtherCase{"AppPlusOne", WM_APP + 1, 0, 0},
                                           OtherCase{"HighMessageId", 0xFFFF'FFFFu, 1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
