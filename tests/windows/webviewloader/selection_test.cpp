#include "webviewloader/selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "internal/w32/errortext.h"
#include "tests/windows/webviewloader/testfiles.h"
#include "webviewloader/carriedimage.h"
#include "webviewloader/messages.h"
#include "webviewloader/module.h"

using loadertest::As;
using webviewloader::MemoryModule;
using webviewloader::Selection;

namespace {

const wchar_t kUserData[] = L"C:\\loomstead-test-profile";
constexpr std::uintptr_t kHandler = 0x4a4a4a4a4a4a;
constexpr std::uintptr_t kOptions = 0x0b0b0b0b;

// A map function that remembers how often it ran before handing on.
struct MapProbe {
    int runs = 0;
    Selection::MapFunction Function() {
        // The lambda holds a pointer to this probe, so the probe must outlive the selection and
        // stay where it is. The count goes up before the load, so a failed mapping counts too.
        return [this](std::span<const std::uint8_t> image) {
            ++runs;
            return MemoryModule::Load(image);
        };
    }
};

// The four arguments all differ, so swapped or dropped ones show up in ExpectTestArguments.
errors::Result<std::uintptr_t> CallWithTestArguments(Selection& selection) {
    return selection.CreateCoreWebView2EnvironmentWithOptions(0, reinterpret_cast<std::uintptr_t>(kUserData), kOptions,
                                                              kHandler);
}

void ExpectTestArguments(const std::uintptr_t* recorded) {
    EXPECT_EQ(recorded[0], 0u);
    // Compares addresses, not text: the string pointer itself must arrive, not a copy of the
    // string.
    EXPECT_EQ(recorded[1], reinterpret_cast<std::uintptr_t>(kUserData));
    EXPECT_EQ(recorded[2], kOptions);
    EXPECT_EQ(recorded[3], kHandler);
}

// The stand-in loader library as the carried image.
class StandInCarried : public ::testing::Test {
protected:
    // ReadBytes gives an empty vector for a missing DLL. Failing here keeps the test body from
    // running without an image.
    void SetUp() override { ASSERT_FALSE(image_.empty()); }
    std::vector<std::uint8_t> image_ = loadertest::TestDll(L"loaderdll_entry.dll");
    MapProbe probe_;
};

TEST_F(StandInCarried, ASystemCopyWithTheEntryIsUsedAndNothingIsMapped) {
    Selection selection(L"loaderdll_entry", image_, probe_.Function());
    // Loading a library that is already loaded gives the same handle and the same data, so the
    // result set through this handle is the one the selection's call returns.
    HMODULE onDisk = LoadLibraryW(L"loaderdll_entry.dll");
    As<void (*)(HRESULT)>(reinterpret_cast<std::uintptr_t>(GetProcAddress(onDisk, "SetEntryResult")))(S_FALSE);

    auto r = CallWithTestArguments(selection);
    ASSERT_FALSE(r.err) << r.err->message;
    EXPECT_EQ(r.value, static_cast<std::uintptr_t>(S_FALSE));
    EXPECT_EQ(selection.SystemCopy(), onDisk);
    EXPECT_EQ(selection.SystemEntry(),
              reinterpret_cast<std::uintptr_t>(GetProcAddress(onDisk, "CreateCoreWebView2EnvironmentWithOptions")));
    ExpectTestArguments(
        As<const std::uintptr_t* (*)()>(reinterpret_cast<std::uintptr_t>(GetProcAddress(onDisk, "LastArguments")))());
    EXPECT_EQ(probe_.runs, 0);
    EXPECT_EQ(selection.CarriedCopy(), nullptr);
}

TEST_F(StandInCarried, ASystemCopyWithoutTheEntryStaysLoadedAndTheCarriedCopyServes) {
    Selection selection(L"loaderdll_noentry", image_, probe_.Function());
    auto r = CallWithTestArguments(selection);
    ASSERT_FALSE(r.err) << r.err->message;
    EXPECT_EQ(r.value, 0u);
    EXPECT_NE(selection.SystemCopy(), nullptr);
    // GetModuleHandleW finds only modules that are loaded and adds no reference, so a match shows
    // that the library without the entry was kept.
    EXPECT_EQ(selection.SystemCopy(), GetModuleHandleW(L"loaderdll_noentry.dll"));
    EXPECT_EQ(selection.SystemEntry(), 0u);
    ASSERT_NE(selection.CarriedCopy(), nullptr);
    EXPECT_EQ(probe_.runs, 1);
    const MemoryModule& carried = *selection.CarriedCopy();
    ExpectTestArguments(As<const std::uintptr_t* (*)()>(carried.Proc("LastArguments"))());
}

TEST_F(StandInCarried, TwoCallsWithoutASystemCopyMapOnceAndUseOneEntry) {
    Selection selection(L"loaderdll_nowhere", image_, probe_.Function());
    ASSERT_FALSE(CallWithTestArguments(selection).err);
    const std::uintptr_t firstEntry = selection.CarriedEntry();
    const MemoryModule* firstCopy = selection.CarriedCopy();
    ASSERT_FALSE(CallWithTestArguments(selection).err);
    EXPECT_EQ(probe_.runs, 1);
    EXPECT_EQ(selection.CarriedCopy(), firstCopy);
    EXPECT_EQ(selection.CarriedEntry(), firstEntry);
    EXPECT_EQ(firstEntry, firstCopy->Proc("CreateCoreWebView2EnvironmentWithOptions"));
    // The count of 2 comes from one copy's own data. Had the second call mapped the image again,
    // this copy would have seen only one call.
    EXPECT_EQ(As<int (*)()>(firstCopy->Proc("EntryCalls"))(), 2);
}

TEST_F(StandInCarried, AFailureResultIsPassedBackUnchangedWithoutError) {
    Selection selection(L"loaderdll_nowhere", image_, probe_.Function());
    // This first call is what maps the image; before it there is no carried copy on which to set a
    // result.
    ASSERT_FALSE(CallWithTestArguments(selection).err);
    As<void (*)(HRESULT)>(selection.CarriedCopy()->Proc("SetEntryResult"))(static_cast<HRESULT>(0x80070002));
    auto r = CallWithTestArguments(selection);
    ASSERT_FALSE(r.err) << r.err->message;
    // As an HRESULT this value is negative. The expected value has its upper half zero, so the
    // result must be widened without its sign: 0x80070002, not 0xffffffff80070002.
    EXPECT_EQ(r.value, 0x80070002u);
}

TEST_F(StandInCarried, ASystemCopyThatAppearsLaterIsPreferred) {
    const std::wstring late = loadertest::ProgramFolder() + L"loaderdll_late.dll";
    // A copy left by an interrupted run would be found by the first call, and nothing would be
    // mapped. When there is none, the call fails and that is fine.
    DeleteFileW(late.c_str());
    Selection selection(L"loaderdll_late", image_, probe_.Function());
    ASSERT_FALSE(CallWithTestArguments(selection).err);
    ASSERT_NE(selection.CarriedCopy(), nullptr);
    ASSERT_TRUE(CopyFileW((loadertest::ProgramFolder() + L"loaderdll_entry.dll").c_str(), late.c_str(), FALSE));
    // The same selection must search the system again although its carried copy already works. The
    // run count of 1 below is from the first call.
    auto r = CallWithTestArguments(selection);
    const HMODULE loaded = GetModuleHandleW(L"loaderdll_late.dll");
    // These checks do not stop the test, so the library is still released and the file deleted
    // after a failure.
    EXPECT_NE(loaded, nullptr);
    EXPECT_EQ(selection.SystemCopy(), loaded);
    EXPECT_NE(selection.SystemEntry(), 0u);
    EXPECT_EQ(probe_.runs, 1);
    EXPECT_FALSE(r.err);
    // The selection keeps its handle for the process; let go of it here so the
    // file can be removed.
    if (loaded != nullptr) FreeLibrary(loaded);
    DeleteFileW(late.c_str());
}

TEST(Selection, AFailedMappingIsTriedOnceAndReportedToEveryCall) {
    MapProbe probe;
    // Four bytes with the right signature: the parser gets as far as the size of the DOS header,
    // 64 bytes, and stops there.
    const std::vector<std::uint8_t> garbage = {'M', 'Z', 0, 0};
    Selection selection(L"loaderdll_nowhere", garbage, probe.Function());
    // The full message joins the disk error with the image error, while the cause holds the image
    // error alone.
    const std::string expected = webviewloader::Composite(
        w32::ErrorText(ERROR_MOD_NOT_FOUND), "pe: image cut short in the DOS header (needs 64 bytes, has 4)");
    for (int call = 0; call < 2; ++call) {
        auto r = CallWithTestArguments(selection);
        ASSERT_TRUE(r.err) << "call " << call;
        EXPECT_EQ(r.value, 0u);
        EXPECT_EQ(r.err->message, expected);
        ASSERT_NE(r.err->Cause(), nullptr);
        EXPECT_EQ(r.err->Cause()->message, "pe: image cut short in the DOS header (needs 64 bytes, has 4)");
    }
    EXPECT_EQ(probe.runs, 1);
    EXPECT_EQ(selection.CarriedCopy(), nullptr);
}

TEST(Selection, TheSystemSearchErrorNamesTheMissingEntry) {
    const std::vector<std::uint8_t> none;
    Selection selection(L"loaderdll_noentry", none);
    auto r = CallWithTestArguments(selection);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->message,
              webviewloader::Composite(webviewloader::EntryMissing(w32::ErrorText(ERROR_PROC_NOT_FOUND)),
                                       webviewloader::kNoCarriedImage));
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the system's own error text after it open.
    EXPECT_EQ(r.err->message.rfind("Unable to load WebView2Loader.dll from disk: Failed to find "
                                   "CreateCoreWebView2EnvironmentWithOptions procedure in WebView2Loader: ",
                                   0),
              0u);
}

