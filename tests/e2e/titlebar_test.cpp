// The built loomstead.exe under Wine with the runtime double beside it and the
// dwmapi.dll stand-in (tests/fakes/dwmapi) in the prefix's system32: the main
// window asks DWM for the dark or light title bar as soon as it exists, and
// again when the system's colour set changes, and for nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "internal/product/product.h"
#include "tests/e2e/harness.h"
#include "webview/titlebar.h"
#include "webview/webview.h"

namespace e2e {
namespace {

const std::wstring kShell = FromBuildPath(LOOMSTEAD_E2E_EXE);
const std::wstring kRuntimeDouble = FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE);
const std::wstring kStandIn = FromBuildPath(LOOMSTEAD_E2E_DWMAPI_STANDIN);
const std::wstring kWorkRoot = FromBuildPath(LOOMSTEAD_E2E_WORK);

void SetAppsUseLightTheme(DWORD value) {
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, webview::kPersonalizeKey, webview::kAppsUseLightThemeValue,
                                REG_DWORD, &value, sizeof value),
              ERROR_SUCCESS);
}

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

// The stand-in's record once it has `count` lines (or the timeout has passed).
std::vector<std::string> WaitForCalls(const std::wstring& log, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kWindowTimeout;
    for (;;) {
        auto bytes = ReadBytes(log);
        auto lines = bytes.ok() ? Lines(bytes.value) : std::vector<std::string>{};
        if (lines.size() >= count || std::chrono::steady_clock::now() >= deadline) return lines;
        std::this_thread::sleep_for(Duration{50});
    }
}

std::string Call(HWND hwnd, int value) {
    char line[128];
    std::snprintf(line, sizeof line, "DwmSetWindowAttribute hwnd=0x%llx attribute=20 size=4 value=%d -> 0x00000000",
                  static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(hwnd)), value);
    return line;
}

TEST(ShellTitleBar, FollowsTheAppModeFromCreationOnAndOnTheColourSetChange) {
    ASSERT_TRUE(::CopyFileW(kStandIn.c_str(), SystemFile(L"dwmapi.dll").c_str(), FALSE)) << ::GetLastError();
    auto folder = TempFolder::Create(kWorkRoot, L"titlebar");
    ASSERT_TRUE(folder.ok()) << folder.err->Text();
    const std::wstring log = *folder.value / L"dwm-calls.txt";
    SetAppsUseLightTheme(0);

    LaunchSpec spec;
    spec.program = kShell;
    spec.folder = *folder.value / L"app";
    spec.besideFiles.push_back(kRuntimeDouble);
    spec.environment.Set(L"LOCALAPPDATA", *folder.value / L"appdata").Set(L"LOOMSTEAD_DWM_LOG", log);
    auto child = Child::Launch(spec);
    ASSERT_TRUE(child.ok()) << child.err->Text();
    auto hwnd = child.value->WaitForWindow(webview::kWindowClass, Widen(shell::ProductName));
    ASSERT_TRUE(hwnd.ok()) << hwnd.err->Text() << "\n" << child.value->StandardError();

    EXPECT_EQ(WaitForCalls(log, 1), (std::vector<std::string>{Call(hwnd.value, 1)}));

    // Another area's change asks nothing; the colour set's asks with the new mode.
    SetAppsUseLightTheme(1);
    DWORD_PTR result = 0;
    ASSERT_NE(::SendMessageTimeoutW(hwnd.value, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"),
                                    SMTO_ABORTIFHUNG, 10000, &result),
              0);
    ASSERT_NE(
        ::SendMessageTimeoutW(hwnd.value, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(webview::kImmersiveColorSet),
                              SMTO_ABORTIFHUNG, 10000, &result),
        0);
    EXPECT_EQ(WaitForCalls(log, 2), (std::vector<std::string>{Call(hwnd.value, 1), Call(hwnd.value, 0)}));

    EXPECT_FALSE(AskToClose(hwnd.value));
    auto code = child.value->WaitForExit();
    ASSERT_TRUE(code.ok()) << code.err->Text();
    EXPECT_EQ(code.value, 0u);
    // The process has ended: the record is final.
    auto final = ReadBytes(log);
    ASSERT_TRUE(final.ok()) << final.err->Text();
    EXPECT_EQ(Lines(final.value).size(), 2u) << final.value;
}

// A light start leaves the title bar as a new window has it, light: DWM is
// not asked while the window starts and runs, until the colour set changes.
TEST(ShellTitleBar, StartsLightWithoutAskingAndFollowsTheChangeToDark) {
    ASSERT_TRUE(::CopyFileW(kStandIn.c_str(), SystemFile(L"dwmapi.dll").c_str(), FALSE)) << ::GetLastError();
    auto folder = TempFolder::Create(kWorkRoot, L"titlebar-light");
    ASSERT_TRUE(folder.ok()) << folder.err->Text();
    const std::wstring log = *folder.value / L"dwm-calls.txt";
    const std::wstring runtimeLog = *folder.value / L"runtime.log";
    SetAppsUseLightTheme(1);

    LaunchSpec spec;
    spec.program = kShell;
    spec.folder = *folder.value / L"app";
    spec.besideFiles.push_back(kRuntimeDouble);
    spec.environment.Set(L"LOCALAPPDATA", *folder.value / L"appdata")
        .Set(L"LOOMSTEAD_DWM_LOG", log)
        .Set(L"LOOMSTEAD_FAKE_LOG", runtimeLog);
    auto child = Child::Launch(spec);
    ASSERT_TRUE(child.ok()) << child.err->Text();
    auto hwnd = child.value->WaitForWindow(webview::kWindowClass, Widen(shell::ProductName));
    ASSERT_TRUE(hwnd.ok()) << hwnd.err->Text() << "\n" << child.value->StandardError();
    // Up to the first page: the double's Navigate is in its log.
    const auto deadline = std::chrono::steady_clock::now() + kWindowTimeout;
    for (;;) {
        auto bytes = ReadBytes(runtimeLog);
        if (bytes.ok() && bytes.value.find("call ICoreWebView2.Navigate ") != std::string::npos) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no Navigate\n" << child.value->StandardError();
        std::this_thread::sleep_for(Duration{50});
    }
    // The window has taken its queue's work after the first page: a message
    // sent to it now is handled after that.
    DWORD_PTR result = 0;
    ASSERT_NE(::SendMessageTimeoutW(hwnd.value, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &result), 0);
    auto none = ReadBytes(log);
    EXPECT_TRUE(!none.ok() || none.value.empty()) << none.value;

    SetAppsUseLightTheme(0);
    ASSERT_NE(
        ::SendMessageTimeoutW(hwnd.value, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(webview::kImmersiveColorSet),
                              SMTO_ABORTIFHUNG, 10000, &result),
        0);
    EXPECT_EQ(WaitForCalls(log, 1), (std::vector<std::string>{Call(hwnd.value, 1)}));

    EXPECT_FALSE(AskToClose(hwnd.value));
    auto code = child.value->WaitForExit();
    ASSERT_TRUE(code.ok()) << code.err->Text();
    EXPECT_EQ(code.value, 0u);
    auto final = ReadBytes(log);
    ASSERT_TRUE(final.ok()) << final.err->Text();
    EXPECT_EQ(Lines(final.value).size(), 1u) << final.value;
}

}  // namespace
}  // namespace e2e
