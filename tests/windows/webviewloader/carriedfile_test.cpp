// The carried loader kept as a file and loaded by the system, under Wine with
// Microsoft's real file: written on first use, found again without a rewrite,
// a planted file replaced and never run, and the mapping from memory only
// where no file can be kept.
#include "webviewloader/carriedfile.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/windows/webviewloader/testfiles.h"
#include "webviewloader/carriedimage.h"
#include "webviewloader/messages.h"
#include "webviewloader/selection.h"

using webviewloader::MemoryModule;
using webviewloader::Selection;

namespace {

// The trace library sets this variable in whatever process loads it. It belongs to the whole
// process, so a test has to clear it first before its absence can prove anything.
constexpr wchar_t kTraceVariable[] = L"LOOMSTEAD_TRACE_LOADED";
// The HRESULT form of Win32 error 2, ERROR_FILE_NOT_FOUND: failure bit, facility 7, code 2.
constexpr std::uintptr_t kRuntimeMissing = 0x80070002;  // what the carried loader answers without a runtime

// With no buffer the call returns the size it would need, terminator included. A variable set to
// an empty value therefore still counts as present (1), and 0 means it is not set.
bool TraceLeft() { return GetEnvironmentVariableW(kTraceVariable, nullptr, 0) != 0; }

// Copies the image so that tests can compare with it and derive damaged versions from it. The
// result is empty when the build carries no image, which the fixture turns into a skip.
std::vector<std::uint8_t> Carried() {
    const auto image = webviewloader::CarriedImage();
    return {image.begin(), image.end()};
}

// Takes the untyped handle that Selection gives out. A failed lookup returns length 0 and so an
// empty string, which cannot match an expected path.
std::wstring ModuleFile(void* module) {
    wchar_t name[MAX_PATH];
    const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(module), name, MAX_PATH);
    return std::wstring(name, n);
}

// Compares without regard to case, since the system may report a path in other letter case than
// the test built it. Separators and short names are not normalised, so both sides must be full
// paths of the same form.
bool SamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Tells a library the system loaded from one mapped out of memory: the first is expected in the
// process's module list under its path, the second is not.
bool Listed(const std::wstring& path) {
    const auto modules = loadertest::ModuleList();
    return std::any_of(modules.begin(), modules.end(), [&](const std::wstring& m) { return SamePath(m, path); });
}