TEST(Selection, NeverLoadsALibraryFromTheCurrentFolder) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its result with a backslash, so none is added. The process id keeps
    // parallel runs apart.
    const std::wstring folder = std::wstring(temp) + L"loomstead-planted-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring planted = folder + L"\\loaderdll_planted.dll";
    ASSERT_TRUE(CopyFileW((loadertest::ProgramFolder() + L"loaderdll_entry.dll").c_str(), planted.c_str(), FALSE));
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));

    const std::vector<std::uint8_t> none;
    Selection selection(L"loaderdll_planted", none);
    auto r = CallWithTestArguments(selection);
    // Must be read before the plain load below, which puts the same module into the process.
    const HMODULE loadedAfterSelection = GetModuleHandleW(L"loaderdll_planted.dll");
    // The plain search would have taken it: the planted file is really there.
    HMODULE plain = LoadLibraryW(L"loaderdll_planted");
    // Restored before the checks, and needed for the cleanup: a folder cannot be removed while it
    // is the process's current one.
    SetCurrentDirectoryW(previous);

    EXPECT_TRUE(r.err);
    EXPECT_EQ(selection.SystemCopy(), nullptr);
    EXPECT_EQ(loadedAfterSelection, nullptr);
    EXPECT_NE(plain, nullptr);
    if (plain != nullptr) FreeLibrary(plain);
    DeleteFileW(planted.c_str());
    RemoveDirectoryW(folder.c_str());
}

