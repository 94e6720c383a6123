// The saved placement: written on close and at the end of the session, used
// at the next start when it is well formed and reachable, else ignored.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "features/processfailure.h"
#include "webview/frame.h"
#include "webview/placement.h"
#include "webview/placementrule.h"
#include "webview/webview.h"
#include "window_harness.h"

namespace {

// Each test gets a key of its own under the shell's maker.
std::wstring TestKey() {
    // The current test info is null outside a running test, so this is called from SetUp and not
    // while fixtures or statics are being built.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Names of parameterised tests contain slashes: "States/Saving" with a test ending in
    // "/Normal" becomes "States_Saving" and "_Normal", one flat key name for each case.
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return L"Software\\Tamberlyn\\LoomsteadTest\\" + std::wstring(name.begin(), name.end());
}

// Yields nullopt when the key or the value is missing, and also when the value is not REG_SZ or
// does not fit the buffer, so nullopt alone does not tell these apart.
std::optional<std::string> ReadSaved(const std::wstring& key) {
    wchar_t buf[256] = {};
    // The size is counted in bytes, not characters: 512 for the 256 wide characters, the
    // terminator included.
    DWORD bytes = sizeof buf;
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), webview::kPlacementValue, RRF_RT_REG_SZ, nullptr, buf, &bytes) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::string text;
    // RegGetValueW ends a REG_SZ result with a null, which stops this loop. The cast keeps the low
    // byte of each character, which is enough for the digits, commas and signs compared here.
    for (const wchar_t* p = buf; *p; ++p) text += static_cast<char>(*p);
    return text;
}

