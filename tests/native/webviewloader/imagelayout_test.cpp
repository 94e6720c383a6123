/*
 * Checks the functions that turn a parsed PE file into a laid-out image and read its tables:
 * section copying, relocations, imports, exports, TLS, the exception table and page protection.
 * Builder functions return a small testimage::Image whose first section lands at 0x1000; a test
 * may damage a field of it before Laid builds the file, parses it and copies it into a zeroed
 * buffer. The function under test then works on the parsed headers and, where it needs the bytes,
 * on that buffer. The parameterized suites each start from one good image or string form and
 * compare the outcome with an exact expectation, so a change to the wording of an error has to be
 * made here too.
 */
#include "webviewloader/imagelayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/native/webviewloader/testimage.h"

namespace pe = webviewloader::pe;
using testimage::Put16;
using testimage::Put32;
using testimage::Put64;
using testimage::PutString;

namespace {

constexpr std::uint32_t kRX = testimage::kCode | testimage::kRead | testimage::kExecute;
constexpr std::uint32_t kR = testimage::kData | testimage::kRead;
constexpr std::uint32_t kRW = testimage::kData | testimage::kRead | testimage::kWrite;

// An image parsed and laid out in a buffer, as the loader sees it after copying.
struct Laid {
    // Declared first because the constructor's initializer builds it and the body then parses it.
    // It is kept so that a test can compare the image with its source bytes.
    std::vector<std::uint8_t> file;
    pe::Headers headers;
    std::vector<std::uint8_t> image;

    explicit Laid(const testimage::Image& built) : file(built.Build()) {
        auto parsed = pe::ParseHeaders(file);
        EXPECT_FALSE(parsed.err) << parsed.err->message;
        headers = parsed.value;
        // CopySections refuses a buffer shorter than SizeOfImage, so the size must come from the
        // parsed headers. The zero fill stands for memory that no raw data covers.
        image.assign(headers.SizeOfImage, 0);
        auto err = pe::CopySections(headers, file, image);
        EXPECT_FALSE(err) << err->message;
    }
    // Assembles a little-endian value from its top byte down. There is no bounds check, so rva + 8
    // must stay within the image.
    std::uint64_t U64(std::uint32_t rva) const {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | image[rva + i];
        return v;
    }
    // Reads eight bytes and drops the upper four, so it too needs eight bytes of image after rva.
    std::uint32_t U32(std::uint32_t rva) const { return static_cast<std::uint32_t>(U64(rva)); }
    std::uint16_t U16(std::uint32_t rva) const { return static_cast<std::uint16_t>(image[rva] | image[rva + 1] << 8); }
};

// Success becomes a fixed text, so one EXPECT_EQ covers both outcomes and a mismatch prints the
// actual error. The overload below does the same for results that carry a value.
std::string Message(const errors::Status& s) { return s ? s->message : std::string("(no error)"); }
template <class T>
std::string Message(const errors::Result<T>& r) {
    return r.err ? r.err->message : std::string("(no error)");
}

}  // namespace

TEST(CopySections, PlacesHeadersAndRawDataAtTheirAddressesAndLeavesTheRestZero) {
    testimage::Image built;
    built.AddSection(".text", kRX, {1, 2, 3});
    built.AddSection(".bss", kRW | 0x80, {}, 0x20);
    Laid laid(built);
    // The headers fill the first 0x400 bytes of the file and land unchanged at address 0.
    EXPECT_TRUE(std::equal(laid.image.begin(), laid.image.begin() + 0x400, laid.file.begin()));
    EXPECT_EQ(laid.image[0x1000], 1);
    EXPECT_EQ(laid.image[0x1002], 3);
    EXPECT_EQ(laid.image[0x1003], 0);  // raw padding past the virtual size is not copied
    // .bss has no raw bytes, so its page must stay zero. The count also pins the image's end at
    // 0x3000, as a longer or shorter tail would change it.
    EXPECT_EQ(std::count(laid.image.begin() + 0x2000, laid.image.end(), 0), 0x1000);
}

