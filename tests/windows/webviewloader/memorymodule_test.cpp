/*
 * Loads test DLLs from byte vectors through MemoryModule and calls their exports to see whether
 * mapping, relocation, imports, thread-local data, exception handling and page protection took
 * effect. A fixture blocks the full image's preferred base before mapping it, so its tests run on
 * a relocated copy. Further tests map images side by side or at a fixed base, and feed in bytes
 * damaged at offsets found through the image's own headers, comparing the exact error text. The
 * last one calls the carried loader both from memory and from disk and expects the same answer.
 */
#include "webviewloader/memorymodule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "internal/w32/errortext.h"
#include "tests/windows/webviewloader/testfiles.h"
#include "webviewloader/carriedimage.h"
#include "webviewloader/imagelayout.h"
#include "webviewloader/messages.h"

using loadertest::As;
using webviewloader::MemoryModule;

namespace {

// These must equal the preferred bases stored in the test DLLs, since the tests block these
// addresses or expect an image to land on them.
constexpr std::uintptr_t kFullBase = 0x50000000;
constexpr std::uintptr_t kFixedBase = 0x58000000;

// Returns the marker "(loaded)" on success, so a load that unexpectedly works shows up as a
// readable mismatch. The module, if any, is released on return.
std::string LoadError(const std::vector<std::uint8_t>& bytes) {
    auto r = MemoryModule::Load(bytes);
    return r.err ? r.err->message : std::string("(loaded)");
}

// The full test image, mapped away from its preferred base.
class RelocatedFullImage : public ::testing::Test {
protected:
    void SetUp() override {
        bytes_ = loadertest::TestDll(L"loaderdll_full.dll");
        ASSERT_FALSE(bytes_.empty());
        // The address is claimed while the fixture is constructed, before this function maps the
        // image. If the claim failed, the tests could not count on relocation.
        ASSERT_TRUE(occupied_.Taken());
        auto r = MemoryModule::Load(bytes_);
        ASSERT_FALSE(r.err) << r.err->message;
        module_ = std::move(r.value);
    }

    template <class F>
    F Export(const char* name) {
        const std::uintptr_t address = module_->Proc(name);
        // An ASSERT cannot be used in a function that returns a value, so a missing export is
        // recorded here as a failure without ending the test.
        EXPECT_NE(address, 0u) << name;
        return As<F>(address);
    }

    std::vector<std::uint8_t> bytes_;
    loadertest::Occupied occupied_{kFullBase};
    std::unique_ptr<MemoryModule> module_;
};

TEST_F(RelocatedFullImage, MovesAndFixesItsAbsoluteAddresses) {
    EXPECT_NE(module_->Base(), kFullBase);
    // The returned strings are reached through addresses stored in the image. Left unrelocated,
    // they would point into the blocked range at the old base.
    EXPECT_STREQ(Export<const char* (*)(int)>("RelocatedName")(0), "zero");
    EXPECT_STREQ(Export<const char* (*)(int)>("RelocatedName")(2), "two");
    // The mapped headers carry the base the image really has.
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module_->Base());
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(module_->Base() + dos->e_lfanew);
    EXPECT_EQ(nt->OptionalHeader.ImageBase, module_->Base());
}

TEST_F(RelocatedFullImage, RunsTlsCallbackThenEntryPointOnceForProcessAttach) {
    EXPECT_EQ(Export<int (*)()>("TlsCallbackAttaches")(), 1);
    EXPECT_EQ(Export<int (*)()>("AttachCount")(), 1);
    // One letter is added per start-up step: t for the TLS callback, then m for the entry point. A
    // step run twice or in the wrong order changes the string.
    EXPECT_STREQ(Export<const char* (*)()>("AttachOrder")(), "tm");
    // The entry point must be handed the real base as its instance, because code in the image uses
    // it to find its own resources.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Export<HINSTANCE (*)()>("AttachInstance")()), module_->Base());
}

TEST_F(RelocatedFullImage, BindsImportsByNameAndByOrdinal) {
    // HelperNamed(4) = 5 (by name), HelperOrdinal(4) = 12 (ordinal 5).
    EXPECT_EQ(Export<int (*)(int)>("UseHelpers")(4), 512);
    EXPECT_NE(GetModuleHandleW(L"loaderdll_helper.dll"), nullptr);
}

TEST_F(RelocatedFullImage, FollowsForwardedExports) {
    const auto expected =
        reinterpret_cast<std::uintptr_t>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount"));
    // Compared with what the system itself returns, because kernel32 may forward the name once
    // more, to an address outside its own image.
    EXPECT_EQ(module_->Proc("ForwardedTickCount"), expected);
}

