// The built loomstead.exe under Wine with the runtime double beside it, in
// the system's light or dark app mode: the window's client area before the
// control exists is the mode's colour (its pixels on the screen), the double
// records the control's default background as set before the first
// navigation (the variable the runtime reads when the environment is made,
// and put_DefaultBackgroundColor), pop-ups get it too, and a change of the
// app mode while the shell runs reaches the control.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/product/product.h"
#include "rules/background.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/shell_with_double.h"
#include "webview/titlebar.h"
#include "webview/webview.h"

namespace e2e {
namespace {

using doublelog::Log;
using doublelog::Record;

const std::wstring kShell = FromBuildPath(LOOMSTEAD_E2E_EXE);
const std::wstring kRuntimeDouble = FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE);
const std::wstring kWorkRoot = FromBuildPath(LOOMSTEAD_E2E_WORK);
const DoubleRunPaths kPaths{kShell, kRuntimeDouble, kWorkRoot};

void SetAppsUseLightTheme(DWORD value) {
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, webview::kPersonalizeKey, webview::kAppsUseLightThemeValue,
                                REG_DWORD, &value, sizeof value),
              ERROR_SUCCESS);
}

struct Mode {
    const char* name;
    DWORD appsUseLightTheme;
    std::uint32_t pixel;        // 0x00RRGGBB on the screen
    const char* variable;       // WEBVIEW2_DEFAULT_BACKGROUND_COLOR as the double read it
    const char* controlColour;  // COREWEBVIEW2_COLOR as the double logs it
};

const Mode kDark{"Dark", 0, 0x202020, "\"FF202020\"", "{255,32,32,32}"};
const Mode kLight{"Light", 1, 0xffffff, "\"FFFFFFFF\"", "{255,255,255,255}"};

void CloseAndExpectCodeZero(ShellWithDouble& run) {
    auto code = run.CloseAsTheUserWould();
    ASSERT_TRUE(code.ok()) << code.err->Text() << run.Report();
    EXPECT_EQ(code.value, 0u) << run.Report();
}

std::size_t IndexOfFirst(const Log& log, std::string_view kind, std::string_view name) {
    const Record* r = log.First(kind, name);
    return r != nullptr ? r->index : log.Size();
}

class AppMode : public ::testing::TestWithParam<Mode> {};

// The controller never comes: the window's client area is the shell's own,
// painted in the mode's colour, every pixel of it.
TEST_P(AppMode, ClientAreaBeforeTheControlIsTheModesColour) {
    SetAppsUseLightTheme(GetParam().appsUseLightTheme);
    auto run = ShellWithDouble::Start(kPaths, "controller delay=never\n", L"background-window");
    ASSERT_TRUE(run.ok()) << run.err->Text();
    auto log = run.value->WaitForLog([](const Log& l) { return l.First("note", "held") != nullptr; });
    ASSERT_TRUE(log.ok()) << log.err->Text() << run.value->Report();
    auto hwnd = run.value->Process().WaitForWindow(webview::kWindowClass, Widen(shell::ProductName));
    ASSERT_TRUE(hwnd.ok()) << hwnd.err->Text();

    RECT client{};
    ASSERT_TRUE(::GetClientRect(hwnd.value, &client));
    POINT corner{0, 0};
    ASSERT_TRUE(::ClientToScreen(hwnd.value, &corner));
    const RECT onScreen{corner.x, corner.y, corner.x + client.right, corner.y + client.bottom};
    // The window may not have painted the moment it shows.
    std::vector<std::uint32_t> pixels;
    std::size_t others = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        pixels = CaptureScreen(onScreen);
        others = 0;
        for (std::uint32_t p : pixels) others += (p & 0xffffff) != GetParam().pixel ? 1 : 0;
        if (!pixels.empty() && others == 0) break;
        std::this_thread::sleep_for(Duration{50});
    }
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(client.right) * client.bottom);
    EXPECT_EQ(others, 0u) << "pixels of another colour; the first is 0x" << std::hex << (pixels.front() & 0xffffff);
    CloseAndExpectCodeZero(*run.value);
}