TEST(CopySections, RefusesABufferSmallerThanTheImage) {
    testimage::Image built;
    built.AddSection(".text", kRX, {1});
    const auto file = built.Build();
    auto parsed = pe::ParseHeaders(file);
    // One page of headers and one of .text make 0x2000 bytes, so this buffer holds 8191. The
    // message gives the size needed, not the size offered.
    std::vector<std::uint8_t> image(parsed.value.SizeOfImage - 1);
    EXPECT_EQ(Message(pe::CopySections(parsed.value, file, image)), "allocation of 8192 bytes failed");
}

TEST(CopySections, CopesWithAnImageOfNoBytes) {
    // Found by the fuzz target: nothing to copy into an empty buffer.
    auto file = testimage::Image().Build();
    // In the PE32+ optional header, offset 56 is SizeOfImage and offset 60 is SizeOfHeaders. Both
    // are cleared, so not even the headers claim a byte to copy, and the protection plan must have
    // no range for them.
    Put32(file, testimage::kOptionalHeaderOffset + 56, 0);
    Put32(file, testimage::kOptionalHeaderOffset + 60, 0);
    auto parsed = pe::ParseHeaders(file);
    ASSERT_FALSE(parsed.err) << parsed.err->message;
    std::vector<std::uint8_t> image;
    EXPECT_EQ(Message(pe::CopySections(parsed.value, file, image)), "(no error)");
    EXPECT_TRUE(pe::ProtectionPlan(parsed.value, 0x1000).empty());
}

// ---- base relocations ----