// Gives an empty list both for an empty folder and for one that cannot be opened. The order is the
// file system's own, so callers compare with an empty list or a single name.
std::vector<std::wstring> FolderEntries(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = data.cFileName;
        // The search also reports the folder itself and its parent; left in, they would keep an
        // empty folder from ever comparing as empty.
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

// A map function that counts its runs before mapping.
struct MapProbe {
    int runs = 0;
    // The returned function keeps a pointer to this probe, so the probe must outlive every
    // Selection that was given it and must not be moved meanwhile.
    Selection::MapFunction Function() {
        return [this](std::span<const std::uint8_t> image) {
            // Counted before the attempt, so a mapping that fails is still seen as a run.
            ++runs;
            return MemoryModule::Load(image);
        };
    }
};

// A fresh, empty folder: <temp>\loomstead-carried-<pid>-<n>.
std::wstring FreshRoot() {
    // The counter separates the folders of one process and the process id separates processes
    // running side by side.
    static int serial = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring root = std::wstring(temp) + L"loomstead-carried-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(++serial);
    // Creation also fails when the folder already exists, so a leftover from an earlier process
    // with the same id yields an empty string instead of a folder with old contents.
    return CreateDirectoryW(root.c_str(), nullptr) ? root : std::wstring();
}

// A fresh profile-like folder per test, with the loader's folder inside it
// not yet made.
class CarriedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp at once, and GoogleTest then leaves out the test body, so
        // the tests may rely on a non-empty image_.
        if (image_.empty()) GTEST_SKIP() << webviewloader::kNoCarriedImage;
        root_ = FreshRoot();
        ASSERT_FALSE(root_.empty());
        // Only names are built here. Neither level below root_ exists yet, so a first use has to
        // create both, and tests that plant something must create them themselves.
        folder_ = root_ + L"\\Loader\\1.0.992.28";
        path_ = folder_ + L"\\WebView2Loader.dll";
        // An earlier test in the same process may have left the variable set, which would look
        // like a planted library having run.
        SetEnvironmentVariableW(kTraceVariable, nullptr);
    }

    // Passes the entry's four arguments as plain integers: no browser folder, a profile path, no
    // options and the handler. The literal and the fixture's handler both outlive the call, so the
    // pointers stay valid.
    errors::Result<std::uintptr_t> Call(Selection& selection) {
        return selection.CreateCoreWebView2EnvironmentWithOptions(
            0, reinterpret_cast<std::uintptr_t>(L"C:\\loomstead-test-profile"), 0,
            reinterpret_cast<std::uintptr_t>(&handler_));
    }

    // The system loaded the file at path_, nothing was mapped, and the
    // carried loader's entry answered.
    void ExpectServedFromTheFile(const Selection& selection, const errors::Result<std::uintptr_t>& r) {
        // A failing ASSERT leaves only this helper; the test that called it carries on. No error
        // here means the entry was reached. What the entry itself answered is in the value, even
        // when that is a failure HRESULT.
        ASSERT_FALSE(r.err) << r.err->message;
        EXPECT_EQ(r.value, kRuntimeMissing);
        EXPECT_EQ(probe_.runs, 0);
        // The two ways of serving the carried image exclude each other: a mapped copy or a library
        // handle from the system, so one must be null while the other is set.
        EXPECT_EQ(selection.CarriedCopy(), nullptr);
        ASSERT_NE(selection.CarriedFile(), nullptr);
        // The handle's own file name and the module list are checked separately, so a handle to
        // some other WebView2Loader.dll already in the process would not pass.
        EXPECT_TRUE(SamePath(ModuleFile(selection.CarriedFile()), path_));
        EXPECT_TRUE(Listed(path_));
        EXPECT_EQ(loadertest::ReadBytes(path_), image_);
        // Exactly one name means that nothing used while writing, such as a temporary file, stays
        // behind.
        EXPECT_EQ(FolderEntries(folder_), std::vector<std::wstring>{L"WebView2Loader.dll"});
    }

    // GoogleTest builds a new fixture object for each test, so this is a fresh copy every time and
    // is filled before SetUp looks at it.
    std::vector<std::uint8_t> image_ = Carried();
    std::wstring root_, folder_, path_;
    // A Selection lives in the test body and is destroyed before the fixture's members, so the
    // probe and the handler it points to are still there when it goes.
    MapProbe probe_;
    loadertest::CountingHandler handler_;
};

TEST_F(CarriedFileTest, FirstUseMakesTheFolderWritesTheFileAndTheSystemLoadsIt) {
    // The first argument names a place without a loader, so the search on disk fails and the
    // carried image gets its turn.
    Selection selection(L"loaderdll_nowhere", image_, probe_.Function(), folder_);
    ExpectServedFromTheFile(selection, Call(selection));
    // A second call uses the same library and sets nothing up again.
    void* first = selection.CarriedFile();
    ASSERT_FALSE(Call(selection).err);
    EXPECT_EQ(selection.CarriedFile(), first);
    EXPECT_EQ(probe_.runs, 0);
    // The entry failed straight away with its return value, so the completion handler must not
    // have been called by either call.
    EXPECT_EQ(handler_.invokes, 0);
}