// The control's first default background is in place before the first
// navigation: the variable read when the environment was made, then the
// controller's put, both in the mode's colour.
TEST_P(AppMode, ControlHasTheModesColourBeforeTheFirstNavigation) {
    SetAppsUseLightTheme(GetParam().appsUseLightTheme);
    auto run = ShellWithDouble::Start(kPaths, "", L"background-control");
    ASSERT_TRUE(run.ok()) << run.err->Text();
    auto log = run.value->WaitForLog([](const Log& l) { return !l.Calls("ICoreWebView2.Navigate").empty(); });
    ASSERT_TRUE(log.ok()) << log.err->Text() << run.value->Report();
    const Log& l = log.value;

    const Record* variable = l.First("note", "background-variable");
    ASSERT_NE(variable, nullptr) << run.value->Report();
    EXPECT_EQ(variable->In("value"), GetParam().variable);
    EXPECT_EQ(variable->In("color"), GetParam().controlColour);
    EXPECT_LT(variable->index, IndexOfFirst(l, "call", "ICoreWebView2Environment.CreateCoreWebView2Controller"));

    const auto puts = l.Calls("ICoreWebView2Controller.put_DefaultBackgroundColor");
    ASSERT_EQ(puts.size(), 1u) << run.value->Report();
    EXPECT_EQ(puts[0]->In("backgroundColor"), GetParam().controlColour);
    EXPECT_EQ(puts[0]->Out("hr"), "0x00000000");
    const std::size_t navigate = IndexOfFirst(l, "call", "ICoreWebView2.Navigate");
    EXPECT_LT(puts[0]->index, navigate);
    const Record* asked =
        l.FirstWith("call", "ICoreWebView2Controller.QueryInterface", "riid", "ICoreWebView2Controller2");
    ASSERT_NE(asked, nullptr) << run.value->Report();
    EXPECT_LT(asked->index, puts[0]->index);
    CloseAndExpectCodeZero(*run.value);
}

INSTANTIATE_TEST_SUITE_P(Modes, AppMode, ::testing::Values(kDark, kLight),
                         [](const auto& info) { return std::string(info.param.name); });

// The app mode changes while the shell runs: the control takes the new colour
// at once. A pop-up of the application gets the colour when its control comes.
TEST(Background, FollowsTheAppModeAndReachesPopups) {
    SetAppsUseLightTheme(1);
    const std::string popup = "https://www.tamberlyn.com/ls/signin";
    auto run = ShellWithDouble::Start(
        kPaths, "step after=navigate\nnew-window uri=" + ScenarioQuote(Widen(popup)) + "\nstep after=new-window\n",
        L"background-change");
    ASSERT_TRUE(run.ok()) << run.err->Text();
    auto opened = run.value->WaitForLog([](const Log& l) { return l.First("note", "new-window-opened") != nullptr; });
    ASSERT_TRUE(opened.ok()) << opened.err->Text() << run.value->Report();
    auto puts = opened.value.Calls("ICoreWebView2Controller.put_DefaultBackgroundColor");
    ASSERT_EQ(puts.size(), 2u) << run.value->Report();
    EXPECT_NE(puts[0]->In("this"), puts[1]->In("this")) << "the pop-up's controller";
    EXPECT_EQ(puts[1]->In("backgroundColor"), kLight.controlColour);

    SetAppsUseLightTheme(0);
    auto hwnd = run.value->Process().WaitForWindow(webview::kWindowClass, Widen(shell::ProductName));
    ASSERT_TRUE(hwnd.ok()) << hwnd.err->Text();
    // As the system tells every top-level window.
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(webview::kImmersiveColorSet),
                          SMTO_ABORTIFHUNG, 5000, &ignored);
    auto changed = run.value->WaitForLog(
        [](const Log& l) { return l.Calls("ICoreWebView2Controller.put_DefaultBackgroundColor").size() >= 4; });
    ASSERT_TRUE(changed.ok()) << changed.err->Text() << run.value->Report();
    const auto after = changed.value.Calls("ICoreWebView2Controller.put_DefaultBackgroundColor");
    ASSERT_EQ(after.size(), 4u) << run.value->Report();
    std::vector<std::string> changedControllers;
    for (std::size_t i = 2; i < after.size(); ++i) {
        EXPECT_EQ(after[i]->In("backgroundColor"), kDark.controlColour);
        changedControllers.push_back(after[i]->In("this").value_or(""));
    }
    EXPECT_NE(changedControllers[0], changedControllers[1]) << "the main window's and the pop-up's";
    CloseAndExpectCodeZero(*run.value);
}

// A runtime that refuses the colour (one without ICoreWebView2Controller2,
// say) leaves the control white: the shell logs it and goes on.
TEST(Background, RefusedColourIsLoggedAndTheShellGoesOn) {
    SetAppsUseLightTheme(0);
    auto run = ShellWithDouble::Start(kPaths, "fail ICoreWebView2Controller.put_DefaultBackgroundColor hr=E_NOTIMPL\n",
                                      L"background-refused");
    ASSERT_TRUE(run.ok()) << run.err->Text();
    auto log = run.value->WaitForLog([](const Log& l) { return !l.Calls("ICoreWebView2.Navigate").empty(); });
    ASSERT_TRUE(log.ok()) << log.err->Text() << run.value->Report();
    CloseAndExpectCodeZero(*run.value);
    auto messages = run.value->LoggedMessages();
    ASSERT_TRUE(messages.ok()) << messages.err->Text();
    bool logged = false;
    for (const std::string& m : messages.value)
        logged = logged || m.rfind("Setting the control's default background failed: ", 0) == 0;
    EXPECT_TRUE(logged) << run.value->Report();
}

}  // namespace
}  // namespace e2e