// .data at 0x1000 holds one value per relocation type; .reloc at 0x2000
// holds one block with `entries` for page 0x1000.
testimage::Image RelocatedImage(const std::vector<std::uint16_t>& entries, std::uint32_t page = 0x1000,
                                std::uint32_t blockSize = 0) {
    // A blockSize of 0 means the true size, 8 + 2 * entries, so a block that claims zero bytes
    // cannot be requested. The directory entry always gets the real length; that is how a larger
    // claimed size comes to run past the directory.
    testimage::Image built;
    std::vector<std::uint8_t> data(0x40, 0);
    Put64(data, 0x00, 0x180001000ull);  // DIR64
    Put32(data, 0x08, 0x80001010);      // HIGHLOW
    Put16(data, 0x10, 0x1234);          // HIGH
    Put16(data, 0x12, 0x5678);          // LOW
    Put16(data, 0x14, 0x0001);          // HIGHADJ: with low half -0x8000, the address 0x8000
    built.AddSection(".data", kRW, data);
    std::vector<std::uint8_t> reloc;
    Put32(reloc, 0, page);
    Put32(reloc, 4, blockSize ? blockSize : static_cast<std::uint32_t>(8 + 2 * entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) Put16(reloc, 8 + 2 * i, entries[i]);
    const std::uint32_t rva = built.AddSection(".reloc", kR | 0x02000000, reloc);
    built.directories[pe::kDirBaseReloc] = {rva, static_cast<std::uint32_t>(reloc.size())};
    return built;
}

// Each entry holds the type in its top four bits and the offset in the page in the low twelve. The
// 0x8000 is no entry but the low half that belongs to the type 4 entry before it; a reader that
// failed to consume it would see type 8. The final 0 is type 0, which pads a block and changes
// nothing.
const std::vector<std::uint16_t> kEveryType = {
    (10 << 12) | 0x000, (3 << 12) | 0x008, (1 << 12) | 0x010, (2 << 12) | 0x012, (4 << 12) | 0x014, 0x8000, 0};

TEST(ApplyRelocations, AddsTheDeltaForEveryKnownType) {
    Laid laid(RelocatedImage(kEveryType));
    EXPECT_TRUE(pe::IsRelocatable(laid.headers));
    ASSERT_EQ(Message(pe::ApplyRelocations(laid.headers, laid.image, 0x12345678)), "(no error)");
    EXPECT_EQ(laid.U64(0x1000), 0x180001000ull + 0x12345678);
    EXPECT_EQ(laid.U32(0x1008), 0x80001010u + 0x12345678u);
    // HIGH and LOW each take one half of the delta 0x12345678. The high word becomes 0x1234 +
    // 0x1234 = 0x2468, and the low word 0x5678 + 0x5678 = 0xacf0, kept to 16 bits with no carry
    // passed on.
    EXPECT_EQ(laid.U16(0x1010), 0x1234 + 0x1234);
    EXPECT_EQ(laid.U16(0x1012), (0x5678 + 0x5678) & 0xffff);
    // 0x8000 + 0x12345678 = 0x1234d678, whose high half rounded for a signed low half is 0x1235.
    EXPECT_EQ(laid.U16(0x1014), 0x1235);
}

TEST(ApplyRelocations, SubtractsWhenTheImageMovesDown) {
    Laid laid(RelocatedImage({(10 << 12) | 0x000}));
    // A move down is a delta that wraps as an unsigned number. Adding it to 0x180001000 overflows
    // 64 bits and leaves 0x10001000, which is the subtraction wanted.
    const std::uint64_t down = 0 - 0x170000000ull;
    ASSERT_EQ(Message(pe::ApplyRelocations(laid.headers, laid.image, down)), "(no error)");
    EXPECT_EQ(laid.U64(0x1000), 0x10001000ull);
}

TEST(ApplyRelocations, DoesNothingAtThePreferredBase) {
    // Type 7 is refused whenever the delta is not zero, as the UnknownType case shows. Success
    // here therefore means that a zero delta returns without judging the entries.
    Laid laid(RelocatedImage({(7 << 12) | 0x000}));
    const auto before = laid.image;
    EXPECT_EQ(Message(pe::ApplyRelocations(laid.headers, laid.image, 0)), "(no error)");
    EXPECT_EQ(laid.image, before);
}

// The fields are passed to RelocatedImage, so a blockSize of 0 again asks for the true size. The
// name becomes the test's suffix and has to be a valid identifier.
struct RelocCase {
    const char* name;
    std::vector<std::uint16_t> entries;
    std::uint32_t page;
    std::uint32_t blockSize;
    std::string expected;
};

class BadRelocations : public ::testing::TestWithParam<RelocCase> {};

TEST_P(BadRelocations, GiveTheirMessage) {
    Laid laid(RelocatedImage(GetParam().entries, GetParam().page, GetParam().blockSize));
    // The delta must not be zero, or the table would be skipped and no case could fail.
    EXPECT_EQ(Message(pe::ApplyRelocations(laid.headers, laid.image, 0x10000)), GetParam().expected);
}

// BlockTooSmall claims 4 bytes, less than the block's own 8-byte header. TargetPastImage starts
// inside the image, which ends at 0x3000, but its eight bytes from 0x2ffc would reach 0x3004.
// HighAdjWithoutItsLowHalf has a single entry, so the block is 8 + 2 = 0xa bytes long and the word
// that type 4 needs next would lie beyond it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadRelocations,
    ::testing::Values(
        RelocCase{"UnknownType", {(10 << 12), (7 << 12) | 8}, 0x1000, 0, "unknown relocation type 7"},
        RelocCase{"UnknownTypeFifteen", {(15 << 12)}, 0x1000, 0, "unknown relocation type 15"},
        RelocCase{"BlockTooSmall",
                  {0, 0},
                  0x1000,
                  4,
                  "pe: relocation block at 0x2000 of 0x4 bytes runs past the relocation directory"},
        RelocCase{"BlockPastDirectory",
                  {0, 0},
                  0x1000,
                  0x100,
                  "pe: relocation block at 0x2000 of 0x100 bytes runs past the relocation directory"},
        RelocCase{
            "TargetPastImage", {(10 << 12) | 0xffc}, 0x2000, 0, "pe: relocation target 0x2ffc lies outside the image"},
        RelocCase{
            "TargetFarOutside", {(3 << 12)}, 0xfffff000, 0, "pe: relocation target 0xfffff000 lies outside the image"},
        RelocCase{"HighAdjWithoutItsLowHalf",
                  {(4 << 12) | 0x14},
                  0x1000,
                  0,
                  "pe: relocation block at 0x2000 of 0xa bytes runs past the relocation directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApplyRelocations, RefusesADirectoryOutsideTheImage) {
    auto built = RelocatedImage(kEveryType);
    // The image ends at 0x3000, so the directory lies wholly outside it and has to be refused
    // before any block is read.
    built.directories[pe::kDirBaseReloc] = {0x7000, 0x100};
    Laid laid(built);
    EXPECT_EQ(Message(pe::ApplyRelocations(laid.headers, laid.image, 0x10000)),
              "pe: relocation directory (0x100 bytes at 0x7000) lies outside the image");
}

TEST(IsRelocatable, NeedsRelocationsAndNoStrippedFlag) {
    auto built = RelocatedImage(kEveryType);
    EXPECT_TRUE(pe::IsRelocatable(Laid(built).headers));
    built.characteristics |= pe::kFileRelocsStripped;
    EXPECT_FALSE(pe::IsRelocatable(Laid(built).headers));
    // The flag is cleared again so that the last check fails for the missing directory alone.
    built.characteristics &= static_cast<std::uint16_t>(~pe::kFileRelocsStripped);
    built.directories[pe::kDirBaseReloc] = {};
    EXPECT_FALSE(pe::IsRelocatable(Laid(built).headers));
}

// ---- imports ----

// One library, one import by name and one by ordinal, at .idata (0x1000).
testimage::Image ImportingImage(std::uint32_t lookupOffset = 0x40) {
    testimage::Image built;
    const std::uint32_t r = built.NextRva();
    std::vector<std::uint8_t> idata(0x200, 0);
    // With lookupOffset 0 the descriptor has no lookup table, and a reader has to take the names
    // from the address table at 0x80.
    Put32(idata, 0, lookupOffset ? r + lookupOffset : 0);
    Put32(idata, 12, r + 0x100);
    Put32(idata, 16, r + 0x80);
    // Both tables hold the same two entries, as they do in a file before binding, so the same
    // expectations fit with or without the lookup table. The zero slot after each pair ends the
    // table.
    for (std::uint32_t table : {0x40u, 0x80u}) {
        Put64(idata, table, r + 0x120);
        // The top bit marks an import by ordinal, and the low 16 bits give the ordinal, here 5.
        Put64(idata, table + 8, 0x8000000000000005ull);
    }
    PutString(idata, 0x100, "helper.dll");
    // A two-byte hint comes before the name, so the entry points at 0x120 while the text starts at
    // 0x122.
    Put16(idata, 0x120, 7);
    PutString(idata, 0x122, "HelperNamed");
    built.AddSection(".idata", kRW, idata);
    built.directories[pe::kDirImport] = {r, 40};
    return built;
}

// The slots expected are 0x1080 and 0x1088, in the address table, even when the names came from
// the lookup table at 0x1040, because those are the slots to be bound. It returns void so that
// ASSERT can be used; a failed one leaves only this helper.
void ExpectHelperImports(const errors::Result<std::vector<pe::ImportedLibrary>>& r) {
    ASSERT_FALSE(r.err) << r.err->message;
    ASSERT_EQ(r.value.size(), 1u);
    EXPECT_EQ(r.value[0].Name, "helper.dll");
    ASSERT_EQ(r.value[0].Symbols.size(), 2u);
    EXPECT_FALSE(r.value[0].Symbols[0].ByOrdinal);
    EXPECT_EQ(r.value[0].Symbols[0].Name, "HelperNamed");
    EXPECT_EQ(r.value[0].Symbols[0].IatRva, 0x1080u);
    EXPECT_TRUE(r.value[0].Symbols[1].ByOrdinal);
    EXPECT_EQ(r.value[0].Symbols[1].Ordinal, 5);
    EXPECT_EQ(r.value[0].Symbols[1].IatRva, 0x1088u);
}

TEST(ReadImports, ListsImportsByNameAndByOrdinal) {
    Laid laid(ImportingImage());
    ExpectHelperImports(pe::ReadImports(laid.headers, laid.image));
}

TEST(ReadImports, FallsBackToTheAddressTableWithoutALookupTable) {
    Laid laid(ImportingImage(0));
    ExpectHelperImports(pe::ReadImports(laid.headers, laid.image));
}

// An empty import directory is a success with an empty list, not an error.
TEST(ReadImports, ImageWithoutImportsHasNone) {
    testimage::Image built;
    built.AddSection(".text", kRX, {0xc3});
    Laid laid(built);
    auto r = pe::ReadImports(laid.headers, laid.image);
    ASSERT_FALSE(r.err);
    EXPECT_TRUE(r.value.empty());
}

TEST(BindImport, WritesTheAddressIntoTheTable) {
    Laid laid(ImportingImage());
    ASSERT_EQ(Message(pe::BindImport(laid.headers, laid.image, 0x1088, 0x7ff612345678ull)), "(no error)");
    EXPECT_EQ(laid.U64(0x1088), 0x7ff612345678ull);
    // The address lies inside the image, but an eight-byte write there would end at 0x2004, past
    // the end at 0x2000.
    EXPECT_EQ(Message(pe::BindImport(laid.headers, laid.image, 0x1ffc, 1)),
              "pe: import table entry at 0x1ffc lies outside the image");
}

struct ImportCase {
    const char* name;
    // A plain function pointer, so the lambdas in the cases must not capture anything. It changes
    // the image before Laid builds the file.
    void (*corrupt)(testimage::Image&);
    std::string expected;
};

class BadImports : public ::testing::TestWithParam<ImportCase> {};

TEST_P(BadImports, GiveTheirMessage) {
    auto built = ImportingImage();
    GetParam().corrupt(built);
    Laid laid(built);
    EXPECT_EQ(Message(pe::ReadImports(laid.headers, laid.image)), GetParam().expected);
}

// Each case breaks one address that the reader follows. AddressTablePastEnd leaves the lookup
// table good, so it shows that the slots to be bound are checked even when they are not the source
// of the names.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadImports,
    ::testing::Values(ImportCase{"LibraryNamePastEnd", [](auto& b) { Put32(b.sections[0].data, 12, 0xffffff00); },
                                 "pe: import name at 0xffffff00 runs past the end of the image"},
                      ImportCase{"SymbolNameUnterminated",
                                 [](auto& b) {
                                     // The name runs into a last page full of letters.
                                     const std::uint32_t tail =
                                         b.AddSection(".tail", kR, std::vector<std::uint8_t>(0x1000, 'A'));
                                     // The entry is at 0x2ff0 and its name at 0x2ff2, which leaves
                                     // 14 letters before the image ends at 0x3000 with no zero
                                     // among them.
                                     Put64(b.sections[0].data, 0x40, tail + 0xff0);
                                 },
                                 "pe: import name at 0x2ff2 runs past the end of the image"},
                      ImportCase{"DescriptorsPastEnd",
                                 [](auto& b) {
                                     // A descriptor takes 20 bytes, so the first one would already
                                     // end at 0x2004, past the image.
                                     b.directories[pe::kDirImport] = {0x1ff0, 40};
                                 },
                                 "pe: import table entry at 0x1ff0 lies outside the image"},
                      ImportCase{"LookupTablePastEnd", [](auto& b) { Put32(b.sections[0].data, 0, 0xfffffff0); },
                                 "pe: import table entry at 0xfffffff0 lies outside the image"},
                      ImportCase{"AddressTablePastEnd", [](auto& b) { Put32(b.sections[0].data, 16, 0x1ffc); },
                                 "pe: import table entry at 0x1ffc lies outside the image"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- exports ----

// Exports at 0x1000: "Alpha" (ordinal 10, code at 0x1234), "Forwarded"
// (ordinal 11, to KERNEL32.GetTickCount) and an empty slot at ordinal 12.
testimage::Image ExportingImage() {
    testimage::Image built;
    const std::uint32_t r = built.NextRva();
    std::vector<std::uint8_t> edata(0x300, 0);
    Put32(edata, 12, r + 0x200);
    Put32(edata, 16, 10);
    // Three function slots but two names: the third slot stays zero and has no name, so it can be
    // asked for only by ordinal, as 10 + 2 = 12.
    Put32(edata, 20, 3);
    Put32(edata, 24, 2);
    Put32(edata, 28, r + 0x40);
    Put32(edata, 32, r + 0x60);
    Put32(edata, 36, r + 0x70);
    Put32(edata, 0x40, 0x1234);
    // This address leads back into the directory's own range, 0x1000 to 0x1300, which marks the
    // export as a forwarder; the text at 0x1080 names the target.
    Put32(edata, 0x44, r + 0x80);
    Put32(edata, 0x60, r + 0x100);
    Put32(edata, 0x64, r + 0x110);
    Put16(edata, 0x70, 0);
    // The ordinal table holds indexes into the function table without the base added: 1 selects
    // the second slot, whose public ordinal is 11.
    Put16(edata, 0x72, 1);
    PutString(edata, 0x80, "KERNEL32.GetTickCount");
    PutString(edata, 0x100, "Alpha");
    PutString(edata, 0x110, "Forwarded");
    PutString(edata, 0x200, "exports.dll");
    built.AddSection(".edata", kR, edata);
    built.directories[pe::kDirExport] = {r, 0x300};
    return built;
}

TEST(FindExport, FindsNamesAndForwarders) {
    Laid laid(ExportingImage());
    auto alpha = pe::FindExport(laid.headers, laid.image, "Alpha");
    ASSERT_FALSE(alpha.err);
    ASSERT_TRUE(alpha.value);
    EXPECT_EQ(alpha.value->Rva, 0x1234u);
    EXPECT_TRUE(alpha.value->Forwarder.empty());

    auto forwarded = pe::FindExport(laid.headers, laid.image, "Forwarded");
    ASSERT_FALSE(forwarded.err);
    ASSERT_TRUE(forwarded.value);
    EXPECT_EQ(forwarded.value->Forwarder, "KERNEL32.GetTickCount");

    // Near misses in letter case, a prefix, an extension and the empty name must all come back as
    // not found, which is an empty value and not an error.
    for (const char* absent : {"alpha", "Alph", "Alphabet", ""}) {
        auto r = pe::FindExport(laid.headers, laid.image, absent);
        ASSERT_FALSE(r.err);
        EXPECT_FALSE(r.value) << absent;
    }
}

TEST(FindExportByOrdinal, CountsFromTheTablesBase) {
    Laid laid(ExportingImage());
    auto at = [&](std::uint32_t ordinal) { return pe::FindExportByOrdinal(laid.headers, laid.image, ordinal); };
    ASSERT_TRUE(at(10).value);
    EXPECT_EQ(at(10).value->Rva, 0x1234u);
    ASSERT_TRUE(at(11).value);
    EXPECT_EQ(at(11).value->Forwarder, "KERNEL32.GetTickCount");
    EXPECT_FALSE(at(12).value);  // an empty slot
    // Ordinal 9 is below the base of 10, where an unsigned subtraction would wrap; 13 would be
    // index 3 in a table of three. Both are simply absent.
    EXPECT_FALSE(at(9).value);
    EXPECT_FALSE(at(13).value);
    EXPECT_FALSE(at(0xffffffff).value);
}

TEST(FindExport, RefusesTablesOutsideTheImage) {
    auto built = ExportingImage();
    Put32(built.sections[0].data, 32, 0xfffffff0);
    Laid laid(built);
    // The bisection of two names looks at the second first.
    EXPECT_EQ(Message(pe::FindExport(laid.headers, laid.image, "Alpha")),
              "pe: export table entry at 0xfffffff4 lies outside the image");
    auto functions = ExportingImage();
    // The name table is good here, so "Alpha" is found first and its index 0 leads to the function
    // slot at 0x1ffe. Four bytes from there end at 0x2002, past the image.
    Put32(functions.sections[0].data, 28, 0x1ffe);
    Laid laidFunctions(functions);
    EXPECT_EQ(Message(pe::FindExport(laidFunctions.headers, laidFunctions.image, "Alpha")),
              "pe: export table entry at 0x1ffe lies outside the image");
}

struct ForwarderCase {
    const char* text;
    // Empty when the text must be refused.
    std::optional<pe::Forward> expected;
};

class ParseForwarder : public ::testing::TestWithParam<ForwarderCase> {};

TEST_P(ParseForwarder, SplitsAtTheLastDot) {
    const auto actual = pe::ParseForwarder(GetParam().text);
    ASSERT_EQ(actual.has_value(), GetParam().expected.has_value()) << GetParam().text;
    // The assertion above has already matched the two has_value results, so with nothing parsed
    // there is nothing more to compare.
    if (!actual) return;
    EXPECT_EQ(actual->Library, GetParam().expected->Library);
    EXPECT_EQ(actual->Name, GetParam().expected->Name);
    EXPECT_EQ(actual->Ordinal, GetParam().expected->Ordinal);
}

// An ordinal has to be all decimal digits and fit 16 bits, so "#12a", "#-1" and "#70000" are
// refused. Either side of the dot being empty is refused as well, and an earlier dot stays in the
// library's name, as in "api.v2".
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseForwarder,
    ::testing::Values(ForwarderCase{"KERNEL32.GetTickCount", pe::Forward{"KERNEL32", "GetTickCount", std::nullopt}},
                      ForwarderCase{"lib.#12", pe::Forward{"lib", "", 12}},
                      ForwarderCase{"api.v2.Call", pe::Forward{"api.v2", "Call", std::nullopt}},
                      ForwarderCase{"nodot", std::nullopt}, ForwarderCase{".Name", std::nullopt},
                      ForwarderCase{"lib.", std::nullopt}, ForwarderCase{"lib.#", std::nullopt},
                      ForwarderCase{"lib.#12a", std::nullopt}, ForwarderCase{"lib.#70000", std::nullopt},
                      ForwarderCase{"lib.#-1", std::nullopt}));

// ---- TLS ----

constexpr std::uint64_t kBase = 0x180000000ull;

// The TLS directory at 0x1000, its template at 0x1100 (8 bytes), the index at
// 0x1080 and two callbacks listed at 0x1090.
testimage::Image TlsImage() {
    testimage::Image built;
    const std::uint32_t r = built.NextRva();
    std::vector<std::uint8_t> data(0x200, 0);
    // TLS fields hold full addresses and not offsets from the base as other directories do, so
    // each one adds kBase and ReadTls has to be told the base. The template's end is exclusive:
    // 0x108 - 0x100 gives 8 bytes.
    Put64(data, 0, kBase + r + 0x100);
    Put64(data, 8, kBase + r + 0x108);
    Put64(data, 16, kBase + r + 0x80);
    Put64(data, 24, kBase + r + 0x90);
    Put32(data, 32, 0x10);
    Put64(data, 0x90, kBase + 0x1010);
    // The zero slot after this one ends the callback list.
    Put64(data, 0x98, kBase + 0x1020);
    built.AddSection(".tls", kRW, data);
    built.directories[pe::kDirTls] = {r, 40};
    return built;
}

TEST(ReadTls, ReadsTemplateIndexAndCallbacks) {
    Laid laid(TlsImage());
    auto r = pe::ReadTls(laid.headers, laid.image, kBase);
    ASSERT_FALSE(r.err) << r.err->message;
    ASSERT_TRUE(r.value);
    // Results are relative to the base again: 0x180001100 - 0x180000000 = 0x1100.
    EXPECT_EQ(r.value->TemplateRva, 0x1100u);
    EXPECT_EQ(r.value->TemplateSize, 8u);
    EXPECT_EQ(r.value->ZeroFill, 0x10u);
    EXPECT_EQ(r.value->IndexRva, 0x1080u);
    EXPECT_EQ(r.value->CallbackRvas, (std::vector<std::uint32_t>{0x1010, 0x1020}));
}

TEST(ReadTls, ImageWithoutTlsHasNone) {
    testimage::Image built;
    built.AddSection(".text", kRX, {0xc3});
    Laid laid(built);
    auto r = pe::ReadTls(laid.headers, laid.image, kBase);
    ASSERT_FALSE(r.err);
    // No TLS directory is a success with an empty value.
    EXPECT_FALSE(r.value);
}

struct TlsCase {
    const char* name;
    void (*corrupt)(testimage::Image&);
    std::string expected;
};

class BadTls : public ::testing::TestWithParam<TlsCase> {};

TEST_P(BadTls, GivesItsMessage) {
    auto built = TlsImage();
    GetParam().corrupt(built);
    Laid laid(built);
    EXPECT_EQ(Message(pe::ReadTls(laid.headers, laid.image, kBase)), GetParam().expected);
}

// The image spans 0x2000 bytes from kBase. TemplateReversed puts the end at 0x1000, below the
// start at 0x1100, where a plain subtraction would wrap to a huge size. TemplatePastEnd goes over
// by a single byte. CallbackBelowBase gives an address smaller than the base, which must not wrap
// into an offset.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadTls,
    ::testing::Values(TlsCase{"DirectoryOutside",
                              [](auto& b) {
                                  b.directories[pe::kDirTls] = {0x1fe0, 40};
                              },
                              "pe: TLS directory (0x28 bytes at 0x1fe0) lies outside the image"},
                      TlsCase{"IndexOutside", [](auto& b) { Put64(b.sections[0].data, 16, kBase + 0x100000); },
                              "pe: TLS index at 0x180100000 lies outside the image"},
                      TlsCase{"TemplateReversed", [](auto& b) { Put64(b.sections[0].data, 8, kBase + 0x1000); },
                              "pe: TLS template at 0x180001100 lies outside the image"},
                      TlsCase{"TemplatePastEnd", [](auto& b) { Put64(b.sections[0].data, 8, kBase + 0x2001); },
                              "pe: TLS template at 0x180001100 lies outside the image"},
                      TlsCase{"CallbackBelowBase", [](auto& b) { Put64(b.sections[0].data, 0x98, 0x1000); },
                              "pe: TLS callback at 0x1000 lies outside the image"},
                      TlsCase{"CallbackListUnterminated",
                              [](auto& b) {
                                  auto& d = b.sections[0].data;
                                  d.resize(0x1000, 0x11);
                                  // Fills the page from 0x90 to its end with 494 valid callbacks.
                                  // Without a zero slot the reader runs on to 0x2000, the image's
                                  // end, and the message names that address with the base added.
                                  for (std::size_t at = 0x90; at < 0x1000; at += 8) Put64(d, at, kBase + 0x1010);
                              },
                              "pe: TLS callback list at 0x180002000 lies outside the image"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- exception table, protection ----

TEST(ReadFunctionTable, CountsTwelveByteEntries) {
    testimage::Image built;
    const std::uint32_t r = built.AddSection(".pdata", kR, std::vector<std::uint8_t>(36, 1));
    built.directories[pe::kDirException] = {r, 36};
    Laid laid(built);
    auto t = pe::ReadFunctionTable(laid.headers);
    ASSERT_FALSE(t.err);
    EXPECT_EQ(t.value.Rva, r);
    EXPECT_EQ(t.value.Count, 3u);
    // Changing the parsed headers is enough, since ReadFunctionTable takes nothing else. The table
    // would end at 0x1ff8 + 0x24 = 0x201c, past the image's 0x2000.
    laid.headers.DataDirectories[pe::kDirException] = {0x1ff8, 36};
    EXPECT_EQ(Message(pe::ReadFunctionTable(laid.headers)),
              "pe: exception directory (0x24 bytes at 0x1ff8) lies outside the image");
}

testimage::Image FourSections() {
    testimage::Image built;
    built.AddSection(".text", kRX, {0xc3});
    built.AddSection(".rdata", kR, {1});
    built.AddSection(".data", kRW, {2});
    // .bss takes 0x1800 bytes from 0x4000 and so ends at 0x5800, partway through its second page.
    built.AddSection(".bss", kRW | 0x80, {}, 0x1800);
    return built;
}

TEST(ProtectionPlan, FollowsEachSectionsRightsPageByPage) {
    Laid laid(FourSections());
    constexpr std::uint32_t R = pe::kSectionRead, W = pe::kSectionWrite, X = pe::kSectionExecute;
    // The headers get a read-only range of their own. .data and .bss have equal rights and touch,
    // so they merge into one range of 0x1000 + 0x2000 bytes, with the last partial page rounded
    // up.
    const std::vector<pe::ProtectRange> expected = {
        {0x0000, 0x1000, R}, {0x1000, 0x1000, R | X}, {0x2000, 0x1000, R}, {0x3000, 0x3000, R | W}};
    EXPECT_EQ(pe::ProtectionPlan(laid.headers, 0x1000), expected);
}

TEST(ProtectionPlan, GivesSectionsSharingAPageTheUnionOfTheirRights) {
    Laid laid(FourSections());
    constexpr std::uint32_t R = pe::kSectionRead, W = pe::kSectionWrite, X = pe::kSectionExecute;
    // With 8 KiB pages the headers share a page with .text, giving R | X, and .rdata shares one
    // with .data, giving R | W. The .bss page has the same rights as the latter and joins its
    // range.
    const std::vector<pe::ProtectRange> expected = {{0x0000, 0x2000, R | X}, {0x2000, 0x4000, R | W}};
    EXPECT_EQ(pe::ProtectionPlan(laid.headers, 0x2000), expected);
    // 0x6000 is already three whole pages of 0x2000, so rounding adds nothing.
    EXPECT_EQ(pe::ReservationSize(laid.headers, 0x2000), 0x6000u);
}