TEST_F(CarriedFileTest, ALaterUseFindsTheFileVerifiedAndLeavesItAlone) {
    // Calls the placing step directly, without a Selection, because only its own result tells
    // whether the file was written or merely found.
    auto first = webviewloader::PlaceCarriedFile(folder_, image_);
    ASSERT_FALSE(first.err) << first.err->message;
    EXPECT_TRUE(first.value.Written());
    EXPECT_TRUE(SamePath(first.value.Path(), path_));
    first = {};  // closes it

    // Taken between the two placements, as the state the second one has to leave unchanged.
    BY_HANDLE_FILE_INFORMATION before{};
    {
        HANDLE h = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        GetFileInformationByHandle(h, &before);
        CloseHandle(h);
    }
    auto again = webviewloader::PlaceCarriedFile(folder_, image_);
    ASSERT_FALSE(again.err) << again.err->message;
    EXPECT_FALSE(again.value.Written());

    // While it is held, others may read the file but neither write, rename nor delete it.
    HANDLE reader = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    // The writer offers every share mode itself, so its own request cannot be what makes the open
    // fail. The refusal has to come from the placed file's handle, which does not share writing.
    HANDLE writer = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    // Deleting and renaming both need delete access, which the system refuses while an open handle
    // does not share it. Without that, the file could be swapped between the comparison and the
    // load.
    EXPECT_FALSE(DeleteFileW(path_.c_str()));
    EXPECT_FALSE(MoveFileExW(path_.c_str(), (folder_ + L"\\moved.dll").c_str(), 0));

    // Loads while the placement still holds the file, so the bytes that were compared are the
    // bytes the system maps.
    auto loaded = again.value.Load();
    ASSERT_FALSE(loaded.err) << loaded.err->message;
    EXPECT_TRUE(Listed(path_));

    BY_HANDLE_FILE_INFORMATION after{};
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    GetFileInformationByHandle(h, &after);
    CloseHandle(h);
    // The file index names the file itself, not its path: a new file with identical bytes moved
    // into place would have another index. The write time covers the other case, a rewrite in
    // place.
    EXPECT_EQ(after.nFileIndexLow, before.nFileIndexLow);
    EXPECT_EQ(after.nFileIndexHigh, before.nFileIndexHigh);
    EXPECT_EQ(CompareFileTime(&after.ftLastWriteTime, &before.ftLastWriteTime), 0);
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::wstring>{L"WebView2Loader.dll"});
}

// What a planted file holds, made from the carried image and the trace DLL.
struct Plant {
    const char* name;
    // Runs inside the test, not when the suite is registered. It receives its own copy of the
    // image, so changing it leaves image_ intact as the reference for the later comparison.
    std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t> carried)> bytes;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; otherwise it
// would dump the raw bytes of the struct.
void PrintTo(const Plant& p, std::ostream* os) { *os << p.name; }

class PlantedFile : public CarriedFileTest, public ::testing::WithParamInterface<Plant> {};

TEST_P(PlantedFile, IsReplacedByTheCarriedImageAndNeverLoaded) {
    // Creates the missing parent as well; CreateDirectoryW would fail here because the Loader
    // level does not exist yet.
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, folder_.c_str(), nullptr), ERROR_SUCCESS);
    const auto planted = GetParam().bytes(image_);
    ASSERT_TRUE(loadertest::WriteFileBytes(path_, planted));

    Selection selection(L"loaderdll_nowhere", image_, probe_.Function(), folder_);
    const auto r = Call(selection);
    ExpectServedFromTheFile(selection, r);
    // The file on disk is already known to be the carried image again. This adds that the trace
    // library did not run before it was replaced.
    EXPECT_FALSE(TraceLeft());
}

// Each plant defeats a weaker check: a foreign library one that looks at the name alone, the
// changed byte one that looks at the size, the other lengths one that stops at the shorter of the
// two.
INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedFile,
    ::testing::Values(Plant{"TraceLibrary",
                            [](std::vector<std::uint8_t>) { return loadertest::TestDll(L"loaderdll_trace.dll"); }},
                      // The last byte is in the certificate table: the system would load
                      // such a file happily, so only a full comparison catches it.
                      Plant{"LastByteChanged",
                            [](std::vector<std::uint8_t> c) {
                                // An exclusive or with a nonzero value changes the byte whatever
                                // it was: 0x00 becomes 0x5a and 0x5a becomes 0x00.
                                c.back() ^= 0x5a;
                                return c;
                            }},
                      Plant{"CutShortByOne",
                            [](std::vector<std::uint8_t> c) {
                                c.pop_back();
                                return c;
                            }},
                      Plant{"OneByteLonger",
                            [](std::vector<std::uint8_t> c) {
                                // The whole carried image is a prefix of this file, so a
                                // comparison that ends after the image's length would wrongly
                                // accept it.
                                c.push_back(0);
                                return c;
                            }},
                      Plant{"Empty", [](std::vector<std::uint8_t>) { return std::vector<std::uint8_t>(); }}));

