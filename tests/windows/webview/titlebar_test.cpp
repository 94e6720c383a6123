// The title bar's theme under Wine with the dwmapi.dll stand-in in the
// prefix's system32 (tests/fakes/dwmapi): what the shell asks of DWM for each
// app mode, the fall-back to the older attribute number, following
// WM_SETTINGCHANGE; and, in a second run with dwmapi disabled, that a system
// without it is silently fine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "internal/w32/w32.h"
#include "webview/titlebar.h"

namespace {

constexpr wchar_t kStandInVariable[] = L"LOOMSTEAD_DWM_STANDIN";  // the stand-in's path, set by CTest
constexpr wchar_t kLogVariable[] = L"LOOMSTEAD_DWM_LOG";
constexpr wchar_t kRefuseVariable[] = L"LOOMSTEAD_DWM_REFUSE";

std::wstring Variable(const wchar_t* name) {
    wchar_t buf[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(name, buf, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring();
}

std::wstring SystemFile(const wchar_t* name) {
    wchar_t buf[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
    return std::wstring(buf, n) + L"\\" + name;
}

// Puts the stand-in in place before anything in this process loads dwmapi.
class InstallStandIn : public ::testing::Environment {
public:
    void SetUp() override {
        const std::wstring standIn = Variable(kStandInVariable);
        if (standIn.empty()) return;  // the run without dwmapi
        ASSERT_TRUE(::CopyFileW(standIn.c_str(), SystemFile(L"dwmapi.dll").c_str(), FALSE))
            << "cannot install the stand-in: error " << ::GetLastError();
    }
};
const auto* const kInstalled = ::testing::AddGlobalTestEnvironment(new InstallStandIn);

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

// A plain top-level window and a fresh record of the stand-in's calls.
class TitleBar : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Variable(kStandInVariable).empty()) << "run with LOOMSTEAD_DWM_STANDIN";
        wchar_t folder[MAX_PATH];
        ASSERT_GT(::GetTempPathW(MAX_PATH, folder), 0u);
        log_ = std::wstring(folder) + L"dwm-calls-" + std::to_wstring(::GetTickCount64()) + L".txt";
        ::SetEnvironmentVariableW(kLogVariable, log_.c_str());
        ::SetEnvironmentVariableW(kRefuseVariable, nullptr);
        hwnd_ = ::CreateWindowExW(0, L"STATIC", L"title bar test", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd_, nullptr);
    }
    void TearDown() override {
        ::DestroyWindow(hwnd_);
        ::DeleteFileW(log_.c_str());
        ::SetEnvironmentVariableW(kLogVariable, nullptr);
    }

    // The calls recorded so far, each without its window part, which is checked here.
    std::vector<std::string> Calls() const {
        std::string text;
        HANDLE f = ::CreateFileW(log_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 0, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            char buf[4096];
            DWORD n = 0;
            while (::ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
            ::CloseHandle(f);
        }
        char window[64];
        std::snprintf(window, sizeof window, "DwmSetWindowAttribute hwnd=0x%llx ",
                      static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(hwnd_)));
        std::vector<std::string> calls;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            std::string line = text.substr(start, end - start);
            EXPECT_EQ(line.rfind(window, 0), 0u) << line;
            calls.push_back(line.substr(std::min(line.size(), std::strlen(window))));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return calls;
    }

    std::wstring log_;
    HWND hwnd_ = nullptr;
};

struct ThemeCase {
    const char* name;
    std::optional<DWORD> appsUseLightTheme;
    const wchar_t* refuse;  // attribute numbers the stand-in refuses
    std::vector<std::string> calls;
};

const ThemeCase kThemeCases[] = {
    {"DarkMode", 0, nullptr, {"attribute=20 size=4 value=1 -> 0x00000000"}},
    {"LightMode", 1, nullptr, {"attribute=20 size=4 value=0 -> 0x00000000"}},
    {"NoValueMeansLight", std::nullopt, nullptr, {"attribute=20 size=4 value=0 -> 0x00000000"}},
    {"DarkModeBefore20H1",
     0,
     L"20",
     {"attribute=20 size=4 value=1 -> 0x80070057", "attribute=19 size=4 value=1 -> 0x00000000"}},
    {"NeitherAttributeKnown",
     0,
     L"20,19",
     {"attribute=20 size=4 value=1 -> 0x80070057", "attribute=19 size=4 value=1 -> 0x80070057"}},
};

class TitleBarTheme : public TitleBar, public ::testing::WithParamInterface<ThemeCase> {};

TEST_P(TitleBarTheme, AsksDwmForTheAppMode) {
    SetAppsUseLightTheme(GetParam().appsUseLightTheme);
    if (GetParam().refuse != nullptr) ::SetEnvironmentVariableW(kRefuseVariable, GetParam().refuse);
    webview::ApplySystemTitleBarTheme(hwnd_);
    EXPECT_EQ(Calls(), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(TitleBar, TitleBarTheme, ::testing::ValuesIn(kThemeCases),
                         [](const ::testing::TestParamInfo<ThemeCase>& info) { return std::string(info.param.name); });

struct CreationCase {
    const char* name;
    std::optional<DWORD> appsUseLightTheme;
    std::vector<std::string> calls;
};

// A new window is light: at its creation only the dark mode is asked for.
const CreationCase kCreationCases[] = {
    {"DarkMode", 0, {"attribute=20 size=4 value=1 -> 0x00000000"}},
    {"LightMode", 1, {}},
    {"NoValueMeansLight", std::nullopt, {}},
};

class CreationTitleBar : public TitleBar, public ::testing::WithParamInterface<CreationCase> {};

TEST_P(CreationTitleBar, AsksDwmOnlyForTheDarkMode) {
    SetAppsUseLightTheme(GetParam().appsUseLightTheme);
    webview::ApplyCreationTitleBarTheme(hwnd_);
    EXPECT_EQ(Calls(), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(TitleBar, CreationTitleBar, ::testing::ValuesIn(kCreationCases),
                         [](const ::testing::TestParamInfo<CreationCase>& info) {
                             return std::string(info.param.name);
                         });

// WM_SETTINGCHANGE: only the colour-set change makes the window ask again,
// and then with the mode as it is now.
TEST_F(TitleBar, FollowsTheColourSetChangeOnly) {
    SetAppsUseLightTheme(1);
    webview::ApplySystemTitleBarTheme(hwnd_);
    SetAppsUseLightTheme(0);
    webview::FollowSystemThemeChange(hwnd_, reinterpret_cast<LPARAM>(L"intl"));
    webview::FollowSystemThemeChange(hwnd_, 0);
    webview::FollowSystemThemeChange(hwnd_, reinterpret_cast<LPARAM>(webview::kImmersiveColorSet));
    SetAppsUseLightTheme(1);
    webview::FollowSystemThemeChange(hwnd_, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "attribute=20 size=4 value=0 -> 0x00000000",
                           "attribute=20 size=4 value=1 -> 0x00000000",
                           "attribute=20 size=4 value=0 -> 0x00000000",
                       }));
}

// Run with dwmapi disabled: nothing to bind, nothing happens, nothing fails.
TEST(TitleBarWithoutDwm, IsSilentlyLeftAlone) {
    HMODULE dwm = ::LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_EQ(dwm, nullptr) << "run with WINEDLLOVERRIDES=dwmapi=d";
    HWND hwnd = ::CreateWindowExW(0, L"STATIC", L"no dwm", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    SetAppsUseLightTheme(0);
    webview::ApplySystemTitleBarTheme(hwnd);
    webview::FollowSystemThemeChange(hwnd, reinterpret_cast<LPARAM>(webview::kImmersiveColorSet));
    EXPECT_TRUE(::IsWindow(hwnd));
    ::DestroyWindow(hwnd);
}

}  // namespace