TEST_F(RelocatedFullImage, FindsOnlyExportedNames) {
    EXPECT_EQ(module_->Proc("NotExported"), 0u);
    EXPECT_EQ(module_->Proc(""), 0u);
    // One letter short of the real export AttachCount, which catches a lookup that accepts a
    // prefix.
    EXPECT_EQ(module_->Proc("AttachCoun"), 0u);
}

TEST_F(RelocatedFullImage, GivesTheLoadingThreadItsStaticTlsData) {
    // The callback saw the value already, so the thread's data has to be set up before any TLS
    // callback runs.
    EXPECT_EQ(Export<int (*)()>("TlsValueSeenByCallback")(), 0x5eed);
    EXPECT_EQ(Export<int (*)()>("ReadTlsValue")(), 0x5eed);
    Export<void (*)(int)>("WriteTlsValue")(41);
    EXPECT_EQ(Export<int (*)()>("ReadTlsValue")(), 41);
    // The template itself is untouched: it seeds the next mapping.
    auto again = MemoryModule::Load(bytes_);
    ASSERT_FALSE(again.err) << again.err->message;
    // The new mapping starts from the initial value, not from the 41 written above, and the first
    // copy keeps its own: each mapping has separate data for this thread.
    EXPECT_EQ(As<int (*)()>(again.value->Proc("ReadTlsValue"))(), 0x5eed);
    EXPECT_EQ(Export<int (*)()>("ReadTlsValue")(), 41);
}

TEST_F(RelocatedFullImage, CatchesItsOwnCppExceptions) {
    // On 64-bit Windows the unwinder finds handlers through function tables looked up by address.
    // The system's loader did not load this mapping, so its table has to be made known before a
    // throw inside it can be caught.
    EXPECT_EQ(Export<int (*)(int)>("ThrowAndCatch")(5), 6);
    EXPECT_EQ(Export<int (*)(int)>("ThrowAndCatch")(-1), -1);
}

// Throws from the test's own code, so the exception has to pass through the image's frame on its
// way back to the test.
int ThrowFromCallback(int) { throw std::runtime_error("from the test"); }

TEST_F(RelocatedFullImage, LetsExceptionsUnwindThroughItsFrames) {
    const auto callThrough = Export<int (*)(int (*)(int), int)>("CallThrough");
    // The callback gives 20 * 2 = 40 and the image's function adds 1 after it returns, which
    // proves that the call really went through its frame.
    EXPECT_EQ(callThrough([](int v) { return v * 2; }, 20), 41);
    EXPECT_THROW(callThrough(ThrowFromCallback, 1), std::runtime_error);
    // The system unwinder knows the image's functions.
    DWORD64 imageBase = 0;
    // The lookup gives null for an address it has no table for, and on success also reports the
    // base that the table belongs to.
    EXPECT_NE(RtlLookupFunctionEntry(module_->Proc("CallThrough"), &imageBase, nullptr), nullptr);
    EXPECT_EQ(imageBase, module_->Base());
}

TEST_F(RelocatedFullImage, CallsEntriesWithSixtyFourBitArguments) {
    const std::uint64_t args[] = {1, 2, 3, 4, 5, 0x100000000ull};
    // Each argument is weighted by its position, so swapped ones change the sum: 55 from the first
    // five plus 6 * 2^32. The last two are passed on the stack in the x64 convention, and the
    // sixth would become 0 if cut to 32 bits.
    EXPECT_EQ(module_->Call(module_->Proc("Sum6"), args), 1u + 4 + 9 + 16 + 25 + 6 * 0x100000000ull);
}

TEST_F(RelocatedFullImage, ProtectsSectionsAsTheirCharacteristicsSay) {
    auto headers = webviewloader::pe::ParseHeaders(bytes_);
    ASSERT_FALSE(headers.err);
    for (const auto& section : headers.value.Sections) {
        MEMORY_BASIC_INFORMATION info{};
        // Queries the page at the section's start. Protection applies to whole pages, and the
        // reported value is the one in force now, after relocations and imports have been written.
        ASSERT_NE(VirtualQuery(reinterpret_cast<void*>(module_->Base() + section.VirtualAddress), &info, sizeof info),
                  0u);
        const bool x = section.Characteristics & IMAGE_SCN_MEM_EXECUTE;
        const bool w = section.Characteristics & IMAGE_SCN_MEM_WRITE;
        // Code that is not writable gives PAGE_EXECUTE_READ, for example, and data with neither
        // right PAGE_READONLY. The read right is not looked at, so every section of this image is
        // expected to be readable.
        const DWORD expected =
            x ? (w ? PAGE_EXECUTE_READWRITE : PAGE_EXECUTE_READ) : (w ? PAGE_READWRITE : PAGE_READONLY);
        EXPECT_EQ(info.Protect, expected) << section.Name;
    }
}