// A verified file that the system declines to load is reported, not mapped
// from memory instead: whatever made the system refuse is not worked around.
TEST(CarriedFile, ThatTheSystemRefusesToLoadIsReportedAndNotMapped) {
    const std::wstring root = FreshRoot();
    ASSERT_FALSE(root.empty());
    const std::wstring folder = root + L"\\Loader\\1.0.992.28";
    // The refusing library is itself handed over as the carried image. The file then matches byte
    // for byte and passes verification, which leaves the system's load as the step that fails.
    const auto refusing = loadertest::TestDll(L"loaderdll_refuse.dll");
    ASSERT_FALSE(refusing.empty());
    MapProbe probe;
    Selection selection(L"loaderdll_nowhere", refusing, probe.Function(), folder);
    loadertest::CountingHandler handler;
    // The second round shows that a failed first attempt changes neither the answer nor the
    // message.
    for (int call = 0; call < 2; ++call) {
        const auto r =
            selection.CreateCoreWebView2EnvironmentWithOptions(0, 0, 0, reinterpret_cast<std::uintptr_t>(&handler));
        ASSERT_TRUE(r.err) << "call " << call;
        EXPECT_EQ(r.value, 0u);
        const std::string path = webviewloader::Format("%ls\\WebView2Loader.dll", folder.c_str());
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        EXPECT_EQ(r.err->message.rfind("Unable to load WebView2Loader.dll from disk: ", 0), 0u) << r.err->message;
        // The message joins both attempts, the search on disk and the carried file, and names the
        // full path so that a user can find the file concerned.
        EXPECT_NE(r.err->message.find("-- or the carried copy from " + path + ": cannot load " + path + ": "),
                  std::string::npos)
            << r.err->message;
        ASSERT_NE(r.err->Cause(), nullptr);
    }
    EXPECT_EQ(probe.runs, 0);
    EXPECT_EQ(selection.CarriedCopy(), nullptr);
    EXPECT_EQ(selection.CarriedFile(), nullptr);
    // The refusal does not lead to the file being removed or altered.
    EXPECT_EQ(loadertest::ReadBytes(folder + L"\\WebView2Loader.dll"), refusing);
}

// The trace really shows when the planted library runs, so its absence above means something.
TEST(TraceLibrary, LeavesItsTraceWhenLoaded) {
    SetEnvironmentVariableW(kTraceVariable, nullptr);
    ASSERT_FALSE(TraceLeft());
    // Writes a file only to obtain a usable path and then deletes it, so that a file found there
    // later can only be the library's work.
    const std::wstring traceFile = loadertest::WriteTemporary({}, L"trace.txt");
    ASSERT_TRUE(DeleteFileW(traceFile.c_str()));
    // Must be set before the load, because the library leaves its trace while it is being loaded.
    SetEnvironmentVariableW(L"LOOMSTEAD_TRACE_FILE", traceFile.c_str());
    HMODULE trace = LoadLibraryW((loadertest::ProgramFolder() + L"loaderdll_trace.dll").c_str());
    ASSERT_NE(trace, nullptr);
    EXPECT_TRUE(TraceLeft());
    EXPECT_NE(GetFileAttributesW(traceFile.c_str()), INVALID_FILE_ATTRIBUTES);
    FreeLibrary(trace);
    // Both variables belong to the process and would otherwise reach the tests that run after this
    // one.
    SetEnvironmentVariableW(kTraceVariable, nullptr);
    SetEnvironmentVariableW(L"LOOMSTEAD_TRACE_FILE", nullptr);
    DeleteFileW(traceFile.c_str());
}

// Ways the Loader folder or its file cannot be used; each arranges the folder
// and returns what must keep the arrangement in place during the call.
struct Unusable {
    const char* name;
    // The handle has three meanings: null when nothing needs holding, INVALID_HANDLE_VALUE when
    // the arrangement failed, and otherwise a handle that the test closes after the call.
    std::function<HANDLE(const std::wstring& root, const std::wstring& folder, const std::wstring& path)> arrange;
    bool plantedStays;  // the trace library sits at the file's path and must survive
};

void PrintTo(const Unusable& u, std::ostream* os) { *os << u.name; }

