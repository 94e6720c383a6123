// Creating, placing and sizing the window, and what the window hands its host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "internal/w32/structs.h"
#include "webview/bridgetext.h"
#include "webview/webview.h"
#include "window_harness.h"

namespace {

using ::testing::ElementsAre;
using windowtest::ReplacedEntry;

// ---- a desktop of a chosen size and DPI ------------------------------------

// What the window learns about the monitor it opens on: the work area and the
// monitor's DPI, replaced in the function table.
struct Desktop {
    RECT monitor{};
    RECT work{};
    UINT dpi = 96;
    int monitorQuestions = 0;
};
// The replacements below are plain functions without a context argument, so their answers have to
// sit in a global. Only one desktop can therefore be in force at a time.
Desktop g_desktop;

// Gives the same answer for any monitor handle and counts the question, so that a test can tell
// whether the window asked through the function table at all.
BOOL WINAPI DesktopMonitorInfo(HMONITOR, LPMONITORINFO info) {
    ++g_desktop.monitorQuestions;
    info->rcMonitor = g_desktop.monitor;
    info->rcWork = g_desktop.work;
    info->dwFlags = MONITORINFOF_PRIMARY;
    return TRUE;
}

// Ignores the requested kind of DPI and reports the same value for both axes.
HRESULT WINAPI DesktopMonitorDpi(HMONITOR, int, UINT* x, UINT* y) {
    *x = g_desktop.dpi;
    *y = g_desktop.dpi;
    return S_OK;
}

UINT WINAPI DesktopWindowDpi(HWND) { return g_desktop.dpi; }

// A primary monitor with that work area and DPI while it lives.
class DesktopOf {
public:
    // Without a monitor rectangle the work area serves as the whole monitor. Only its right edge
    // is looked at, so a monitor ending at x = 0 would count as not given. The count of questions
    // starts again at 0.
    DesktopOf(RECT work, UINT dpi = 96, RECT monitor = {}) {
        g_desktop = Desktop{monitor.right == 0 ? work : monitor, work, dpi, 0};
        w32::GetDpiForMonitor.Set(DesktopMonitorDpi);
        w32::GetDpiForWindow.Set(DesktopWindowDpi);
    }
    // Reset also takes back a null that a test put into these two entries while the desktop was
    // alive; some tests below leave that to this destructor.
    ~DesktopOf() {
        w32::GetDpiForMonitor.Reset();
        w32::GetDpiForWindow.Reset();
    }

private:
    // Restores GetMonitorInfoW after the destructor's body has run. A guard set up later by a test
    // has to be gone by then, which declaring the desktop first ensures.
    ReplacedEntry<decltype(::GetMonitorInfoW)> info_{w32::GetMonitorInfoW, DesktopMonitorInfo};
};

// ---- placing the window at the first start ----------------------------------

struct PlacingCase {
    const char* name;
    RECT work;
    UINT dpi;
    RECT want;  // the frame it opens with
};

class Placing : public windowtest::WindowTest, public ::testing::WithParamInterface<PlacingCase> {};

TEST_P(Placing, ScalesTheFrameToTheMonitorsDpiAndCentresItInsideTheWorkArea) {
    const auto& c = GetParam();
    // Must come before Open, since the window asks about its monitor while it is being created,
    // and must outlive it.
    DesktopOf desk(c.work, c.dpi);

    auto w = Open();

    const RECT r = windowtest::WindowRect(w.record.hwnd);
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
    // Shows that the replaced function was really asked, and that the frame does not match merely
    // because the machine's own monitor happens to fit.
    EXPECT_GE(g_desktop.monitorQuestions, 1);
}

// FullHd centres 1366 by 860: (1920 - 1366) / 2 = 277 and (1080 - 860) / 2 = 110. A height of 720
// shrinks the width to 1366 * 720 / 860 = 1143, centred at 68. At 150 % the frame would be 2049 by
// 1290, so the height of 1040 limits it to a width of 1651. At 125 % it is 1708 by 1075 and fits.
INSTANTIATE_TEST_SUITE_P(
    Desktops, Placing,
    ::testing::Values(PlacingCase{"FullHd", {0, 0, 1920, 1080}, 96, {277, 110, 1643, 970}},
                      // Today's rule put this frame at (-43, -70), its title bar above the screen.
                      PlacingCase{"Hd720SmallerThanTheWindow", {0, 0, 1280, 720}, 96, {68, 0, 1211, 720}},
                      PlacingCase{"TaskBarAbove", {0, 40, 1920, 1080}, 96, {277, 130, 1643, 990}},
                      PlacingCase{"At150PercentShrunkToTheWorkArea", {0, 0, 1920, 1040}, 144, {134, 0, 1785, 1040}},
                      PlacingCase{"At125PercentItFits", {0, 0, 1920, 1080}, 120, {106, 2, 1814, 1077}}),
    [](const auto& info) { return std::string(info.param.name); });

// Before Windows 8.1 there is no GetDpiForMonitor; a system without
// GetMonitorInfoW's answer gives the screen's size instead of a work area.
struct FallbackCase {
    const char* name;
    bool monitorDpiMissing;
    bool monitorInfoFails;
    RECT want;
};

// Fails without touching the structure, so the window has no work area to read from it.
BOOL WINAPI NoMonitorInfo(HMONITOR, LPMONITORINFO) { return FALSE; }

// Only the screen size is made up. Other metrics still come from the system, so borders and icon
// sizes stay real.
int WINAPI ScreenOfFullHd(int index) {
    if (index == SM_CXSCREEN) return 1920;
    if (index == SM_CYSCREEN) return 1080;
    return ::GetSystemMetrics(index);
}

class Fallback : public windowtest::WindowTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(Fallback, KeepsTheSizesAt96DpiAndTheScreenAsTheWorkArea) {
    const auto& c = GetParam();
    // Monitor and screen differ in both size and scale, so the resulting frame tells which source
    // each value came from.
    DesktopOf desk({0, 0, 1280, 720}, 120);
    // A null entry stands for a function the system does not have. The desktop's destructor puts
    // it back.
    if (c.monitorDpiMissing) w32::GetDpiForMonitor.Set(nullptr);
    ReplacedEntry<decltype(::GetSystemMetrics)> screen(w32::GetSystemMetrics, ScreenOfFullHd);
    // The optional creates this guard only in the cases that need it. It is destroyed before desk,
    // so the entry first returns to DesktopMonitorInfo and then to the system's function.
    std::optional<ReplacedEntry<decltype(::GetMonitorInfoW)>> info;
    if (c.monitorInfoFails) info.emplace(w32::GetMonitorInfoW, NoMonitorInfo);

