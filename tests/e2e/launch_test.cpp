// The built loomstead.exe run under Wine as a user would run it, on a machine
// without the WebView2 Runtime: the window comes up, empty, and beside it the
// Yes/No box; each answer opens its address through the system's URL handler
// and the program ends with exit code 0, whatever LOCALAPPDATA holds. The
// same holds for a shell built without the carried loader (a clone without
// Microsoft's file; the build also runs these tests against such a shell):
// only its log line differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "internal/log/logfile.h"
#include "internal/w32/errortext.h"
#include "internal/product/product.h"
#include "main/launchtext.h"
#include "pkg/edge/chromium.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/recording_loader.h"
#include "webview/titlebar.h"
#include "webview/webview.h"
#include "webviewloader/loaderfolder.h"
#include "webviewloader/messages.h"

namespace e2e {
namespace {

const std::wstring kShell = FromBuildPath(LOOMSTEAD_E2E_EXE);
const std::wstring kBoxHook = FromBuildPath(LOOMSTEAD_E2E_BOXHOOK);
const std::wstring kRecordingLoader = FromBuildPath(LOOMSTEAD_E2E_RECORDING_LOADER);
const std::wstring kWorkRoot = FromBuildPath(LOOMSTEAD_E2E_WORK);

const std::wstring kProductName = Widen(shell::ProductName);
constexpr wchar_t kBoxClass[] = L"#32770";
constexpr int kBoxTextId = 0xFFFF;
constexpr int kWineBoxIconId = 1088;  // Windows gives the icon control id 0x14

// Where centring puts a window: floor((screen - window) / 2), negative when
// the window is larger than the screen.
constexpr LONG Centred(LONG screen, LONG window) {
    const LONG d = screen - window;
    return d >= 0 ? d / 2 : -((1 - d) / 2);
}
// The test screen is 1920 by 1080.
static_assert(Centred(1920, 1366) == 277 && Centred(1080, 860) == 110);
static_assert(Centred(1280, 1366) == -43 && Centred(720, 860) == -70 && Centred(1920, 1921) == -1);

// What the shell logs when the loader reports a missing runtime.
constexpr char kMissingRuntimeLog[] = "Result: 80070002";

// The log line of a run with no loader beside the program.
// What a first start with nothing beside the program logs, given its
// LOCALAPPDATA.
std::vector<std::string> ExpectedLoaderLog([[maybe_unused]] const std::wstring& localAppData) {
#ifdef LOOMSTEAD_CARRIED_LOADER_FILE
    // Microsoft's loader, carried in the program, is kept as a file of the
    // profile's on the first start and then finds no runtime.
    const std::string file =
        webviewloader::CarriedLoaderFolder(Narrow(localAppData)) + "\\" + Narrow(webviewloader::kCarriedFileNameW);
    return {webviewloader::Format(webviewloader::kFmtCarriedFileWritten, file.c_str()), kMissingRuntimeLog};
#else
    // Built without the carried loader: no loader could be had at all.
    return {webviewloader::Format(
        edge::kLoaderErrorFormat,
        webviewloader::Composite(w32::ErrorText(ERROR_MOD_NOT_FOUND), webviewloader::kNoCarriedImage).c_str())};
#endif
}

// One run of the shell in a folder of its own: the program in app\, started
// in cwd\, LOCALAPPDATA at appdata\ unless a test changes it, and every
// address handed to the desktop recorded.
class ShellRun : public ::testing::Test {
protected:
    void SetUp() override {
        auto folder = TempFolder::Create(kWorkRoot, L"shell");
        ASSERT_TRUE(folder.ok()) << folder.err->Text();
        work_ = std::move(folder.value);
        spec_.program = kShell;
        spec_.folder = *work_ / L"app";
        spec_.currentFolder = *work_ / L"cwd";
        ASSERT_FALSE(MakeFolders(spec_.currentFolder));
        spec_.environment.Set(L"LOCALAPPDATA", *work_ / L"appdata");
        auto recorder = UrlRecorder::Open();
        ASSERT_TRUE(recorder.ok()) << recorder.err->Text();
        urls_ = std::move(recorder.value);
    }