TEST(MemoryModule, MapsTwoIndependentCopies) {
    const auto bytes = loadertest::TestDll(L"loaderdll_full.dll");
    auto first = MemoryModule::Load(bytes);
    auto second = MemoryModule::Load(bytes);
    ASSERT_FALSE(first.err) << first.err->message;
    ASSERT_FALSE(second.err) << second.err->message;
    EXPECT_NE(first.value->Base(), second.value->Base());
    // Each copy counts its own attach. If they shared their data, the counts could not both be 1.
    EXPECT_EQ(As<int (*)()>(first.value->Proc("AttachCount"))(), 1);
    EXPECT_EQ(As<int (*)()>(second.value->Proc("AttachCount"))(), 1);
    As<void (*)(int)>(first.value->Proc("WriteTlsValue"))(1);
    As<void (*)(int)>(second.value->Proc("WriteTlsValue"))(2);
    // Read only after both writes, so a shared slot would show 2 here.
    EXPECT_EQ(As<int (*)()>(first.value->Proc("ReadTlsValue"))(), 1);
    EXPECT_EQ(As<int (*)()>(second.value->Proc("ReadTlsValue"))(), 2);
}

// A free preferred base is not taken: the system picks the address and the
// image is relocated there, as address-space randomisation wants.
TEST(MemoryModule, PlacesARelocatableImageWhereTheSystemChoosesEvenWhenItsBaseIsFree) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* exported;
    };
    const auto carried = webviewloader::CarriedImage();
    std::vector<Case> cases = {{"loaderdll_full", loadertest::TestDll(L"loaderdll_full.dll"), "AttachCount"}};
    if (!carried.empty())
        cases.push_back({"carried loader", {carried.begin(), carried.end()}, webviewloader::kEntryName});
    for (const Case& c : cases) {
        auto headers = webviewloader::pe::ParseHeaders(c.bytes);
        ASSERT_FALSE(headers.err) << c.name;
        MEMORY_BASIC_INFORMATION info{};
        ASSERT_NE(VirtualQuery(reinterpret_cast<void*>(headers.value.ImageBase), &info, sizeof info), 0u) << c.name;
        // Checked before the load: if something else already sat at that base, landing elsewhere
        // would prove nothing.
        ASSERT_EQ(info.State, static_cast<DWORD>(MEM_FREE))
            << c.name << ": the preferred base must be free for this test";
        auto r = MemoryModule::Load(c.bytes);
        ASSERT_FALSE(r.err) << c.name << ": " << r.err->message;
        EXPECT_NE(r.value->Base(), headers.value.ImageBase) << c.name;
        EXPECT_NE(r.value->Proc(c.exported), 0u) << c.name;
    }
}

TEST(MemoryModule, MapsAnImageWithoutRelocationsAtItsPreferredBase) {
    auto r = MemoryModule::Load(loadertest::TestDll(L"loaderdll_fixed.dll"));
    ASSERT_FALSE(r.err) << r.err->message;
    // Without relocations the image's stored addresses hold at this one base only, so the test
    // needs that range to be free in the process.
    EXPECT_EQ(r.value->Base(), kFixedBase);
    EXPECT_STREQ(As<const char* (*)(int)>(r.value->Proc("FixedWord"))(1), "base");
}

TEST(MemoryModule, RefusesAnImageWithoutRelocationsWhoseBaseIsTaken) {
    // Claimed before the load and held until the test ends, so the only base this image can use is
    // unavailable.
    loadertest::Occupied occupied(kFixedBase);
    ASSERT_TRUE(occupied.Taken());
    EXPECT_EQ(LoadError(loadertest::TestDll(L"loaderdll_fixed.dll")),
              "image could not be mapped at preferred base 0x58000000 and cannot be relocated");
}

struct UnresolvedCase {
    const wchar_t* dll;
    std::string expected;
};

class UnresolvedImports : public ::testing::TestWithParam<UnresolvedCase> {};