// The share mode decides which obstacle results: 0 keeps others from even reading the file, while
// FILE_SHARE_READ lets it be read and found different but not replaced. The folder's result needs
// no check, as the write fails without the folder.
HANDLE PlantTraceAndHold(const std::wstring& folder, const std::wstring& path, DWORD share) {
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (!loadertest::WriteFileBytes(path, loadertest::TestDll(L"loaderdll_trace.dll"))) return INVALID_HANDLE_VALUE;
    return CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

class UnusableFolder : public CarriedFileTest, public ::testing::WithParamInterface<Unusable> {};

TEST_P(UnusableFolder, FallsBackToTheMappingWhichStillReachesTheEntry) {
    HANDLE held = GetParam().arrange(root_, folder_, path_);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    Selection selection(L"loaderdll_nowhere", image_, probe_.Function(), folder_);
    const auto r = Call(selection);
    // Closed only after the call, so the obstacle lasts throughout it, and before the file is read
    // back, which a handle without sharing would prevent.
    if (held != nullptr) CloseHandle(held);

    ASSERT_FALSE(r.err) << r.err->message;
    EXPECT_EQ(r.value, kRuntimeMissing);
    EXPECT_EQ(probe_.runs, 1);
    EXPECT_NE(selection.CarriedCopy(), nullptr);
    EXPECT_EQ(selection.CarriedFile(), nullptr);
    // The entry in use must come from the mapped copy and not from some library that happens to be
    // loaded.
    EXPECT_EQ(selection.CarriedEntry(), selection.CarriedCopy()->Proc(webviewloader::kEntryName));
    EXPECT_FALSE(Listed(path_));
    EXPECT_FALSE(TraceLeft());
    if (GetParam().plantedStays) {
        EXPECT_EQ(loadertest::ReadBytes(path_), loadertest::TestDll(L"loaderdll_trace.dll"));
        // No temporary file is left behind.
        EXPECT_EQ(FolderEntries(folder_), std::vector<std::wstring>{L"WebView2Loader.dll"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableFolder,
    ::testing::Values(
        Unusable{"FileWhereTheLoaderFolderGoes",
                 [](const std::wstring& root, const std::wstring&, const std::wstring&) {
                     // A plain file takes the name of the first folder level, so nothing can be
                     // created beneath it.
                     return loadertest::WriteFileBytes(root + L"\\Loader", {'n', 'o'}) ? nullptr : INVALID_HANDLE_VALUE;
                 },
                 false},
        Unusable{"FolderWhereTheFileGoes",
                 [](const std::wstring&, const std::wstring&, const std::wstring& path) {
                     // Creates a directory under the library's own file name, parents included, so
                     // the folder is usable but the file cannot be opened or replaced.
                     return SHCreateDirectoryExW(nullptr, path.c_str(), nullptr) == ERROR_SUCCESS
                                ? nullptr
                                : INVALID_HANDLE_VALUE;
                 },
                 false},
        Unusable{"PlantedFileHeldWithoutSharing",
                 [](const std::wstring&, const std::wstring& folder, const std::wstring& path) {
                     return PlantTraceAndHold(folder, path, 0);
                 },
                 true},
        Unusable{"PlantedFileHeldOpenForReading",
                 [](const std::wstring&, const std::wstring& folder, const std::wstring& path) {
                     return PlantTraceAndHold(folder, path, FILE_SHARE_READ);
                 },
                 true}));

// A Loader folder nobody may write into, prepared by the CTest fixture
// (chattr +i, since root writes through plain permissions).
TEST_F(CarriedFileTest, AReadOnlyLoaderFolderFallsBackToTheMappingWhichStillReachesTheEntry) {
    wchar_t value[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"LOOMSTEAD_READONLY_LOADER_FOLDER", value, MAX_PATH);
    // The call returns 0 for an unset variable and the needed size when the buffer is too small.
    // Below MAX_PATH, n is the length without the terminator.
    if (n == 0 || n >= MAX_PATH) GTEST_SKIP() << "LOOMSTEAD_READONLY_LOADER_FOLDER is not set (run through CTest)";
    const std::wstring folder = loadertest::FromUnixPath(std::string(value, value + n).c_str());
    const std::wstring probe = folder + L"\\probe.tmp";
    // Tries an actual write, because permissions may not bind the current user. If the write
    // succeeds, the fallback would not be exercised, so the test cleans up and skips.
    if (loadertest::WriteFileBytes(probe, {'x'})) {
        DeleteFileW(probe.c_str());
        GTEST_SKIP() << "the fixture could not make the folder read-only here";
    }
    Selection selection(L"loaderdll_nowhere", image_, probe_.Function(), folder);
    const auto r = Call(selection);
    ASSERT_FALSE(r.err) << r.err->message;
    EXPECT_EQ(r.value, kRuntimeMissing);
    EXPECT_EQ(probe_.runs, 1);
    EXPECT_NE(selection.CarriedCopy(), nullptr);
    EXPECT_EQ(selection.CarriedFile(), nullptr);
    EXPECT_TRUE(FolderEntries(folder).empty());
}

}  // namespace