    void Start() {
        auto child = Child::Launch(spec_);
        ASSERT_TRUE(child.ok()) << child.err->Text();
        child_ = std::move(child.value);
    }

    // The shell's empty window, then the prompt beside it.
    void WaitForWindowAndPrompt() {
        auto window = child_->WaitForWindow(webview::kWindowClass, kProductName);
        ASSERT_TRUE(window.ok()) << window.err->Text() << Report();
        window_ = window.value;
        auto box = child_->WaitForWindow(kBoxClass, kProductName);
        ASSERT_TRUE(box.ok()) << box.err->Text() << Report();
        box_ = box.value;
    }

    // No ends the run the usual way; the tests that look at the window and the
    // box use it to see the program out. Waiting for the address also keeps a
    // late line of this run out of the next run's record.
    void AnswerNoAndExpectCleanEnd() {
        ASSERT_FALSE(PressButton(box_, IDNO));
        auto code = child_->WaitForExit();
        ASSERT_TRUE(code.ok()) << code.err->Text() << Report();
        EXPECT_EQ(code.value, 0u) << Report();
        auto opened = urls_.WaitForFirst();
        ASSERT_TRUE(opened.ok()) << opened.err->Text() << Report();
        EXPECT_EQ(opened.value, shell::ProductAddress());
    }

    std::string Report() const { return "\nstandard error of the shell:\n" + child_->StandardError(); }

    // The run's one log line after the version line every run starts with:
    // "yyyy/mm/dd hh:mm:ss " and the message. The C runtime's text-mode
    // standard error ends it with CR LF.
    // When `unusableLog` names a log file, a line saying it cannot be opened
    // comes between the two.
    void ExpectOnlyLogLine(std::string_view message, const std::string& unusableLog = {}) const {
        ExpectOnlyLogLines({std::string(message)}, unusableLog);
    }

    // After the version line (and the unusable log's line, when there is
    // one), exactly these messages, in this order.
    void ExpectOnlyLogLines(const std::vector<std::string>& messages, const std::string& unusableLog = {}) const {
        std::string err = child_->StandardError();
        const std::size_t firstEnd = err.find('\n');
        ASSERT_NE(firstEnd, std::string::npos) << Report();
        const std::string versionLead = " " + std::string(shell::ProductName) + " ";
        EXPECT_EQ(err.find(versionLead), 19u) << "the first line names the version" << Report();
        err.erase(0, firstEnd + 1);
        if (!unusableLog.empty()) {
            const std::size_t end = err.find('\n');
            ASSERT_NE(end, std::string::npos) << Report();
            const std::string lead = "log file " + unusableLog + " cannot be opened: ";
            EXPECT_EQ(err.find(lead), 20u) << Report();
            err.erase(0, end + 1);
        }
        constexpr std::string_view kShape = "0000/00/00 00:00:00 ";
        std::vector<std::string> logged;
        while (!err.empty()) {
            std::size_t end = err.find('\n');
            std::string line = err.substr(0, end);
            err.erase(0, end == std::string::npos ? err.size() : end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            ASSERT_GT(line.size(), kShape.size()) << Report();
            bool fits = true;
            for (std::size_t i = 0; i < kShape.size(); ++i) {
                fits = fits && (kShape[i] == '0' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0
                                                 : line[i] == kShape[i]);
            }
            EXPECT_TRUE(fits) << "no date and time before the message" << Report();
            logged.push_back(line.substr(kShape.size()));
        }
        EXPECT_EQ(logged, messages) << Report();
    }

    std::unique_ptr<TempFolder> work_;
    LaunchSpec spec_;
    UrlRecorder urls_;
    std::unique_ptr<Child> child_;  // after work_: ended before its folder is removed
    HWND window_ = nullptr;
    HWND box_ = nullptr;
};

TEST_F(ShellRun, WindowIsCentredVisibleAndStaysBesideThePrompt) {
    Start();
    WaitForWindowAndPrompt();
    ASSERT_NE(box_, nullptr);

    EXPECT_TRUE(::IsWindowVisible(window_));
    const Geometry g = GetGeometry(window_);
    EXPECT_EQ(g.window.left, Centred(::GetSystemMetrics(SM_CXSCREEN), shell::kWindowWidth));
    EXPECT_EQ(g.window.top, Centred(::GetSystemMetrics(SM_CYSCREEN), shell::kWindowHeight));
    // No browser control came up, so the shell never resizes the window: it
    // keeps the outer size it was centred for, and the client area is that
    // less the frame of an overlapped window.
    EXPECT_EQ(g.window.right - g.window.left, shell::kWindowWidth);
    EXPECT_EQ(g.window.bottom - g.window.top, shell::kWindowHeight);
    RECT frame{0, 0, 0, 0};
    ASSERT_TRUE(::AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE));
    EXPECT_EQ(g.client.cx, shell::kWindowWidth - (frame.right - frame.left));
    EXPECT_EQ(g.client.cy, shell::kWindowHeight - (frame.bottom - frame.top));

