// The built loomstead.exe with no WebView2Loader.dll beside it, under Wine: the
// loader it carries is written to the profile's Loader folder, checked and
// loaded from there by the system, found again on the next start, put back
// over a planted file that never runs, and mapped from memory only when that
// folder cannot be written.
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/product/product.h"
#include "tests/e2e/harness.h"

#include <psapi.h>
#include "webview/webview.h"
#include "webviewloader/messages.h"

namespace e2e {
namespace {

const std::wstring kShell = FromBuildPath(LOOMSTEAD_E2E_EXE);
const std::wstring kTraceLibrary = FromBuildPath(LOOMSTEAD_E2E_TRACE_LIBRARY);
const std::wstring kReadOnlyBase = FromBuildPath(LOOMSTEAD_E2E_READONLY_BASE);
const std::wstring kWorkRoot = FromBuildPath(LOOMSTEAD_E2E_WORK);
#ifdef LOOMSTEAD_CARRIED_LOADER_FILE
// The carried loader as the build had it, read in SetUp as the yardstick for what the shell
// writes. Without the macro the path is left empty, and SetUp takes that as the sign to skip each
// test of the fixture.
const std::wstring kCarriedFile = FromBuildPath(LOOMSTEAD_CARRIED_LOADER_FILE);
#else
const std::wstring kCarriedFile;
#endif

// Relative to whatever LOCALAPPDATA holds; UseBase joins the two. The first test spells the same
// folder out again in its own literal, so a change of version or folder has to be made in both
// places.
constexpr wchar_t kLoaderInProfile[] = L"Tamberlyn\\Loomstead\\Loader\\1.0.992.28\\WebView2Loader.dll";
constexpr char kMissingRuntimeLog[] = "Result: 80070002";  // the carried loader's entry answered

// The file names of every module loaded in another process.
std::vector<std::wstring> ModulesOf(DWORD pid) {
    std::vector<std::wstring> names;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process == nullptr) return names;
    std::vector<HMODULE> modules(512);
    DWORD needed = 0;
    if (EnumProcessModules(process, modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed)) {
        // needed is the size in bytes of the whole list, even when it exceeds the array, so the
        // count is capped at what was really filled in. With 8-byte handles, 80 bytes mean 10
        // modules, and 4800 bytes would mean 600 but only 512 are kept.
        modules.resize(std::min<std::size_t>(modules.size(), needed / sizeof(HMODULE)));
        for (HMODULE module : modules) {
            wchar_t name[MAX_PATH];
            const DWORD n = GetModuleFileNameExW(process, module, name, MAX_PATH);
            if (n != 0) names.emplace_back(name, n);
        }
    }
    CloseHandle(process);
    return names;
}

// Compares full paths, ignoring case as Windows does, so a library of the same file name loaded
// from another folder does not count.
bool Names(const std::vector<std::wstring>& modules, const std::wstring& path) {
    return std::any_of(modules.begin(), modules.end(), [&](const std::wstring& m) {
        return CompareStringOrdinal(m.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL;
    });
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The file's identity and last write, to tell a rewrite from a reuse.
struct Stamp {
    DWORD indexHigh = 0, indexLow = 0;
    FILETIME written{};
};

// Empty when the file is missing or cannot be opened. The handle shares reading only, so a file
// that someone still holds open for writing gives no stamp either.
std::optional<Stamp> StampOf(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    return Stamp{info.nFileIndexHigh, info.nFileIndexLow, info.ftLastWriteTime};
}

// What one run left: its standard error and the modules it had while its
// prompt was up.
struct RunRecord {
    std::string err;
    std::vector<std::wstring> modules;
};

class CarriedLoaderRun : public ::testing::Test {
protected:
    // Prepares a launch with no besideFiles, so nothing but the program itself is copied into the
    // app folder. A failed ASSERT or a skip in here keeps the test body from running, so the
    // bodies may rely on carried_, work_ and loaderFile_.
    void SetUp() override {
        if (kCarriedFile.empty()) GTEST_SKIP() << "this build carries no WebView2Loader.dll";
        auto carried = ReadBytes(kCarriedFile);
        ASSERT_TRUE(carried.ok()) << carried.err->Text();
        carried_ = carried.value;
        auto folder = TempFolder::Create(kWorkRoot, L"carried");
        ASSERT_TRUE(folder.ok()) << folder.err->Text();
        work_ = std::move(folder.value);
        spec_.program = kShell;
        spec_.folder = *work_ / L"app";
        spec_.currentFolder = *work_ / L"cwd";
        // Child::Launch makes the program's folder but not the current folder, so this one has to
        // exist beforehand. The helper returns an error or nothing, hence ASSERT_FALSE for
        // success.
        ASSERT_FALSE(MakeFolders(spec_.currentFolder));
        UseBase(*work_ / L"appdata");
        trace_ = *work_ / L"trace.txt";
        spec_.environment.Set(L"LOOMSTEAD_TRACE_FILE", trace_);
    }

    // Keeps the child's LOCALAPPDATA and the path the tests look at in step. Call it before Run; a
    // second call replaces the first value, which is how the read-only test leaves the base set up
    // by SetUp.
    void UseBase(const std::wstring& base) {
        spec_.environment.Set(L"LOCALAPPDATA", base);
        loaderFile_ = JoinPath(base, kLoaderInProfile);
    }

    // Starts the shell, waits for its window and the missing-runtime prompt,
    // reads its module list, answers No and expects a clean end.
    RunRecord Run() {
        RunRecord record;
        // Opened before the launch, because the recorder only reports what is added to the record
        // file after this point.
        auto recorder = UrlRecorder::Open();
        EXPECT_TRUE(recorder.ok());
        auto child = Child::Launch(spec_);
        EXPECT_TRUE(child.ok()) << child.err->Text();
        if (!child.ok()) return record;
        auto report = [&] { return "\nstandard error of the shell:\n" + child.value->StandardError(); };
        auto window = child.value->WaitForWindow(webview::kWindowClass, Widen(shell::ProductName));
        EXPECT_TRUE(window.ok()) << window.err->Text() << report();
        auto box = child.value->WaitForWindow(L"#32770", Widen(shell::ProductName));
        EXPECT_TRUE(box.ok()) << box.err->Text() << report();
        // Without the prompt there is nothing to answer, so the run ends here and the destructor
        // of child kills the process. A missing main window is only reported, and the run goes on.
        if (!box.ok()) return record;
        // Has to come before the button is pressed: once the process has ended there is no module
        // list to read.
        record.modules = ModulesOf(child.value->ProcessId());
        EXPECT_FALSE(PressButton(box.value, IDNO));
        auto code = child.value->WaitForExit();
        EXPECT_TRUE(code.ok() && code.value == 0) << report();
        if (recorder.ok()) {
            EXPECT_TRUE(recorder.value.WaitForFirst().ok()) << report();
        }
        // Read after WaitForExit, which gives the reader thread time to empty the pipe, so the
        // last lines are included.
        record.err = child.value->StandardError();
        EXPECT_EQ(Count(record.err, kMissingRuntimeLog), 1u) << report();
        return record;
    }

    // Built from the product's own format string, so the tests follow a change of its wording. It
    // names the current loaderFile_, so a line about some other path is not counted.
    std::string WrittenLine() const {
        return webviewloader::Format(webviewloader::kFmtCarriedFileWritten, Narrow(loaderFile_).c_str());
    }

    std::unique_ptr<TempFolder> work_;
    LaunchSpec spec_;
    std::string carried_;
    std::wstring loaderFile_;
    std::wstring trace_;
};

TEST_F(CarriedLoaderRun, FirstStartWritesTheFileAndTheSystemLoadsItFromThere) {
    ASSERT_FALSE(IsFile(loaderFile_));
    const RunRecord run = Run();
    EXPECT_TRUE(Names(run.modules, loaderFile_)) << Narrow(loaderFile_) << "\n" << run.err;
    auto bytes = ReadBytes(loaderFile_);
    ASSERT_TRUE(bytes.ok()) << bytes.err->Text();
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole binaries.
    EXPECT_TRUE(bytes.value == carried_);
    EXPECT_EQ(Count(run.err, WrittenLine()), 1u) << run.err;
    // The library must be the folder's single entry, so a temporary file left behind by the
    // writing fails the test.
    EXPECT_EQ(FolderEntries(*work_ / L"appdata\\Tamberlyn\\Loomstead\\Loader\\1.0.992.28"),
              std::vector<std::wstring>{L"WebView2Loader.dll"});
}

TEST_F(CarriedLoaderRun, SecondStartReusesTheFileWithoutRewritingIt) {
    const RunRecord first = Run();
    const auto before = StampOf(loaderFile_);
    ASSERT_TRUE(before) << first.err;
    // Both runs share one base folder, so this one finds the file the first left. Stamps taken
    // around it show a replaced file by its index and a file rewritten in place by its write time.
    const RunRecord second = Run();
    const auto after = StampOf(loaderFile_);
    ASSERT_TRUE(after);
    EXPECT_TRUE(Names(second.modules, loaderFile_)) << second.err;
    EXPECT_EQ(Count(second.err, WrittenLine()), 0u) << second.err;
    EXPECT_EQ(after->indexHigh, before->indexHigh);
    EXPECT_EQ(after->indexLow, before->indexLow);
    EXPECT_EQ(CompareFileTime(&after->written, &before->written), 0);
}

TEST_F(CarriedLoaderRun, APlantedFileIsReplacedAndNeverLoaded) {
    auto planted = ReadBytes(kTraceLibrary);
    ASSERT_TRUE(planted.ok()) << planted.err->Text();
    // The shell has not run yet, so its Loader folder must be made here before a file can be
    // planted in it.
    ASSERT_FALSE(MakeFolders(loaderFile_.substr(0, loaderFile_.rfind(L'\\'))));
    ASSERT_FALSE(WriteBytes(loaderFile_, planted.value));

    const RunRecord run = Run();
    EXPECT_FALSE(IsFile(trace_)) << "the planted library ran\n" << run.err;
    // The path alone cannot tell the planted library from the carried one, since both use the same
    // name; the trace file above and the byte comparison below settle which one it was.
    EXPECT_TRUE(Names(run.modules, loaderFile_)) << run.err;
    auto bytes = ReadBytes(loaderFile_);
    ASSERT_TRUE(bytes.ok());
    EXPECT_TRUE(bytes.value == carried_);
    EXPECT_EQ(Count(run.err, WrittenLine()), 1u) << run.err;
}

// LOCALAPPDATA whose Loader folder the CTest fixture made immutable (root
// writes through plain permissions).
TEST_F(CarriedLoaderRun, AReadOnlyLoaderFolderFallsBackToTheMappingWhichStillReachesTheEntry) {
    UseBase(kReadOnlyBase);
    const std::wstring folder = loaderFile_.substr(0, loaderFile_.rfind(L'\\'));
    if (!IsFolder(folder)) GTEST_SKIP() << "no read-only fixture folder (run through CTest)";
    // WriteBytes returns nothing on success, so this branch is the one where the probe could be
    // written: the folder is writable after all, and the probe is removed before skipping.
    if (!WriteBytes(JoinPath(folder, L"probe.tmp"), "x")) {
        DeleteFileW(JoinPath(folder, L"probe.tmp").c_str());
        GTEST_SKIP() << "the fixture could not make the folder read-only here";
    }
    const RunRecord run = Run();
    EXPECT_FALSE(Names(run.modules, loaderFile_)) << run.err;
    EXPECT_EQ(Count(run.err, WrittenLine()), 0u) << run.err;
    const std::string unusable(webviewloader::kFmtCarriedFileUnusable);
    // The text from the first " (" on is cut off, so the count looks for the fixed start of the
    // message and not for its format placeholders.
    EXPECT_EQ(Count(run.err, unusable.substr(0, unusable.find(" ("))), 1u) << run.err;
    EXPECT_TRUE(FolderEntries(folder).empty());
}

}  // namespace
}  // namespace e2e
