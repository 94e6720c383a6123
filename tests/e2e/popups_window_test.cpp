// The built loomstead.exe under Wine with the runtime double on a 3840x2160
// screen, and the dwmapi.dll stand-in (tests/fakes/dwmapi) in the prefix's
// system32: a pop-up window is a window as the main one is. Its default and
// requested sizes and position are CSS pixels scaled to its monitor's DPI (the
// prefix's LogPixels), it takes the rectangle Windows suggests when the DPI
// changes, and its title bar is the system's dark or light one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "main/launchtext.h"
#include "tests/e2e/window_runs.h"
#include "webview/popupplace.h"
#include "webview/titlebar.h"

namespace e2e {
namespace {

const DoubleRunPaths kPaths{FromBuildPath(LOOMSTEAD_E2E_EXE), FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE),
                            FromBuildPath(LOOMSTEAD_E2E_WORK)};
const std::wstring kStandIn = FromBuildPath(LOOMSTEAD_E2E_DWMAPI_STANDIN);

std::string NewWindow(const std::string& features) {
    std::string line = "new-window uri=" + ScenarioQuote(Widen(shell::ProductAddress() + "signin"));
    if (!features.empty()) {
        line += " " + features;
    }
    return line + "\n";
}

// One pop-up for `features`, then `actions` on it once its request is
// settled (the pop-up is the second view: view=1), then the main window closes.
std::string PopupScenario(const std::string& features, const std::string& actions) {
    return "step after=navigate\n" + NewWindow(features) + "step after=new-window\n" + actions + window::kCloseAtTheEnd;
}

// Every run here sets the prefix's DPI first and puts 96 back afterwards, so
// that a failing case leaves the next one its own start.
class PopupWindow : public ::testing::Test {
protected:
    void TearDown() override { window::SetLogPixels(96); }

    window::Finished Run(DWORD dpi, const std::string& scenario, std::wstring_view stem) {
        window::ForgetPlacement();
        window::SetLogPixels(dpi);
        auto done = window::RunToEnd(kPaths, scenario, stem);
        EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.err->Text());
        if (!done.ok()) return {};
        EXPECT_EQ(done.value.exitCode, 0u) << done.value.report;
        for (const doublelog::Record& r : done.value.log.Records()) {
            EXPECT_NE(r.kind, "error") << r.name << done.value.report;
        }
        return std::move(done.value);
    }
};

// ---- size and position at a DPI ----------------------------------------------

