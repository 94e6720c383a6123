// The main window's background after the system's app mode: the colour its
// host is given before the control is embedded (the control's first frame),
// the client area it paints before the control covers it, and both again
// when the app mode changes while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "rules/background.h"
#include "webview/titlebar.h"
#include "webview/webview.h"
#include "window_harness.h"

namespace {

void SetAppsUseLightTheme(std::optional<DWORD> value) {
    if (value) {
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, webview::kPersonalizeKey, webview::kAppsUseLightThemeValue,
                                    REG_DWORD, &*value, sizeof *value),
                  ERROR_SUCCESS);
    } else {
        const LSTATUS s =
            ::RegDeleteKeyValueW(HKEY_CURRENT_USER, webview::kPersonalizeKey, webview::kAppsUseLightThemeValue);
        ASSERT_TRUE(s == ERROR_SUCCESS || s == ERROR_FILE_NOT_FOUND) << s;
    }
}

// The colour of the client area's middle pixel once the window has erased
// it into a memory bitmap of its own size, as 0x00RRGGBB.
std::uint32_t ErasedColour(HWND hwnd) {
    const RECT client = windowtest::ClientRect(hwnd);
    HDC screen = ::GetDC(hwnd);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    // Something no theme paints, so that a window that erases nothing shows.
    RECT all{0, 0, client.right, client.bottom};
    HBRUSH marker = ::CreateSolidBrush(RGB(0x12, 0x34, 0x56));
    ::FillRect(memory, &all, marker);
    ::SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0);
    const COLORREF c = ::GetPixel(memory, client.right / 2, client.bottom / 2);
    ::SelectObject(memory, old);
    ::DeleteObject(marker);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(hwnd, screen);
    return static_cast<std::uint32_t>(GetRValue(c)) << 16 | static_cast<std::uint32_t>(GetGValue(c)) << 8 |
           GetBValue(c);
}

std::uint32_t Rgb(shell::Colour c) { return static_cast<std::uint32_t>(c.r) << 16 | c.g << 8 | c.b; }

class Background : public windowtest::WindowTest {
protected:
    void TearDown() override {
        SetAppsUseLightTheme(std::nullopt);
        WindowTest::TearDown();
    }
};

struct ModeCase {
    const char* name;
    std::optional<DWORD> appsUseLightTheme;
    shell::Colour colour;
};

class BackgroundMode : public Background, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(BackgroundMode, HostHasTheColourBeforeEmbedAndTheClientAreaIsPaintedInIt) {
    SetAppsUseLightTheme(GetParam().appsUseLightTheme);
    auto w = Open(windowtest::ShellFrame(), true);
    const auto& calls = w.host.calls;
    const auto embed = std::find(calls.begin(), calls.end(), "Embed");
    ASSERT_NE(embed, calls.end());
    const std::string expected = "Background " + shell::BackgroundVariableValue(GetParam().colour);
    EXPECT_NE(std::find(calls.begin(), embed, expected), embed) << "the colour comes before the control";
    EXPECT_EQ(ErasedColour(w.record.hwnd), Rgb(GetParam().colour));
}

INSTANTIATE_TEST_SUITE_P(Modes, BackgroundMode,
                         ::testing::Values(ModeCase{"Dark", 0, shell::kDarkBackground},
                                           ModeCase{"Light", 1, shell::kLightBackground},
                                           ModeCase{"NoValueMeansLight", std::nullopt, shell::kLightBackground}),
                         [](const auto& info) { return std::string(info.param.name); });

// While the window runs: the colour-set change gives the host and the client
// area the new colour; another setting's change gives the host nothing.
TEST_F(Background, FollowsTheColourSetChange) {
    SetAppsUseLightTheme(1);
    auto w = Open(windowtest::ShellFrame(), true);
    const HWND hwnd = w.record.hwnd;
    ASSERT_EQ(ErasedColour(hwnd), Rgb(shell::kLightBackground));
    SetAppsUseLightTheme(0);
    w.host.calls.clear();
    ::SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
    EXPECT_TRUE(w.host.calls.empty());
    ::SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(webview::kImmersiveColorSet));
    EXPECT_EQ(w.host.calls,
              std::vector<std::string>{"Background " + shell::BackgroundVariableValue(shell::kDarkBackground)});
    EXPECT_EQ(ErasedColour(hwnd), Rgb(shell::kDarkBackground));
}

}  // namespace