TEST_P(UnresolvedImports, GiveTheirMessage) {
    const auto bytes = loadertest::TestDll(GetParam().dll);
    // A DLL that could not be read would also fail to load, but with a message about missing
    // headers; this keeps the two causes apart.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(LoadError(bytes), GetParam().expected);
}

// The first two messages are the loader's own and name the import. For the missing library the
// text comes from the system, so it is built with the same helper and does not depend on the
// system's language.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnresolvedImports,
    ::testing::Values(UnresolvedCase{L"loaderdll_missing_symbol.dll",
                                     "could not resolve symbol \"Unresolvable\" in module \"loaderdll_helper.dll\""},
                      UnresolvedCase{L"loaderdll_missing_ordinal.dll",
                                     "could not resolve ordinal 999 in module \"loaderdll_helper.dll\""},
                      UnresolvedCase{L"loaderdll_missing_library.dll", w32::ErrorText(ERROR_MOD_NOT_FOUND)}));

TEST(MemoryModule, MissingLibraryCarriesTheSystemCode) {
    auto r = MemoryModule::Load(loadertest::TestDll(L"loaderdll_missing_library.dll"));
    ASSERT_TRUE(r.err);
    // Callers can branch on the numeric code, whereas the text may vary with the system.
    EXPECT_EQ(r.err->code, std::optional<std::uint32_t>(ERROR_MOD_NOT_FOUND));
}

// Offsets of fields in a test DLL's file, found through its own headers.
struct FileLayout {
    std::size_t fileHeader;
    std::size_t relocEntry;  // first entry of the first relocation block
};

FileLayout Layout(const std::vector<std::uint8_t>& bytes) {
    auto h = webviewloader::pe::ParseHeaders(bytes);
    EXPECT_FALSE(h.err);
    FileLayout layout{};
    std::uint32_t peOffset = 0;
    // The DOS header stores the offset of the PE signature at 0x3c. The signature takes 4 bytes
    // and the file header follows directly.
    std::memcpy(&peOffset, bytes.data() + 0x3c, 4);
    layout.fileHeader = peOffset + 4;
    const auto reloc = h.value.Directory(webviewloader::pe::kDirBaseReloc);
    // A relocation block starts with 8 bytes, its page address and its size, followed by 2-byte
    // entries; 10 bytes cover the header and one entry. If the lookup fails the result is 8, which
    // callers must rule out.
    layout.relocEntry =
        webviewloader::pe::RvaToFileOffset(h.value, bytes.size(), reloc.VirtualAddress, 10).value_or(0) + 8;
    return layout;
}

TEST(MemoryModule, ChecksTheMachine) {
    auto bytes = loadertest::TestDll(L"loaderdll_helper.dll");
    const auto at = Layout(bytes).fileHeader;
    // The machine is the first field of the file header, stored low byte first: 4c 01 reads as
    // 0x014c, 32-bit x86, and 64 aa below as 0xaa64, ARM64.
    bytes[at] = 0x4c;
    bytes[at + 1] = 0x01;
    EXPECT_EQ(LoadError(bytes), "image architecture not 014c not supported by this machine");
    bytes[at] = 0x64;
    bytes[at + 1] = 0xaa;
    EXPECT_EQ(LoadError(bytes), "image architecture not aa64 not supported by this machine");
}

TEST(MemoryModule, RefusesAnEntryPointOutsideTheImage) {
    auto bytes = loadertest::TestDll(L"loaderdll_helper.dll");
    // The file header is 20 bytes long and the entry point field lies 16 bytes into the optional
    // header after it. The four bytes written below read as 0x7fffffff.
    const auto entry = Layout(bytes).fileHeader + 20 + 16;
    bytes[entry] = 0xff;
    bytes[entry + 1] = 0xff;
    bytes[entry + 2] = 0xff;
    bytes[entry + 3] = 0x7f;
    EXPECT_EQ(LoadError(bytes), "pe: entry point 0x7fffffff lies outside the image");
}

TEST(MemoryModule, RefusesUnknownRelocationTypes) {
    auto bytes = loadertest::TestDll(L"loaderdll_full.dll");
    const auto at = Layout(bytes).relocEntry;
    // Exactly 8 means that the relocation block was not found, and the change below would then
    // damage the DOS header instead.
    ASSERT_GT(at, 8u);
    // An entry keeps its type in the top 4 bits and the offset in the low 12. In the second byte,
    // 0xa4 becomes 0x74: type 10 turns into 7 and the offset stays the same.
    bytes[at + 1] = static_cast<std::uint8_t>((bytes[at + 1] & 0x0f) | 0x70);
    // With the preferred base taken, the image has to be relocated, so the altered entry is
    // certain to be read.
    loadertest::Occupied occupied(kFullBase);
    EXPECT_EQ(LoadError(bytes), "unknown relocation type 7");
}