struct PlaceCase {
    const char* name;
    DWORD dpi;
    std::string features;
    LONG clientWidth, clientHeight;
    bool positioned;  // the page asked for a position: the frame's corner is that, scaled
    LONG left, top;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class PopupAtDpi : public PopupWindow, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(PopupAtDpi, HasTheCssSizeAndPositionScaledToItsMonitorsDpi) {
    const PlaceCase& c = GetParam();

    const window::Finished done =
        Run(c.dpi, PopupScenario(c.features, "window-report tag=popup view=1\nwindow-report tag=main\n"), L"popup-dpi");

    const auto popup = window::ReportTagged(done.log, "popup");
    const auto main = window::ReportTagged(done.log, "main");
    ASSERT_TRUE(popup && main) << done.report;
    EXPECT_EQ(popup->dpi, c.dpi);
    EXPECT_EQ(popup->client.right, c.clientWidth) << done.report;
    EXPECT_EQ(popup->client.bottom, c.clientHeight) << done.report;
    // The control fills the client area.
    EXPECT_EQ(window::Show(popup->host), window::Show(popup->client));
    EXPECT_TRUE(window::Inside(popup->rect, popup->work))
        << window::Show(popup->rect) << " in " << window::Show(popup->work);
    if (c.positioned) {
        EXPECT_EQ(popup->rect.left, c.left);
        EXPECT_EQ(popup->rect.top, c.top);
    } else {
        // Cascaded from the main window by the step, scaled too.
        const LONG step = static_cast<LONG>(webview::kPopupCascadeStep * c.dpi / 96);
        EXPECT_EQ(popup->rect.left, main->rect.left + step) << window::Show(main->rect);
        EXPECT_EQ(popup->rect.top, main->rect.top + step) << window::Show(main->rect);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PopupAtDpi,
    ::testing::Values(PlaceCase{"DefaultAt192", 192, "", 2 * webview::kPopupClientWidth,
                                2 * webview::kPopupClientHeight, false, 0, 0},
                      PlaceCase{"RequestedSizeAt192", 192, "width=500 height=600", 1000, 1200, false, 0, 0},
                      PlaceCase{"RequestedSizeAndPositionAt192", 192, "left=40 top=60 width=500 height=600", 1000, 1200,
                                true, 80, 120},
                      // At 96 DPI CSS pixels are the screen's: nothing changes.
                      PlaceCase{"RequestedSizeAndPositionAt96", 96, "left=40 top=60 width=500 height=600", 500, 600,
                                true, 40, 60},
                      // A window of one pixel is one nobody sees: the usable
                      // minimum, in CSS pixels, scaled like the rest.
                      PlaceCase{"OnePixelGetsTheMinimumAt96", 96, "left=40 top=60 width=1 height=1",
                                webview::kPopupMinClientWidth, webview::kPopupMinClientHeight, true, 40, 60},
                      PlaceCase{"OnePixelGetsTheMinimumAt192", 192, "left=40 top=60 width=1 height=1",
                                2 * webview::kPopupMinClientWidth, 2 * webview::kPopupMinClientHeight, true, 80, 120},
                      PlaceCase{"OnePixelCascadedGetsTheMinimumAt192", 192, "width=1 height=1",
                                2 * webview::kPopupMinClientWidth, 2 * webview::kPopupMinClientHeight, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a DPI change ---------------------------------------------------------------

TEST_F(PopupWindow, TakesTheRectangleWindowsSuggestsWhenTheDpiChangesAndRefitsItsControl) {
    const window::Finished done =
        Run(96,
            PopupScenario("",
                          "window-report tag=before view=1\n"
                          "window-dpi dpi=144 left=210 top=130 right=1610 bottom=1230 view=1\n"
                          "window-report tag=after view=1\n"),
            L"popup-dpi-change");

    const auto before = window::ReportTagged(done.log, "before");
    const auto after = window::ReportTagged(done.log, "after");
    ASSERT_TRUE(before && after) << done.report;
    EXPECT_NE(window::Show(before->rect), "{210,130,1610,1230}");
    EXPECT_EQ(window::Show(after->rect), "{210,130,1610,1230}") << done.report;
    EXPECT_EQ(window::Show(after->host), window::Show(after->client)) << done.report;
}

// ---- the title bar --------------------------------------------------------------

std::wstring SystemFile(const wchar_t* name) {
    wchar_t buf[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
    return std::wstring(buf, n) + L"\\" + name;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

struct ThemeCase {
    const char* name;
    DWORD appsUseLightTheme;
    int dark;  // the value the title bar is asked for; -1: not asked (a new window is light)
};

void PrintTo(const ThemeCase& c, std::ostream* os) { *os << c.name; }

class PopupTitleBar : public PopupWindow, public ::testing::WithParamInterface<ThemeCase> {};

TEST_P(PopupTitleBar, HasTheAppModesTitleBarFromItsCreation) {
    const ThemeCase& c = GetParam();
    ASSERT_TRUE(::CopyFileW(kStandIn.c_str(), SystemFile(L"dwmapi.dll").c_str(), FALSE)) << ::GetLastError();
    auto folder = TempFolder::Create(FromBuildPath(LOOMSTEAD_E2E_WORK), L"popup-titlebar");
    ASSERT_TRUE(folder.ok()) << folder.err->Text();
    const std::wstring log = *folder.value / L"dwm-calls.txt";
    // Inherited by the shell: the stand-in writes its calls there.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"LOOMSTEAD_DWM_LOG", log.c_str()));
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, webview::kPersonalizeKey, webview::kAppsUseLightThemeValue,
                                REG_DWORD, &c.appsUseLightTheme, sizeof c.appsUseLightTheme),
              ERROR_SUCCESS);

    const window::Finished done = Run(96, PopupScenario("", "window-report tag=popup view=1\n"), L"popup-titlebar");
    ::SetEnvironmentVariableW(L"LOOMSTEAD_DWM_LOG", nullptr);

    const doublelog::Record* report = done.log.FirstWith("note", "window", "tag", "popup");
    ASSERT_NE(report, nullptr) << done.report;
    const std::string popup = report->In("hwnd").value_or("<none>");
    // No record at all: nothing in the run asked DWM (in the light mode no
    // window does), so the stand-in never wrote one.
    auto bytes = ReadBytes(log);
    ASSERT_TRUE(bytes.ok() || c.dark < 0) << bytes.err->Text();
    std::vector<std::string> forPopup;
    for (const std::string& line : Lines(bytes.ok() ? bytes.value : std::string())) {
        if (line.rfind("DwmSetWindowAttribute hwnd=" + popup + " ", 0) == 0) forPopup.push_back(line);
    }
    std::vector<std::string> want;
    if (c.dark >= 0) {
        char line[128];
        std::snprintf(line, sizeof line, "DwmSetWindowAttribute hwnd=%s attribute=20 size=4 value=%d -> 0x00000000",
                      popup.c_str(), c.dark);
        want.emplace_back(line);
    }
    EXPECT_EQ(forPopup, want) << bytes.value;
}

INSTANTIATE_TEST_SUITE_P(Modes, PopupTitleBar, ::testing::Values(ThemeCase{"Dark", 0, 1}, ThemeCase{"Light", 1, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
