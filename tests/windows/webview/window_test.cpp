// Creating, placing and sizing the window, and what the window hands its host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "internal/w32/structs.h"
#include "webview/webview.h"
#include "window_harness.h"

namespace {

using ::testing::ElementsAre;
using windowtest::ReplacedEntry;

// ---- a screen of a chosen size ------------------------------------------

struct Screen {
    int width = 0;
    int height = 0;
    std::vector<int> asked;  // the metrics the window asked for
};
Screen g_screen;

int WINAPI ScreenMetrics(int index) {
    g_screen.asked.push_back(index);
    if (index == SM_CXSCREEN) return g_screen.width;
    if (index == SM_CYSCREEN) return g_screen.height;
    return ::GetSystemMetrics(index);
}

// Answers SM_CXSCREEN and SM_CYSCREEN with the given size while it lives.
class ScreenOfSize {
public:
    ScreenOfSize(int width, int height) {
        g_screen = Screen{width, height, {}};
    }

private:
    ReplacedEntry<decltype(::GetSystemMetrics)> entry_{w32::GetSystemMetrics, ScreenMetrics};
};

// ---- centring ---------------------------------------------------------------

struct CentringCase {
    const char* name;
    int screenWidth, screenHeight;
    std::uint64_t width, height;
    LONG x, y;
};

class Centring : public windowtest::WindowTest, public ::testing::WithParamInterface<CentringCase> {};

TEST_P(Centring, PlacesTheWindowAtTheFlooredHalfOfTheSpareRoom) {
    const auto& c = GetParam();
    ScreenOfSize screen(c.screenWidth, c.screenHeight);
    auto frame = windowtest::ShellFrame();
    frame.Width = c.width;
    frame.Height = c.height;

    auto w = Open(frame);

    const RECT r = windowtest::WindowRect(w.record.hwnd);
    EXPECT_EQ(r.left, c.x);
    EXPECT_EQ(r.top, c.y);
    EXPECT_EQ(r.right - r.left, static_cast<LONG>(c.width));
    EXPECT_EQ(r.bottom - r.top, static_cast<LONG>(c.height));
    EXPECT_THAT(g_screen.asked, ElementsAre(SM_CXSCREEN, SM_CYSCREEN));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, Centring,
    ::testing::Values(CentringCase{"FullHd", 1920, 1080, 1366, 860, 277, 110},
                      CentringCase{"Hd720SmallerThanTheWindow", 1280, 720, 1366, 860, -43, -70},
                      CentringCase{"OnePixelNarrowerThanTheWindow", 1365, 1080, 1366, 860, -1, 110},
                      CentringCase{"OddShortfallRoundsDown", 1279, 773, 1366, 860, -44, -44},
                      CentringCase{"ExactFit", 1366, 860, 1366, 860, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- creation -----------------------------------------------------------

struct IconRequest {
    HINSTANCE instance = nullptr;
    ULONG_PTR name = 0;
    UINT type = 0;
    int cx = -1, cy = -1;
    UINT flags = 0;
    int calls = 0;
};
IconRequest g_icon;

HANDLE WINAPI RecordIconRequest(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    g_icon.instance = instance;
    g_icon.name = reinterpret_cast<ULONG_PTR>(name);
    g_icon.type = type;
    g_icon.cx = cx;
    g_icon.cy = cy;
    g_icon.flags = flags;
    ++g_icon.calls;
    return nullptr;  // the test program carries no icon; the window does without
}

struct DefaultCall {
    HWND hwnd;
    UINT msg;
};
std::vector<DefaultCall> g_defaults;

LRESULT WINAPI RecordDefaultCall(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    g_defaults.push_back({hwnd, msg});
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

using Creation = windowtest::WindowTest;

TEST_F(Creation, MakesAnOverlappedWindowOfClassWebviewWithTheTitleAndTheIconGroup) {
    g_icon = {};
    ReplacedEntry<decltype(::LoadImageW)> icon(w32::LoadImageW, RecordIconRequest);
    auto frame = windowtest::ShellFrame();
    frame.Title = "Loomstead \xC3\xBC \xF0\x9F\xA7\xB5";  // ü and a spool of thread, outside the BMP
    frame.Icon = 7;

    auto w = Open(frame);

    ASSERT_TRUE(::IsWindow(w.record.hwnd));
    wchar_t cls[64] = {};
    ::GetClassNameW(w.record.hwnd, cls, 64);
    EXPECT_STREQ(cls, webview::kWindowClass);
    EXPECT_STREQ(cls, L"webview");
    wchar_t title[64] = {};
    ::GetWindowTextW(w.record.hwnd, title, 64);
    EXPECT_STREQ(title, L"Loomstead \u00FC \U0001F9F5");

    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(w.record.hwnd, GWL_STYLE));
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
    EXPECT_EQ(style & (WS_POPUP | WS_CHILD), 0u);
    EXPECT_EQ(::GetParent(w.record.hwnd), nullptr);
    EXPECT_EQ(reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(w.record.hwnd, GWLP_HINSTANCE)),
              ::GetModuleHandleW(nullptr));

    EXPECT_EQ(g_icon.calls, 1);
    EXPECT_EQ(g_icon.instance, ::GetModuleHandleW(nullptr));
    EXPECT_EQ(g_icon.name, 7u);
    EXPECT_EQ(g_icon.type, static_cast<UINT>(IMAGE_ICON));
    EXPECT_EQ(g_icon.cx, 0);
    EXPECT_EQ(g_icon.cy, 0);
    EXPECT_EQ(g_icon.flags, 0x8040u);
}

TEST_F(Creation, MessagesSentFromInsideCreateWindowGoToTheDefaultProcedure) {
    g_defaults.clear();
    ReplacedEntry<decltype(::DefWindowProcW)> defaults(w32::DefWindowProcW, RecordDefaultCall);

    auto w = Open();

    std::vector<UINT> forWindow;
    for (const auto& call : g_defaults) {
        if (call.hwnd == w.record.hwnd) forWindow.push_back(call.msg);
    }
    // WM_NCCREATE is answered by the default procedure (which also stores the
    // title); WM_GETMINMAXINFO would be answered by the window's own row if
    // the handle had a record at that point.
    EXPECT_THAT(forWindow, ::testing::Contains(static_cast<UINT>(WM_NCCREATE)));
    EXPECT_THAT(forWindow, ::testing::Contains(static_cast<UINT>(WM_CREATE)));
    EXPECT_THAT(forWindow, ::testing::Contains(static_cast<UINT>(WM_GETMINMAXINFO)));
    EXPECT_EQ(webview::getWindowContext(w.record.hwnd), &w.record);
}

TEST_F(Creation, RegisteringTheClassAgainIsHarmless) {
    auto first = Open();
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

    EXPECT_EQ(w.created, c.embeds);
    ASSERT_TRUE(::IsWindow(w.record.hwnd));
    EXPECT_TRUE(::IsWindowVisible(w.record.hwnd));
    EXPECT_EQ(webview::getWindowContext(w.record.hwnd), &w.record);

    EXPECT_EQ(w.host.embeddedIn, w.record.hwnd);
    EXPECT_TRUE(w.host.visibleAtEmbed);
    EXPECT_TRUE(w.host.focusedAtEmbed);
    const auto& calls = w.host.calls;
    std::vector<std::string> fromEmbed;
    for (auto it = calls.begin(); it != calls.end(); ++it) {
        if (*it == "Embed") {
            fromEmbed.assign(it, calls.end());
            break;
        }
    }
    EXPECT_EQ(fromEmbed, c.callsFromEmbedOn);
}

INSTANTIATE_TEST_SUITE_P(Answers, Embedding,
                         ::testing::Values(EmbedCase{"NoControl", false, {"Embed"}},
                                           EmbedCase{"ControlEmbedded", true, {"Embed", "Resize"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- SetSize --------------------------------------------------------------

std::vector<std::string>* g_sizingJournal = nullptr;

BOOL WINAPI JournalSetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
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
    auto w = [&] {
        ScreenOfSize screen(1920, 1080);
        return Open();
    }();
    const HWND hwnd = w.record.hwnd;
    const RECT before = windowtest::WindowRect(hwnd);
    ASSERT_EQ(before.left, 277);
    ASSERT_EQ(before.top, 110);

    // Take the resizable frame away first, so that SetSize has to put it back.
    const LONG_PTR style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
    ::SetWindowLongPtrW(hwnd, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_THICKFRAME | WS_MAXIMIZEBOX));
    ASSERT_EQ(::GetWindowLongPtrW(hwnd, GWL_STYLE) & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);

    w.host.calls.clear();
    g_sizingJournal = &w.host.calls;
    {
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
    EXPECT_EQ(::GetWindowLongPtrW(hwnd, GWL_STYLE), style | WS_THICKFRAME | WS_MAXIMIZEBOX);

    // The host is fitted once SetWindowPos is over, whatever WM_SIZE did inside it.
    ASSERT_GE(w.host.calls.size(), 2u);
    EXPECT_EQ(w.host.calls[w.host.calls.size() - 2], "SetWindowPos flags 0x36");
    EXPECT_EQ(w.host.calls.back(), "Resize");
}

INSTANTIATE_TEST_SUITE_P(Sizes, SetSize,
                         ::testing::Values(SizeCase{"ShellSize", 1366, 860}, SizeCase{"Smaller", 640, 480}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- forwarding to the host -----------------------------------------------

using Forwarding = windowtest::WindowTest;

TEST_F(Forwarding, NavigateAndEvalHandTheirTextUnchangedToTheHost) {
    auto w = Open();
    w.host.calls.clear();

    w.record.Navigate("https://www.tamberlyn.com/ls/?q=\xC3\xBC#top");
    w.record.Eval("window._rpc[1].resolve(null)");
    w.record.Eval("");

    EXPECT_THAT(w.host.calls, ElementsAre("Navigate https://www.tamberlyn.com/ls/?q=\xC3\xBC#top",
                                          "Eval window._rpc[1].resolve(null)", "Eval "));
}

}  // namespace