    AnswerNoAndExpectCleanEnd();
}

TEST_F(ShellRun, PromptHasCaptionTextWarningIconAndYesNo) {
    Start();
    WaitForWindowAndPrompt();
    ASSERT_NE(box_, nullptr);

    EXPECT_EQ(WindowText(box_), kProductName);
    HWND text = ::GetDlgItem(box_, kBoxTextId);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(WindowText(text), Widen(shell::MissingRuntimeMessage()));

    HWND icon = ::GetDlgItem(box_, kWineBoxIconId);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(::IsWindowVisible(icon));
    EXPECT_EQ(StockIconShown(icon), "warning");

    std::vector<int> buttons;
    for (HWND b : VisibleChildren(box_, L"Button")) {
        buttons.push_back(::GetDlgCtrlID(b));
    }
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, (std::vector<int>{IDYES, IDNO}));

    AnswerNoAndExpectCleanEnd();
}

// Started by a link in the dark app mode: behind the prompt the empty window's
// client area is the dark background (its pixels beside the box), and No
// opens the linked page in the default browser instead of the home page.
TEST_F(ShellRun, LinkAndDarkModeReachTheMissingRuntimePath) {
    DWORD dark = 0;
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, webview::kPersonalizeKey, webview::kAppsUseLightThemeValue,
                                REG_DWORD, &dark, sizeof dark),
              ERROR_SUCCESS);
    struct LightAgain {
        ~LightAgain() {
            ::RegDeleteKeyValueW(HKEY_CURRENT_USER, webview::kPersonalizeKey, webview::kAppsUseLightThemeValue);
        }
    } lightAgain;
    spec_.arguments = L"\"loomstead://open/boards/9?tab=a#b\"";
    Start();
    WaitForWindowAndPrompt();
    ASSERT_NE(box_, nullptr);

    // A square of the client area at its top left corner, where the box is not.
    POINT corner{0, 0};
    ASSERT_TRUE(::ClientToScreen(window_, &corner));
    const RECT square{corner.x, corner.y, corner.x + 64, corner.y + 64};
    RECT boxRect{};
    ASSERT_TRUE(::GetWindowRect(box_, &boxRect));
    RECT overlap{};
    ASSERT_FALSE(::IntersectRect(&overlap, &square, &boxRect)) << "the box covers the corner";
    std::size_t others = 0;
    std::vector<std::uint32_t> pixels;
    for (int attempt = 0; attempt < 100; ++attempt) {
        pixels = CaptureScreen(square);
        others = static_cast<std::size_t>(
            std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p & 0xffffff) != 0x202020; }));
        if (!pixels.empty() && others == 0) break;
        ::Sleep(50);
    }
    ASSERT_EQ(pixels.size(), 64u * 64u);
    EXPECT_EQ(others, 0u) << "pixels of another colour than the dark background; the first is 0x" << std::hex
                          << (pixels.front() & 0xffffff);

    ASSERT_FALSE(PressButton(box_, IDNO));
    auto code = child_->WaitForExit();
    ASSERT_TRUE(code.ok()) << code.err->Text() << Report();
    EXPECT_EQ(code.value, 0u) << Report();
    auto opened = urls_.WaitForFirst();
    ASSERT_TRUE(opened.ok()) << opened.err->Text() << Report();
    EXPECT_EQ(opened.value, shell::ProductAddress() + "boards/9?tab=a#b");
}