TEST(ProcessLoader, WithoutASystemCopyTheCarriedLoaderAnswers) {
    if (webviewloader::CarriedImage().empty()) GTEST_SKIP() << webviewloader::kNoCarriedImage;
    // A loader beside the test program would be found by the system search and answer in place of
    // the carried one.
    ASSERT_EQ(GetFileAttributesW((loadertest::ProgramFolder() + L"WebView2Loader.dll").c_str()),
              INVALID_FILE_ATTRIBUTES);
    loadertest::CountingHandler handler;
    for (int call = 0; call < 2; ++call) {
        auto r = webviewloader::CreateCoreWebView2EnvironmentWithOptions(0, reinterpret_cast<std::uintptr_t>(kUserData),
                                                                         0, reinterpret_cast<std::uintptr_t>(&handler));
        ASSERT_FALSE(r.err) << r.err->message;
        // A failing HRESULT from the loader is still an answer: the error stays empty, the code
        // comes back as the value, and the handler is not invoked.
        EXPECT_EQ(r.value, 0x80070002u) << "call " << call;
    }
    EXPECT_EQ(handler.invokes, 0);
    // The system loaded it from the profile folder the launch sequence uses.
    wchar_t base[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", base, MAX_PATH);
    // Zero means the variable is not set, and MAX_PATH or more that the buffer was too small. Only
    // between these does base hold n characters.
    ASSERT_TRUE(n != 0 && n < MAX_PATH);
    const std::wstring expected =
        std::wstring(base, n) + L"\\Tamberlyn\\Loomstead\\Loader\\1.0.992.28\\WebView2Loader.dll";
    const auto modules = loadertest::ModuleList();
    EXPECT_NE(std::find_if(modules.begin(), modules.end(),
                           [&](const std::wstring& m) {
                               // Windows paths ignore case, and the module list may spell the
                               // folder differently; TRUE asks for that, and -1 marks
                               // null-terminated strings.
                               return CompareStringOrdinal(m.c_str(), -1, expected.c_str(), -1, TRUE) == CSTR_EQUAL;
                           }),
              modules.end());
    EXPECT_EQ(loadertest::ReadBytes(expected).size(), webviewloader::kCarriedImageSize);
}

TEST(ProcessLoader, WithoutACarriedImageEveryCallReportsIt) {
    // The reverse of the skip in the test above, so a given build runs one of the two.
    if (!webviewloader::CarriedImage().empty()) GTEST_SKIP() << "this build carries the loader image";
    for (int call = 0; call < 2; ++call) {
        auto r = webviewloader::CreateCoreWebView2EnvironmentWithOptions(0, reinterpret_cast<std::uintptr_t>(kUserData),
                                                                         0, kHandler);
        ASSERT_TRUE(r.err);
        EXPECT_EQ(r.value, 0u);
        EXPECT_EQ(r.err->message,
                  webviewloader::Composite(w32::ErrorText(ERROR_MOD_NOT_FOUND), webviewloader::kNoCarriedImage));
        ASSERT_NE(r.err->Cause(), nullptr);
        EXPECT_EQ(r.err->Cause()->message, webviewloader::kNoCarriedImage);
    }
}

TEST(CarriedImage, IsMicrosoftsFileUnchanged) {
    const auto image = webviewloader::CarriedImage();
    if (image.empty()) GTEST_SKIP() << webviewloader::kNoCarriedImage;
    EXPECT_EQ(image.size(), webviewloader::kCarriedImageSize);
#ifdef LOOMSTEAD_CARRIED_LOADER_FILE
    std::wstring path = L"Z:";
    // Turns the build's Unix path into Wine's form: /a/b.dll becomes Z:\a\b.dll.
    for (const char* c = LOOMSTEAD_CARRIED_LOADER_FILE; *c; ++c) path += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    const auto file = loadertest::ReadBytes(path);
    // Must stop the test on a mismatch, because std::equal below reads as many bytes from the
    // image as the file has.
    ASSERT_EQ(file.size(), image.size());
    EXPECT_TRUE(std::equal(file.begin(), file.end(), image.begin()));
#endif
}

}  // namespace