// Returns void because ASSERT_EQ leaves the function with a plain return. A failure is recorded,
// but it ends only this helper and the calling test runs on.
void WriteSaved(const std::wstring& key, const std::wstring& text) {
    HKEY k = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(k, webview::kPlacementValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(k);
}

webview::Box PrimaryWork() {
    MONITORINFO info{};
    // GetMonitorInfoW refuses a structure whose cbSize is not set; the box would then be all
    // zeros.
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return webview::Box{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

class Placement : public windowtest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The key is emptied before each test, so a later nullopt from ReadSaved means that this
        // test saved nothing. Nothing is removed afterwards: the value stays in the registry until
        // the same test runs again.
        key_ = TestKey();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    }

    // A window that remembers its placement under the test's key.
    windowtest::OpenedWindow OpenRemembering() {
        auto* host = new windowtest::RecordingBrowser;
        host->embedAnswer = true;
        auto* record = new webview::webview(true, host);
        record->mainthread = ::GetCurrentThreadId();
        // The key has to be set before CreateWithOptions, because the saved frame is already
        // applied while the window is created. That is why this helper repeats the steps of Open
        // instead of calling it.
        record->placementKey = key_;
        const bool created = record->CreateWithOptions(windowtest::ShellFrame());
        return windowtest::OpenedWindow{*record, *host, created};
    }

    const std::wstring& key() const { return key_; }

private:
    std::wstring key_;
};

// ---- saving ---------------------------------------------------------------

struct SaveCase {
    const char* name;
    int show;        // ShowWindow before closing; 0: none
    bool maximised;  // what is saved
    // Comes last and has a default, so that cases with a single ShowWindow can leave it out.
    int then = 0;    // a second ShowWindow after the first; 0: none
};

class Saving : public Placement, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(Saving, CloseSavesTheNormalFrameAndWhetherTheWindowWasMaximised) {
    const auto& c = GetParam();
    auto w = OpenRemembering();
    ::SetWindowPos(w.record.hwnd, nullptr, 120, 80, 1000, 700, SWP_NOZORDER | SWP_NOACTIVATE);
    // Zero is also the value of SW_HIDE, so a case cannot ask for a hidden window through this
    // field.
    if (c.show != 0) ::ShowWindow(w.record.hwnd, c.show);
    if (c.then != 0) ::ShowWindow(w.record.hwnd, c.then);

    // Calling the procedure directly finishes the whole close before the next line, without a
    // message loop. The recording host allows the close by default.
    webview::wndproc(w.record.hwnd, WM_CLOSE, 0, 0);

    EXPECT_FALSE(::IsWindow(w.record.hwnd));
    // SetWindowPos took a corner and a size, while the box holds edges: 120 + 1000 = 1120 and 80 +
    // 700 = 780. The same box is expected in every case, since showing the window maximised or
    // minimised must not replace its normal frame.
    const webview::SavedPlacement want{{120, 80, 1120, 780}, c.maximised, 96};
    EXPECT_EQ(ReadSaved(key()), webview::FormatPlacement(want));
}

INSTANTIATE_TEST_SUITE_P(States, Saving,
                         ::testing::Values(SaveCase{"Normal", 0, false}, SaveCase{"Maximised", SW_MAXIMIZE, true},
                                           // A minimised window is saved as its normal frame.
                                           SaveCase{"Minimised", SW_MINIMIZE, false},
                                           // Minimised from maximised it comes back maximised
                                           // (WPF_RESTORETOMAXIMIZED), and so opens next time.
                                           SaveCase{"MinimisedFromMaximised", SW_MAXIMIZE, true, SW_MINIMIZE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Placement, TheEndOfTheSessionSavesButACancelledEndDoesNot) {
    auto w = OpenRemembering();
    ::SetWindowPos(w.record.hwnd, nullptr, 200, 100, 900, 600, SWP_NOZORDER | SWP_NOACTIVATE);

    // A wParam of FALSE says that the session goes on after all. SetUp has emptied the key, so the
    // nullopt below shows that this message wrote nothing.
    EXPECT_EQ(webview::wndproc(w.record.hwnd, WM_ENDSESSION, FALSE, 0), 0);
    EXPECT_EQ(ReadSaved(key()), std::nullopt);

    EXPECT_TRUE(::IsWindow(w.record.hwnd)) << "a cancelled end leaves the window";

    // The same message with TRUE saves the frame as edges: 200 + 900 = 1100 and 100 + 600 = 700.
    EXPECT_EQ(webview::wndproc(w.record.hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF), 0);
    EXPECT_EQ(ReadSaved(key()), webview::FormatPlacement({{200, 100, 1100, 700}, false, 96}));
}

// The end of the session closes the window as the user would, quietly: the
// control closed first, then the window, whose destruction ends the loop.
TEST_F(Placement, TheEndOfTheSessionClosesTheControlThenTheWindow) {
    auto w = OpenRemembering();
    // TRUE agrees to the end of the session. Another program may still refuse, so the window must
    // survive the question and go only at WM_ENDSESSION.
    EXPECT_EQ(webview::wndproc(w.record.hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    EXPECT_TRUE(::IsWindow(w.record.hwnd)) << "asked, not yet ending";

    EXPECT_EQ(webview::wndproc(w.record.hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF), 0);
    EXPECT_FALSE(::IsWindow(w.record.hwnd));
    ASSERT_NE(std::find(w.host.calls.begin(), w.host.calls.end(), "Close"), w.host.calls.end());
    // The host sets this flag inside Close by asking whether the window it was embedded in still
    // exists, so it catches a window destroyed too early even though both are gone by now.
    EXPECT_TRUE(w.host.windowAtClose) << "the control closes before its window goes";
    EXPECT_NE(ReadSaved(key()), std::nullopt);
    edge::SetSessionEnding(false);  // the next test's session goes on
}

// Microsoft's order: the controller is closed while its window still exists.
TEST_F(Placement, CloseClosesTheControlBeforeTheWindowGoes) {
    auto w = OpenRemembering();
    webview::wndproc(w.record.hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(w.record.hwnd));
    const auto close = std::find(w.host.calls.begin(), w.host.calls.end(), "Close");
    ASSERT_NE(close, w.host.calls.end());
    EXPECT_TRUE(w.host.windowAtClose);
}

TEST_F(Placement, AWindowWithoutAKeySavesNothing) {
    auto w = Open();
    webview::wndproc(w.record.hwnd, WM_CLOSE, 0, 0);
    // Looks under the shell's own key, which SetUp does not clear, so the test needs a user
    // registry in which the shell has not saved a placement.
    EXPECT_EQ(ReadSaved(webview::kPlacementKey), std::nullopt);
}

// ---- restoring ------------------------------------------------------------

TEST_F(Placement, ASavedFrameIsRestoredAndSetSizeKeepsIt) {
    // The fields are version, left, top, right, bottom, maximised and DPI. This is a normal frame
    // of 1000 by 700 at 96 DPI.
    WriteSaved(key(), L"1,150,60,1150,760,0,96");

    auto w = OpenRemembering();
    // At a first start this call would enlarge the window to a client area of 1366 by 860. After a
    // restore it must leave the saved frame as it is.
    w.record.SetSize(1366, 860, webview::HintNone);

    const RECT r = windowtest::WindowRect(w.record.hwnd);
    EXPECT_EQ(r.left, 150);
    EXPECT_EQ(r.top, 60);
    EXPECT_EQ(r.right, 1150);
    EXPECT_EQ(r.bottom, 760);
    EXPECT_TRUE(::IsWindowVisible(w.record.hwnd));
    EXPECT_FALSE(::IsZoomed(w.record.hwnd));
}

TEST_F(Placement, AMaximisedWindowOpensMaximisedOverItsSavedNormalFrame) {
    WriteSaved(key(), L"1,150,60,1150,760,1,96");

    auto w = OpenRemembering();
    w.record.SetSize(1366, 860, webview::HintNone);

    EXPECT_TRUE(::IsZoomed(w.record.hwnd));
    WINDOWPLACEMENT wp{};
    // The length must be set before the call, as with cbSize above.
    wp.length = sizeof wp;
    ::GetWindowPlacement(w.record.hwnd, &wp);
    // Windows gives the normal position in workspace coordinates, counted from the work area's
    // corner. They equal the saved screen coordinates only where no bar occupies the left edge.
    EXPECT_EQ(wp.rcNormalPosition.left, 150);
    EXPECT_EQ(wp.rcNormalPosition.right, 1150);
}

TEST_F(Placement, AFrameSavedAtAnotherDpiKeepsItsCornerAndIsScaledToTheMonitorsDpi) {
    // Saved at 200 %; this monitor is at 100 % (the test program is not DPI aware).
    WriteSaved(key(), L"1,100,100,1500,900,0,192");

    // SetSize is not called here, so the frame measured below is the one creation itself gave the
    // window.
    auto w = OpenRemembering();

    const RECT r = windowtest::WindowRect(w.record.hwnd);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 100);
    // The saved size is 1400 by 800 at 192 DPI; times 96 / 192 that is 700 by 400. The corner is
    // not scaled.
    EXPECT_EQ(r.right - r.left, 700);
    EXPECT_EQ(r.bottom - r.top, 400);
}

struct IgnoredCase {
    const char* name;
    std::wstring text;
};

class Ignored : public Placement, public ::testing::WithParamInterface<IgnoredCase> {};

TEST_P(Ignored, TheWindowOpensAsAtTheFirstStart) {
    WriteSaved(key(), GetParam().text);

    auto w = OpenRemembering();
    w.record.SetSize(1366, 860, webview::HintNone);

    const webview::Box work = PrimaryWork();
    // The expected corner comes from the placement rule and the real work area, so no monitor size
    // is fixed here. SetSize keeps that corner only while the enlarged frame still fits the work
    // area.
    const webview::Box created = webview::CentredFrame({1366, 860}, 96, work);
    const RECT r = windowtest::WindowRect(w.record.hwnd);
    EXPECT_EQ(r.left, created.left);
    EXPECT_EQ(r.top, created.top);
    const RECT client = windowtest::ClientRect(w.record.hwnd);
    // Creation takes 1366 by 860 as the outer frame, SetSize takes it as the client area, so the
    // window ends larger than the frame computed above.
    EXPECT_EQ(client.right, 1366);
    EXPECT_EQ(client.bottom, 860);
    EXPECT_FALSE(::IsZoomed(w.record.hwnd));
}

// The first three values rely on a desktop with no monitor above or to the left of the primary one
// and none reaching x = 5000. EmptyFrame has both left and right at 100, a width of 0;
// UnknownVersion is well formed except for its leading 2.
INSTANTIATE_TEST_SUITE_P(Values, Ignored,
                         ::testing::Values(IgnoredCase{"OnNoMonitor", L"1,5000,100,6000,800,0,96"},
                                           IgnoredCase{"TitleBarAboveTheScreen", L"1,100,-20,1100,700,0,96"},
                                           IgnoredCase{"HalfOffTheLeftEdge", L"1,-500,100,500,800,0,96"},
                                           IgnoredCase{"Damaged", L"1,100,100,1100"},
                                           IgnoredCase{"NotText", L"\u00e9\u00e9\u00e9"},
                                           IgnoredCase{"EmptyFrame", L"1,100,100,100,800,0,96"},
                                           IgnoredCase{"UnknownVersion", L"2,100,100,1100,800,0,96"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Placement, WhatIsSavedAtCloseOpensTheNextWindowInTheSamePlace) {
    {
        auto first = OpenRemembering();
        ::SetWindowPos(first.record.hwnd, nullptr, 300, 200, 1100, 750, SWP_NOZORDER | SWP_NOACTIVATE);
        webview::wndproc(first.record.hwnd, WM_CLOSE, 0, 0);
    }
    // Destroying the first window leaves a quit message in this thread's queue; it is taken out
    // before the second window opens.
    windowtest::DrainThreadQueue();

    auto second = OpenRemembering();
    second.record.SetSize(1366, 860, webview::HintNone);

    const RECT r = windowtest::WindowRect(second.record.hwnd);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 200);
    // The edges follow from the first window's corner and size: 300 + 1100 = 1400 and 200 + 750 =
    // 950. The SetSize call has not changed them.
    EXPECT_EQ(r.right, 1400);
    EXPECT_EQ(r.bottom, 950);
}

}  // namespace