struct Answer {
    const char* name;
    std::function<errors::Status(HWND box)> give;
    std::function<std::string()> opens;
};

void PrintTo(const Answer& a, std::ostream* os) { *os << a.name; }

class AnswerTest : public ShellRun, public ::testing::WithParamInterface<Answer> {};

TEST_P(AnswerTest, OpensItsAddressAndEndsWithCodeZero) {
    Start();
    WaitForWindowAndPrompt();
    ASSERT_NE(box_, nullptr);

    auto given = GetParam().give(box_);
    ASSERT_FALSE(given) << given->Text();

    auto code = child_->WaitForExit();
    ASSERT_TRUE(code.ok()) << code.err->Text() << Report();
    EXPECT_EQ(code.value, 0u) << Report();
    auto opened = urls_.WaitForFirst();
    ASSERT_TRUE(opened.ok()) << opened.err->Text() << Report();
    EXPECT_EQ(opened.value, GetParam().opens());
    EXPECT_EQ(urls_.Lines().size(), 1u);
    ExpectOnlyLogLines(ExpectedLoaderLog(*work_ / L"appdata"));
}

INSTANTIATE_TEST_SUITE_P(
    Prompt, AnswerTest,
    ::testing::Values(Answer{"Yes", [](HWND b) { return PressButton(b, IDYES); }, shell::DownloadAddress},
                      Answer{"No", [](HWND b) { return PressButton(b, IDNO); }, shell::ProductAddress},
                      // Wine lets the box be closed; MessageBoxW then returns IDCANCEL.
                      Answer{"Closed", [](HWND b) { return AskToClose(b); }, shell::ProductAddress},
                      // MessageBoxW's 0, the result of a box that could not be shown.
                      Answer{"ResultZero", [](HWND b) { return EndDialogWith(b, 0, kBoxHook); },
                             shell::ProductAddress}),
    [](const auto& info) { return std::string(info.param.name); });

// The profile folder as the runtime would receive it, recorded by a stand-in
// WebView2Loader.dll beside the program, and as the file system shows it.
struct ProfileCase {
    const char* name;
    // Sets LOCALAPPDATA (or not) and lays out the folder before the run.
    std::function<void(LaunchSpec&, const TempFolder&)> arrange;
    // The user data folder the shell hands to the loader.
    std::function<std::wstring(const TempFolder&)> dataPath;
    // What the run leaves on disk.
    std::function<void(const TempFolder&)> check;
};

const std::wstring kNonAsciiBase = L"Zo\u00eb \u0141\u00f3d\u017a \u65e5\u672c \U0001F600";

void SetBase(LaunchSpec& launch, const std::wstring& value) { launch.environment.Set(L"LOCALAPPDATA", value); }

void ExpectProfileFolderIn(const std::wstring& base) {
    EXPECT_EQ(FolderEntries(base), std::vector<std::wstring>{L"Tamberlyn"}) << Narrow(base);
    EXPECT_EQ(FolderEntries(JoinPath(base, L"Tamberlyn")), std::vector<std::wstring>{L"Loomstead"}) << Narrow(base);
    EXPECT_TRUE(IsFolder(JoinPath(base, L"Tamberlyn\\Loomstead"))) << Narrow(base);
}

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class ProfileFolderTest : public ShellRun, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileFolderTest, StillReachesThePromptAndEndsWithCodeZero) {
    const std::wstring loaderLog = *work_ / L"loader.txt";
    spec_.environment.Set(kLoaderLogVariable, loaderLog);
    spec_.besideFiles.push_back(kRecordingLoader);
    GetParam().arrange(spec_, *work_);
    if (HasFatalFailure()) {
        return;
    }
    Start();
    WaitForWindowAndPrompt();
    ASSERT_NE(box_, nullptr);
    AnswerNoAndExpectCleanEnd();

    auto recorded = ReadBytes(loaderLog);
    ASSERT_TRUE(recorded.ok()) << recorded.err->Text() << Report();
    EXPECT_EQ(recorded.value, Narrow(GetParam().dataPath(*work_)) + "\n");
    GetParam().check(*work_);

    // Where the profile folder cannot be made, its log file cannot be opened.
    const std::wstring data = GetParam().dataPath(*work_);
    const bool absolute = data.size() > 2 && data[1] == L':';
    ExpectOnlyLogLine(kMissingRuntimeLog,
                      absolute && !IsFolder(data) ? Narrow(data) + "\\" + std::string(logger::kLogFileName) : "");
}

