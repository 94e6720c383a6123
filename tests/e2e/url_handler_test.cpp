// Which program the built loomstead.exe hands an address to: the system's URL
// handler (rundll32 of the system folder, which under Wine passes it on to the
// recording xdg-open), never a rundll32.exe that someone planted in the
// shell's current folder or in a folder on PATH. Every route that opens an
// address is taken: the missing-runtime prompt answered Yes and No, and a
// user's link to another site in a page (under the WebView2 runtime double).
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "main/launchtext.h"
#include "tests/e2e/harness.h"
#include "webview/webview.h"

namespace e2e {
namespace {

const std::wstring kShell = FromBuildPath(LOOMSTEAD_E2E_EXE);
const std::wstring kRuntimeDouble = FromBuildPath(LOOMSTEAD_E2E_RUNTIME_DOUBLE);
const std::wstring kPlanted = FromBuildPath(LOOMSTEAD_E2E_PLANTED_RUNDLL32);
const std::wstring kWorkRoot = FromBuildPath(LOOMSTEAD_E2E_WORK);

constexpr wchar_t kBoxClass[] = L"#32770";
// What the planted program writes beside itself when it runs.
constexpr wchar_t kPlantedRecord[] = L"ran.txt";

// A link to another site, as the user clicks it: the new-window request of a
// user-initiated navigation, with a query and a fragment that must arrive whole.
constexpr char kOtherSite[] = "https://elsewhere.example/page?q=1#top";

enum class Route { PromptYes, PromptNo, LinkToAnotherSite };

struct RouteCase {
    const char* name;
    Route route;
    std::string (*opens)();
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

std::string OtherSite() { return kOtherSite; }

// What the planted copy in `folder` recorded: empty when it never ran.
std::string PlantedRuns(const std::wstring& folder) {
    const std::wstring record = JoinPath(folder, kPlantedRecord);
    if (!IsFile(record)) {
        return {};
    }
    auto bytes = ReadBytes(record);
    if (!bytes.ok()) {
        return "(unreadable record: " + bytes.err->Text() + ")";
    }
    std::wstring text(bytes.value.size() / sizeof(wchar_t), L'\0');
    std::copy(bytes.value.begin(), bytes.value.begin() + static_cast<std::ptrdiff_t>(text.size() * sizeof(wchar_t)),
              reinterpret_cast<char*>(text.data()));
    return text.empty() ? std::string("(ran, recorded nothing)") : Narrow(text);
}

class UrlHandler : public ::testing::TestWithParam<RouteCase> {
protected:
    void SetUp() override {
        auto folder = TempFolder::Create(kWorkRoot, L"urlhandler");
        ASSERT_TRUE(folder.ok()) << folder.err->Text();
        work_ = std::move(folder.value);
        cwd_ = *work_ / L"cwd";
        onPath_ = *work_ / L"onpath";
        for (const std::wstring& f : {cwd_, onPath_}) {
            ASSERT_FALSE(MakeFolders(f));
            ASSERT_FALSE(CopyInto(kPlanted, f));
            ASSERT_TRUE(IsFile(JoinPath(f, L"rundll32.exe")));
        }
        spec_.program = kShell;
        spec_.folder = *work_ / L"app";
        spec_.currentFolder = cwd_;
        spec_.environment.Set(L"LOCALAPPDATA", *work_ / L"appdata");
        // First on PATH: a program looked up by name that misses the current
        // folder would find this one before the system folder's.
        const std::wstring path = spec_.environment.Get(L"PATH").value_or(L"");
        spec_.environment.Set(L"PATH", onPath_ + (path.empty() ? L"" : L";" + path));
        auto recorder = UrlRecorder::Open();
        ASSERT_TRUE(recorder.ok()) << recorder.err->Text();
        urls_ = recorder.value;
    }

    std::string Report() const {
        return "\nstandard error of the shell:\n" + (child_ ? child_->StandardError() : std::string("(not started)"));
    }

    std::unique_ptr<TempFolder> work_;
    std::wstring cwd_;
    std::wstring onPath_;
    LaunchSpec spec_;
    UrlRecorder urls_;
    std::unique_ptr<Child> child_;  // after work_: ended before its folder is removed
};

TEST_P(UrlHandler, TheSystemsHandlerGetsTheAddressAndNoPlantedRundll32Runs) {
    const RouteCase& c = GetParam();
    const std::wstring product = Widen(shell::ProductName);
    if (c.route == Route::LinkToAnotherSite) {
        // The double beside the program brings the browser control up; its
        // page asks for a window for another site once it has navigated.
        const std::wstring scenario = *work_ / L"scenario.txt";
        ASSERT_FALSE(
            WriteBytes(scenario, "step after=navigate\nnew-window uri=\"" + std::string(kOtherSite) + "\" user=1\n"));
        spec_.besideFiles.push_back(kRuntimeDouble);
        spec_.environment.Set(L"LOOMSTEAD_FAKE_SCENARIO", scenario).Set(L"LOOMSTEAD_FAKE_LOG", *work_ / L"runtime.log");
    }
    auto child = Child::Launch(spec_);
    ASSERT_TRUE(child.ok()) << child.err->Text();
    child_ = std::move(child.value);

    auto window = child_->WaitForWindow(webview::kWindowClass, product);
    ASSERT_TRUE(window.ok()) << window.err->Text() << Report();
    if (c.route == Route::LinkToAnotherSite) {
        // The address goes out while the page runs; then the user closes the window.
        auto opened = urls_.WaitForFirst();
        EXPECT_TRUE(opened.ok()) << "the system's handler got no address: " << opened.err->Text() << Report();
        ASSERT_FALSE(AskToClose(window.value));
    } else {
        auto box = child_->WaitForWindow(kBoxClass, product);
        ASSERT_TRUE(box.ok()) << box.err->Text() << Report();
        ASSERT_FALSE(PressButton(box.value, c.route == Route::PromptYes ? IDYES : IDNO));
    }
    auto code = child_->WaitForExit();
    ASSERT_TRUE(code.ok()) << code.err->Text() << Report();
    EXPECT_EQ(code.value, 0u) << Report();

    auto opened = urls_.WaitForFirst();
    EXPECT_TRUE(opened.ok()) << "the system's handler got no address: " << opened.err->Text() << Report();
    EXPECT_EQ(urls_.Lines(), std::vector<std::string>{c.opens()}) << Report();
    EXPECT_EQ(PlantedRuns(cwd_), "") << "the rundll32.exe in the current folder ran" << Report();
    EXPECT_EQ(PlantedRuns(onPath_), "") << "the rundll32.exe on PATH ran" << Report();
}

INSTANTIATE_TEST_SUITE_P(Routes, UrlHandler,
                         ::testing::Values(RouteCase{"PromptYes", Route::PromptYes, shell::DownloadAddress},
                                           RouteCase{"PromptNo", Route::PromptNo, shell::ProductAddress},
                                           RouteCase{"LinkToAnotherSite", Route::LinkToAnotherSite, OtherSite}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