    auto w = Open();

    const RECT r = windowtest::WindowRect(w.record.hwnd);
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
}

// Without the monitor's DPI the frame is 1366 by 860 at 96, shrunk into 1280 by 720. Without its
// work area the frame is still scaled to 120 DPI, but centred on the full HD screen. Without both
// it is the plain full HD frame at 277, 110.
INSTANTIATE_TEST_SUITE_P(Systems, Fallback,
                         // The monitor's work area is 1280x720 at 125 %; the screen is full HD.
                         ::testing::Values(FallbackCase{"NoMonitorDpi", true, false, {68, 0, 1211, 720}},
                                           FallbackCase{"NoMonitorInfo", false, true, {106, 2, 1814, 1077}},
                                           FallbackCase{"Neither", true, true, {277, 110, 1643, 970}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- creation -----------------------------------------------------------

struct IconRequest {
    HINSTANCE instance = nullptr;
    ULONG_PTR name = 0;
    UINT type = 0;
    // Starts at -1 because 0 is a size the window really asks for, so an unfilled record cannot
    // pass for a request.
    int cx = -1, cy = -1;
    UINT flags = 0;
};
std::vector<IconRequest> g_icons;

HANDLE WINAPI RecordIconRequest(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    // The icon is named by number, carried in the pointer itself, so it is kept as an integer and
    // never read as a string.
    g_icons.push_back({instance, reinterpret_cast<ULONG_PTR>(name), type, cx, cy, flags});
    return nullptr;  // the test program carries no icon; the window does without
}

struct DefaultCall {
    HWND hwnd;
    UINT msg;
};
std::vector<DefaultCall> g_defaults;

// Passes each message on to the system's procedure, since creation fails without its answers. It
// calls that function directly; going through the table would lead back here.
LRESULT WINAPI RecordDefaultCall(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    g_defaults.push_back({hwnd, msg});
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

using Creation = windowtest::WindowTest;

TEST_F(Creation, MakesAnOverlappedWindowOfClassWebviewWithTheTitleAndTheIconGroup) {
    // The list is global and outlives each test, so requests left by an earlier window must go
    // before the count below.
    g_icons.clear();
    ReplacedEntry<decltype(::LoadImageW)> icon(w32::LoadImageW, RecordIconRequest);
    auto frame = windowtest::ShellFrame();
    frame.Title = "Loomstead \xC3\xBC \xF0\x9F\xA7\xB5";  // ü and a spool of thread, outside the BMP
    // Differs from the 2 in ShellFrame, so the check below shows that the number comes from the
    // options.
    frame.Icon = 7;

    auto w = Open(frame);

    ASSERT_TRUE(::IsWindow(w.record.hwnd));
    wchar_t cls[64] = {};
    ::GetClassNameW(w.record.hwnd, cls, 64);
    EXPECT_STREQ(cls, webview::kWindowClass);
    EXPECT_STREQ(cls, L"webview");
    wchar_t title[64] = {};
    ::GetWindowTextW(w.record.hwnd, title, 64);
    // The spool lies outside the BMP and takes two UTF-16 units in the title, so a conversion that
    // went byte by byte or dropped surrogates would show here.
    EXPECT_STREQ(title, L"Loomstead \u00FC \U0001F9F5");

    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(w.record.hwnd, GWL_STYLE));
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
    // WS_OVERLAPPED is 0 and cannot be tested as a bit; an overlapped window is known by having
    // neither of these two.
    EXPECT_EQ(style & (WS_POPUP | WS_CHILD), 0u);
    EXPECT_EQ(::GetParent(w.record.hwnd), nullptr);
    EXPECT_EQ(reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(w.record.hwnd, GWLP_HINSTANCE)),
              ::GetModuleHandleW(nullptr));

    // The large icon at the system's default size, the small one loaded for
    // the small icon size rather than scaled down from the large one.
    ASSERT_EQ(g_icons.size(), 2u);
    for (const IconRequest& r : g_icons) {
        EXPECT_EQ(r.instance, ::GetModuleHandleW(nullptr));
        EXPECT_EQ(r.name, 7u);
        EXPECT_EQ(r.type, static_cast<UINT>(IMAGE_ICON));
    }
    EXPECT_EQ(g_icons[0].cx, 0);
    EXPECT_EQ(g_icons[0].cy, 0);
    EXPECT_EQ(g_icons[0].flags, 0x8040u);
    EXPECT_EQ(g_icons[1].cx, ::GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(g_icons[1].cy, ::GetSystemMetrics(SM_CYSMICON));
    EXPECT_EQ(g_icons[1].flags, static_cast<UINT>(LR_SHARED));
}

TEST_F(Creation, TheClassHasTheArrowCursorAndTheWindowColourBehindTheControl) {
    auto w = Open();

    // System cursors are shared, so loading the arrow again gives the same handle and the two can
    // be compared.
    EXPECT_EQ(reinterpret_cast<HCURSOR>(::GetClassLongPtrW(w.record.hwnd, GCLP_HCURSOR)),
              ::LoadCursorW(nullptr, IDC_ARROW));
    // A class brush may be a system colour number plus one instead of a real brush handle.
    EXPECT_EQ(::GetClassLongPtrW(w.record.hwnd, GCLP_HBRBACKGROUND), static_cast<ULONG_PTR>(COLOR_WINDOW + 1));

    // Painted before anything covers it, the client area shows that colour.
    ::RedrawWindow(w.record.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    HDC dc = ::GetDC(w.record.hwnd);
    // The point is in client coordinates. The host refuses to embed by default, so no control lies
    // over this pixel, and RDW_UPDATENOW has finished painting before it is read.
    const COLORREF pixel = ::GetPixel(dc, 100, 100);
    ::ReleaseDC(w.record.hwnd, dc);
    EXPECT_EQ(pixel, ::GetSysColor(COLOR_WINDOW));
}

TEST_F(Creation, MessagesSentFromInsideCreateWindowGoToTheDefaultProcedure) {
    g_defaults.clear();
    ReplacedEntry<decltype(::DefWindowProcW)> defaults(w32::DefWindowProcW, RecordDefaultCall);

    auto w = Open();

    std::vector<UINT> forWindow;
    // The handle is not known until Open returns, so every default call is recorded first and
    // those for this window are picked out afterwards.
    for (const auto& call : g_defaults) {
        if (call.hwnd == w.record.hwnd) forWindow.push_back(call.msg);
    }
    // WM_NCCREATE is answered by the default procedure (which also stores the
    // title); WM_GETMINMAXINFO would be answered by the window's own row if
    // the handle had a record at that point.
    EXPECT_THAT(forWindow, ::testing::Contains(static_cast<UINT>(WM_NCCREATE)));
    EXPECT_THAT(forWindow, ::testing::Contains(static_cast<UINT>(WM_CREATE)));
    EXPECT_THAT(forWindow, ::testing::Contains(static_cast<UINT>(WM_GETMINMAXINFO)));
    // The record is registered by the time creation is over, so later messages do reach the
    // window's own procedure.
    EXPECT_EQ(webview::getWindowContext(w.record.hwnd), &w.record);
}

TEST_F(Creation, RegisteringTheClassAgainIsHarmless) {
    auto first = Open();
    // Opened while the first window still lives, so the class is already registered and in use at
    // this point.
    auto second = Open();

    ASSERT_TRUE(::IsWindow(first.record.hwnd));
    ASSERT_TRUE(::IsWindow(second.record.hwnd));
    EXPECT_NE(first.record.hwnd, second.record.hwnd);
    EXPECT_EQ(webview::getWindowContext(first.record.hwnd), &first.record);
    EXPECT_EQ(webview::getWindowContext(second.record.hwnd), &second.record);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(second.record.hwnd, GWLP_WNDPROC)), &webview::wndproc);
}

// ---- embedding ----------------------------------------------------------

struct EmbedCase {
    const char* name;
    bool embeds;
    std::vector<std::string> callsFromEmbedOn;
};

class Embedding : public windowtest::WindowTest, public ::testing::WithParamInterface<EmbedCase> {};

TEST_P(Embedding, YieldsWhatEmbedSaysAndLeavesTheWindowShownAndRegistered) {
    const auto& c = GetParam();

    auto w = Open(windowtest::ShellFrame(), c.embeds);

    // The result tells only whether the control was embedded. Without one it is false, yet the
    // window exists, is shown and has its record.
    EXPECT_EQ(w.created, c.embeds);
    ASSERT_TRUE(::IsWindow(w.record.hwnd));
    EXPECT_TRUE(::IsWindowVisible(w.record.hwnd));
    EXPECT_EQ(webview::getWindowContext(w.record.hwnd), &w.record);

    EXPECT_EQ(w.host.embeddedIn, w.record.hwnd);
    // The host took these notes inside Embed: the window is already visible and focused when the
    // control is asked for, not just afterwards.
    EXPECT_TRUE(w.host.visibleAtEmbed);
    EXPECT_TRUE(w.host.focusedAtEmbed);
    const auto& calls = w.host.calls;
    std::vector<std::string> fromEmbed;
    // Calls made before Embed, while the window is being created and shown, are left out of the
    // comparison. If Embed never came, the list stays empty and the check fails.
    for (auto it = calls.begin(); it != calls.end(); ++it) {
        if (*it == "Embed") {
            fromEmbed.assign(it, calls.end());
            break;
        }
    }
    EXPECT_EQ(fromEmbed, c.callsFromEmbedOn);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Embedding,
    ::testing::Values(EmbedCase{"NoControl", false, {"Embed"}},
                      // The window gives every document of a control it got the
                      // page call bridge, before anything navigates.
                      EmbedCase{
                          "ControlEmbedded", true, {"Embed", "Init " + std::string(webview::kBridgeScript), "Resize"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- SetSize --------------------------------------------------------------

std::vector<std::string>* g_sizingJournal = nullptr;

BOOL WINAPI JournalSetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    // The system function runs first and the entry is written after it. Anything the host is told
    // from within the move, such as a Resize on WM_SIZE, therefore stands before the entry.
    const BOOL done = ::SetWindowPos(hwnd, after, x, y, cx, cy, flags);
    char entry[64];
    std::snprintf(entry, sizeof entry, "SetWindowPos flags 0x%x", flags);
    g_sizingJournal->push_back(entry);
    return done;
}

struct SizeCase {
    const char* name;
    std::int64_t width, height;
};

class SetSize : public windowtest::WindowTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SetSize, GivesExactlyThatClientAreaKeepsTheCornerAndRestoresTheResizableFrame) {
    const auto& c = GetParam();
    // A fixed desktop gives the known corner 277, 110 and leaves enough room that SetSize need not
    // move or shrink the window.
    DesktopOf desk({0, 0, 1920, 1080});
    auto w = Open();
    const HWND hwnd = w.record.hwnd;
    const RECT before = windowtest::WindowRect(hwnd);
    ASSERT_EQ(before.left, 277);
    ASSERT_EQ(before.top, 110);

    // Take the resizable frame away first, so that SetSize has to put it back.
    const LONG_PTR style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
    ::SetWindowLongPtrW(hwnd, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_THICKFRAME | WS_MAXIMIZEBOX));
    ASSERT_EQ(::GetWindowLongPtrW(hwnd, GWL_STYLE) & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);

    w.host.calls.clear();
    // The journal is the host's own list, so window moves and host calls fall into one sequence
    // whose order can be checked.
    g_sizingJournal = &w.host.calls;
    {
        // The guard ends with this block, before the journal pointer is cleared; a later
        // SetWindowPos through the replacement would write through null.
        ReplacedEntry<decltype(::SetWindowPos)> pos(w32::SetWindowPos, JournalSetWindowPos);
        w.record.SetSize(c.width, c.height, webview::HintNone);
    }
    g_sizingJournal = nullptr;

    const RECT client = windowtest::ClientRect(hwnd);
    EXPECT_EQ(client.right - client.left, c.width);
    EXPECT_EQ(client.bottom - client.top, c.height);
    const RECT after = windowtest::WindowRect(hwnd);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    // The style was read before the two bits were taken away, so comparing the whole value also
    // shows that SetSize changed nothing else in it.
    EXPECT_EQ(::GetWindowLongPtrW(hwnd, GWL_STYLE), style | WS_THICKFRAME | WS_MAXIMIZEBOX);

    // The host is fitted once SetWindowPos is over, whatever WM_SIZE did inside it.
    ASSERT_GE(w.host.calls.size(), 2u);
    // Counted from the end, because the number of entries made during the move itself is left
    // open.
    EXPECT_EQ(w.host.calls[w.host.calls.size() - 2], "SetWindowPos flags 0x34");
    EXPECT_EQ(w.host.calls.back(), "Resize");
}

INSTANTIATE_TEST_SUITE_P(Sizes, SetSize,
                         ::testing::Values(SizeCase{"ShellSize", 1366, 860}, SizeCase{"Smaller", 640, 480}),
                         [](const auto& info) { return std::string(info.param.name); });

// The enlarged frame never leaves the work area: its corner moves when it
// must, and a work area too small for it shrinks the client area, aspect kept.
struct FittingCase {
    const char* name;
    RECT work;
    bool clientKept;  // the client area is 1366x860
};

class SetSizeFitting : public windowtest::WindowTest, public ::testing::WithParamInterface<FittingCase> {};

TEST_P(SetSizeFitting, KeepsTheFrameInsideTheWorkArea) {
    const auto& c = GetParam();
    DesktopOf desk(c.work);
    auto w = Open();
    // Creation has already placed a frame inside this work area; SetSize then adds the title bar
    // and borders around the client size.
    const RECT created = windowtest::WindowRect(w.record.hwnd);

    w.record.SetSize(1366, 860, webview::HintNone);

    const RECT r = windowtest::WindowRect(w.record.hwnd);
    EXPECT_GE(r.left, c.work.left);
    EXPECT_GE(r.top, c.work.top);
    EXPECT_LE(r.right, c.work.right);
    EXPECT_LE(r.bottom, c.work.bottom);
    // The left edge stays in all three cases; only the top may move. With a work area 900 high the
    // window opens at (900 - 860) / 2 = 20, and a frame taller than 880 has to move up from there.
    EXPECT_EQ(r.left, created.left);
    const RECT client = windowtest::ClientRect(w.record.hwnd);
    if (c.clientKept) {
        EXPECT_EQ(client.right, 1366);
        EXPECT_EQ(client.bottom, 860);
    } else {
        // The work areas are 720 and 728 high, less than the client height alone, so height is the
        // limit in both cases and the frame fills it completely.
        EXPECT_EQ(r.bottom - r.top, c.work.bottom - c.work.top);
        // The ratio is about 1.588; the tolerance allows for both sides being cut to whole pixels.
        EXPECT_NEAR(static_cast<double>(client.right) / client.bottom, 1366.0 / 860.0, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(WorkAreas, SetSizeFitting,
                         ::testing::Values(FittingCase{"CornerMovesUp", {0, 0, 1920, 900}, true},
                                           FittingCase{"Hd720", {0, 0, 1280, 720}, false},
                                           FittingCase{"TaskBarAboveHd768", {0, 40, 1366, 768}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The frame around the client area is the window's real style at its DPI.
struct FrameQuestion {
    DWORD style = 0;
    DWORD exStyle = 0;
    // Stays 0 when the classic function without a DPI argument was the one asked.
    UINT dpi = 0;
    int calls = 0;
};
FrameQuestion g_frameQuestion;
struct Placed {
    // The size as the window asked for it, kept before the system can limit it.
    int cx = 0, cy = 0;
};
Placed g_placed;

BOOL WINAPI RecordAdjustForDpi(LPRECT r, DWORD style, BOOL menu, DWORD exStyle, UINT dpi) {
    // The old count is read before the assignment replaces the whole record, so it carries on
    // across questions.
    g_frameQuestion = {style, exStyle, dpi, g_frameQuestion.calls + 1};
    return ::AdjustWindowRectExForDpi(r, style, menu, exStyle, dpi);
}

BOOL WINAPI RecordAdjust(LPRECT r, DWORD style, BOOL menu, DWORD exStyle) {
    g_frameQuestion = {style, exStyle, 0, g_frameQuestion.calls + 1};
    return ::AdjustWindowRectEx(r, style, menu, exStyle);
}

BOOL WINAPI RecordPlacement(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    g_placed = {cx, cy};
    return ::SetWindowPos(hwnd, after, x, y, cx, cy, flags);
}

using SetSizeAtDpi = windowtest::WindowTest;

TEST_F(SetSizeAtDpi, AsksForTheRealStylesFrameAtTheWindowsDpiAndScalesTheClientSize) {
    // Large enough for the scaled 2049 by 1290 client area and its frame, so that no shrinking
    // disturbs the numbers below.
    DesktopOf desk({0, 0, 3840, 2100}, 144);
    auto w = Open();
    // Cleared only after Open, so that questions asked during creation do not count towards the
    // single one expected from SetSize.
    g_frameQuestion = {};
    w32::AdjustWindowRectExForDpi.Set(RecordAdjustForDpi);
    {
        ReplacedEntry<decltype(::SetWindowPos)> pos(w32::SetWindowPos, RecordPlacement);
        w.record.SetSize(1366, 860, webview::HintNone);
    }
    w32::AdjustWindowRectExForDpi.Reset();

    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(w.record.hwnd, GWL_STYLE));
    EXPECT_EQ(g_frameQuestion.calls, 1);
    EXPECT_EQ(g_frameQuestion.style, style);
    EXPECT_NE(style & WS_VISIBLE, 0u);  // the real style, not WS_OVERLAPPEDWINDOW alone
    EXPECT_EQ(g_frameQuestion.dpi, 144u);
    // Adjusting an empty rectangle leaves just the frame: the left and top turn negative, so right
    // minus left is the width of both borders together.
    RECT frame{0, 0, 0, 0};
    ::AdjustWindowRectExForDpi(&frame, style, FALSE, 0, 144);
    EXPECT_EQ(g_placed.cx, 2049 + frame.right - frame.left);  // 1366 * 1.5
    EXPECT_EQ(g_placed.cy, 1290 + frame.bottom - frame.top);  // 860 * 1.5
}

TEST_F(SetSizeAtDpi, WithoutTheDpiFunctionsTheFrameIsTheClassicOneAt96) {
    DesktopOf desk({0, 0, 1920, 1080});
    auto w = Open();
    g_frameQuestion = {};
    // These entries go missing only now, after an ordinary opening, so the test covers SetSize
    // alone. This one is put back below, the other two by the desktop's destructor.
    w32::AdjustWindowRectExForDpi.Set(nullptr);
    w32::GetDpiForWindow.Set(nullptr);
    w32::GetDpiForMonitor.Set(nullptr);
    {
        ReplacedEntry<decltype(::AdjustWindowRectEx)> adjust(w32::AdjustWindowRectEx, RecordAdjust);
        w.record.SetSize(1366, 860, webview::HintNone);
    }
    w32::AdjustWindowRectExForDpi.Reset();

    // One question, recorded by the classic function, since the entry for the DPI version is null.
    EXPECT_EQ(g_frameQuestion.calls, 1);
    EXPECT_EQ(g_frameQuestion.style, static_cast<DWORD>(::GetWindowLongPtrW(w.record.hwnd, GWL_STYLE)));
    const RECT client = windowtest::ClientRect(w.record.hwnd);
    // With no DPI to be had the size is taken at 96, so 1366 by 860 arrives unscaled.
    EXPECT_EQ(client.right, 1366);
    EXPECT_EQ(client.bottom, 860);
}

// ---- forwarding to the host -----------------------------------------------

using Forwarding = windowtest::WindowTest;

TEST_F(Forwarding, NavigateAndEvalHandTheirTextUnchangedToTheHost) {
    auto w = Open();
    // Drops what the host recorded during creation; the match below allows no additional calls.
    w.host.calls.clear();

    // The query, the fragment and the two raw UTF-8 bytes must arrive byte for byte, neither
    // escaped nor normalised.
    w.record.Navigate("https://www.tamberlyn.com/ls/?q=\xC3\xBC#top");
    w.record.Eval("window._rpc[1].resolve(null)");
    // An empty script is handed on like any other and is recorded as "Eval " with nothing after
    // the space.
    w.record.Eval("");

    EXPECT_THAT(w.host.calls, ElementsAre("Navigate https://www.tamberlyn.com/ls/?q=\xC3\xBC#top",
                                          "Eval window._rpc[1].resolve(null)", "Eval "));
}

}  // namespace