INSTANTIATE_TEST_SUITE_P(
    LocalAppData, ProfileFolderTest,
    ::testing::Values(ProfileCase{"Set", [](LaunchSpec& s, const TempFolder& t) { SetBase(s, t / L"appdata"); },
                                  [](const TempFolder& t) { return t / L"appdata\\Tamberlyn\\Loomstead"; },
                                  [](const TempFolder& t) { ExpectProfileFolderIn(t / L"appdata"); }},
                      // The relative path is made under the current folder, not beside the program.
                      ProfileCase{"Unset",
                                  [](LaunchSpec& s, const TempFolder&) { s.environment.Unset(L"LOCALAPPDATA"); },
                                  [](const TempFolder&) { return std::wstring(L"Tamberlyn\\Loomstead"); },
                                  [](const TempFolder& t) {
                                      ExpectProfileFolderIn(t / L"cwd");
                                      EXPECT_FALSE(IsFolder(t / L"app\\Tamberlyn"));
                                  }},
                      ProfileCase{"Empty", [](LaunchSpec& s, const TempFolder&) { SetBase(s, L""); },
                                  [](const TempFolder&) { return std::wstring(L"Tamberlyn\\Loomstead"); },
                                  [](const TempFolder& t) { ExpectProfileFolderIn(t / L"cwd"); }},
                      ProfileCase{"EndsInBackslash",
                                  [](LaunchSpec& s, const TempFolder& t) { SetBase(s, t / L"appdata\\"); },
                                  [](const TempFolder& t) { return t / L"appdata\\Tamberlyn\\Loomstead"; },
                                  [](const TempFolder& t) { ExpectProfileFolderIn(t / L"appdata"); }},
                      ProfileCase{"NonAscii", [](LaunchSpec& s, const TempFolder& t) { SetBase(s, t / kNonAsciiBase); },
                                  [](const TempFolder& t) { return t / (kNonAsciiBase + L"\\Tamberlyn\\Loomstead"); },
                                  [](const TempFolder& t) {
                                      const auto names = FolderEntries(t.Path());
                                      EXPECT_NE(std::find(names.begin(), names.end(), kNonAsciiBase), names.end());
                                      ExpectProfileFolderIn(t / kNonAsciiBase);
                                  }},
                      ProfileCase{"FileWhereTheFolderGoes",
                                  [](LaunchSpec& s, const TempFolder& t) {
                                      SetBase(s, t / L"appdata");
                                      ASSERT_FALSE(MakeFolders(t / L"appdata\\Tamberlyn"));
                                      ASSERT_FALSE(WriteBytes(t / L"appdata\\Tamberlyn\\Loomstead", "not a folder"));
                                  },
                                  [](const TempFolder& t) { return t / L"appdata\\Tamberlyn\\Loomstead"; },
                                  [](const TempFolder& t) {
                                      const auto content = ReadBytes(t / L"appdata\\Tamberlyn\\Loomstead");
                                      ASSERT_TRUE(content.ok()) << content.err->Text();
                                      EXPECT_EQ(content.value, "not a folder");
                                  }},
                      ProfileCase{"FileWhereTheMakerFolderGoes",
                                  [](LaunchSpec& s, const TempFolder& t) {
                                      SetBase(s, t / L"appdata");
                                      ASSERT_FALSE(MakeFolders(t / L"appdata"));
                                      ASSERT_FALSE(WriteBytes(t / L"appdata\\Tamberlyn", "not a folder"));
                                  },
                                  [](const TempFolder& t) { return t / L"appdata\\Tamberlyn\\Loomstead"; },
                                  [](const TempFolder& t) {
                                      EXPECT_TRUE(IsFile(t / L"appdata\\Tamberlyn"));
                                      EXPECT_FALSE(IsFolder(t / L"appdata\\Tamberlyn\\Loomstead"));
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