TEST(MemoryModule, ReportsImagesCutShort) {
    const auto full = loadertest::TestDll(L"loaderdll_full.dll");
    auto headers = webviewloader::pe::ParseHeaders(full);
    ASSERT_FALSE(headers.err);
    const auto& last = headers.value.Sections.back();
    struct Cut {
        std::size_t length;
        std::string expected;
    };
    // The lengths sit just short of a complete part: 63 of the 64 bytes of the DOS header, 19 of
    // the 20 of the file header, and a single byte of the last section's data. Each must name the
    // part that is missing.
    const Cut cuts[] = {
        {0, "pe: image cut short in the DOS header (needs 64 bytes, has 0)"},
        {1, "pe: image cut short in the DOS header (needs 64 bytes, has 1)"},
        {63, "pe: image cut short in the DOS header (needs 64 bytes, has 63)"},
        {Layout(full).fileHeader + 19, "pe: image cut short in the file header (needs " +
                                           std::to_string(Layout(full).fileHeader + 20) + " bytes, has " +
                                           std::to_string(Layout(full).fileHeader + 19) + ")"},
        {last.PointerToRawData + 1,
         webviewloader::Format(webviewloader::kFmtSectionRawPastEnd, webviewloader::Quote(last.Name).c_str(),
                               webviewloader::pe::SectionFileBytes(last), last.PointerToRawData,
                               static_cast<unsigned long long>(last.PointerToRawData + 1))},
    };
    for (const Cut& cut : cuts) {
        std::vector<std::uint8_t> bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut.length));
        EXPECT_EQ(LoadError(bytes), cut.expected) << "length " << cut.length;
    }
    // Every shorter length fails cleanly.
    for (std::size_t length = 0; length < last.PointerToRawData; length += 61) {
        std::vector<std::uint8_t> bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_NE(LoadError(bytes), "(loaded)") << "length " << length;
    }
}

TEST(CarriedLoader, MappedFromMemoryAnswersAsTheSystemLoadedFileDoes) {
    const auto image = webviewloader::CarriedImage();
    if (image.empty()) GTEST_SKIP() << webviewloader::kNoCarriedImage;
    const std::vector<std::uint8_t> bytes(image.begin(), image.end());
    const wchar_t* userData = L"C:\\loomstead-test-profile";

    loadertest::CountingHandler memoryHandler;
    auto mapped = MemoryModule::Load(bytes);
    ASSERT_FALSE(mapped.err) << mapped.err->message;
    const std::uintptr_t entry = mapped.value->Proc(webviewloader::kEntryName);
    ASSERT_NE(entry, 0u);
    // Four 64-bit slots in the order of the Entry type used below, so both calls hand over the
    // same values apart from the handler.
    const std::uint64_t args[] = {0, reinterpret_cast<std::uintptr_t>(userData), 0,
                                  reinterpret_cast<std::uintptr_t>(&memoryHandler)};
    // An HRESULT has 32 bits and the upper half of the returned register carries no meaning, so it
    // is cut off before comparing.
    const auto fromMemory = static_cast<std::uint32_t>(mapped.value->Call(entry, args));

    loadertest::CountingHandler diskHandler;
    const std::wstring path = loadertest::WriteTemporary(bytes, L"WebView2Loader.dll");
    HMODULE library = LoadLibraryW(path.c_str());
    ASSERT_NE(library, nullptr);
    using Entry = HRESULT(STDMETHODCALLTYPE*)(PCWSTR, PCWSTR, void*, void*);
    const auto diskEntry =
        As<Entry>(reinterpret_cast<std::uintptr_t>(GetProcAddress(library, webviewloader::kEntryName)));
    const auto fromDisk = static_cast<std::uint32_t>(diskEntry(nullptr, userData, nullptr, &diskHandler));

    EXPECT_EQ(fromMemory, fromDisk);
    // Agreement alone would also hold if both failed for some unrelated reason; this fixes the
    // answer as file not found.
    EXPECT_EQ(fromMemory, 0x80070002u);
    EXPECT_EQ(memoryHandler.invokes, 0);
    EXPECT_EQ(diskHandler.invokes, 0);
}

}  // namespace
