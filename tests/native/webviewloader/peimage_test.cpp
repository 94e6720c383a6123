/*
 * Checks the PE header parser and the RVA-to-offset lookup against an image built in memory and,
 * when the build supplies one, a real WebView2Loader.dll. ThreeSectionImage gives the intact file:
 * 2560 bytes, with raw data for .text at 0x400 and for .data at 0x600, and none for .bss. The
 * malformed-header tests parse a patched or shortened copy through ParseError and compare the
 * text, so changing that layout also changes the numbers in the expected messages.
 */
#include "webviewloader/peimage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/native/webviewloader/testimage.h"
#include "webviewloader/messages.h"

namespace pe = webviewloader::pe;
using testimage::Put16;
using testimage::Put32;

namespace {

// A DLL with code, data and uninitialised data, as a linker would lay it out.
testimage::Image ThreeSectionImage() {
    testimage::Image image;
    image.AddSection(".text", testimage::kCode | testimage::kRead | testimage::kExecute,
                     std::vector<std::uint8_t>(0x30, 0xc3));
    // 0x210 bytes are 16 more than one file unit, so the raw size rounds up to 0x400 while the
    // virtual size stays 0x210. Later expectations rely on the two sizes being different.
    image.AddSection(".data", testimage::kData | testimage::kRead | testimage::kWrite,
                     std::vector<std::uint8_t>(0x210, 0x11));
    // With no data the section gets a raw size and raw pointer of zero, and just its virtual size
    // says how much memory it takes.
    image.AddSection(".bss", 0x80 | testimage::kRead | testimage::kWrite, {}, 0x100);
    image.entryPoint = 0x1000;
    return image;
}

// Success gives a text as well, so a corruption that the parser accepts fails the comparison with
// a readable value.
std::string ParseError(const std::vector<std::uint8_t>& file) {
    auto r = pe::ParseHeaders(file);
    return r.err ? r.err->message : std::string("(no error)");
}

#ifdef LOOMSTEAD_CARRIED_LOADER_FILE
// A file that cannot be opened gives an empty vector, which the caller's size check turns into a
// failure.
std::vector<std::uint8_t> ReadFile(const char* path) {
    std::vector<std::uint8_t> bytes;
    if (FILE* f = std::fopen(path, "rb")) {
        // An int, because a char could not tell a 0xff byte from EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
        std::fclose(f);
    }
    return bytes;
}
#endif

}  // namespace

TEST(ParseHeaders, ReadsEveryFieldOfABuiltImage) {
    const auto image = ThreeSectionImage();
    const auto file = image.Build();
    auto r = pe::ParseHeaders(file);
    ASSERT_FALSE(r.err) << r.err->message;
    const pe::Headers& h = r.value;
    EXPECT_EQ(h.Machine, pe::kMachineAmd64);
    EXPECT_EQ(h.Magic, pe::kMagicPe32Plus);
    EXPECT_EQ(h.Characteristics, 0x2022);
    EXPECT_EQ(h.ImageBase, 0x180000000ull);
    EXPECT_EQ(h.AddressOfEntryPoint, 0x1000u);
    EXPECT_EQ(h.SectionAlignment, 0x1000u);
    EXPECT_EQ(h.FileAlignment, 0x200u);
    // The headers take the first page and the three sections one page each, so the image ends at
    // 0x4000.
    EXPECT_EQ(h.SizeOfImage, 0x4000u);
    EXPECT_EQ(h.SizeOfHeaders, 0x400u);
    EXPECT_EQ(h.DllCharacteristics, 0x0160);
    EXPECT_EQ(h.DataDirectories.size(), 16u);
    ASSERT_EQ(h.Sections.size(), 3u);
    EXPECT_EQ(h.Sections[0].Name, ".text");
    EXPECT_EQ(h.Sections[1].Name, ".data");
    EXPECT_EQ(h.Sections[1].VirtualAddress, 0x2000u);
    EXPECT_EQ(h.Sections[1].VirtualSize, 0x210u);
    EXPECT_EQ(h.Sections[1].SizeOfRawData, 0x400u);
    EXPECT_EQ(h.Sections[1].PointerToRawData, 0x600u);
    EXPECT_EQ(h.Sections[2].Name, ".bss");
    EXPECT_EQ(h.Sections[2].SizeOfRawData, 0u);
    EXPECT_EQ(h.Sections[2].VirtualSize, 0x100u);
}

TEST(ParseHeaders, ReadsTheCarriedLoader) {
#ifndef LOOMSTEAD_CARRIED_LOADER_FILE
    GTEST_SKIP() << "no WebView2Loader.dll was given to the build";
#else
    const auto file = ReadFile(LOOMSTEAD_CARRIED_LOADER_FILE);
    ASSERT_EQ(file.size(), 137640u);
    auto r = pe::ParseHeaders(file);
    ASSERT_FALSE(r.err) << r.err->message;
    EXPECT_EQ(r.value.Machine, 0x8664);
    EXPECT_EQ(r.value.Magic, 0x20b);
    EXPECT_EQ(r.value.ImageBase, 0x180000000ull);
    EXPECT_EQ(r.value.SizeOfImage, 163840u);
    EXPECT_EQ(r.value.Sections.size(), 10u);
    // The certificate table's directory holds a file offset, not an RVA.
    EXPECT_EQ(r.value.DataDirectories[4].VirtualAddress, 128512u);
    // 128512 + 9128 is 137640, the file's size: the certificate table runs exactly to the end of
    // the file.
    EXPECT_EQ(r.value.DataDirectories[4].Size, 9128u);
    EXPECT_NE(r.value.Directory(pe::kDirTls).Size, 0u);
#endif
}

TEST(ParseHeaders, ReadsAPe32ImageBase) {
    auto file = ThreeSectionImage().Build();
    // A PE32 optional header: magic 0x10b, the image base as 32 bits at offset 28.
    Put16(file, testimage::kOptionalHeaderOffset, 0x10b);
    Put32(file, testimage::kOptionalHeaderOffset + 28, 0x10000000);
    // PE32 keeps the directory count at offset 92, where the built PE32+ header has zero; without
    // this write no directories would be declared. The 16 entries then end at 96 + 128 = 224,
    // within the declared 240 bytes.
    Put32(file, testimage::kOptionalHeaderOffset + 92, 16);
    auto r = pe::ParseHeaders(file);
    ASSERT_FALSE(r.err) << r.err->message;
    EXPECT_EQ(r.value.Magic, pe::kMagicPe32);
    EXPECT_EQ(r.value.ImageBase, 0x10000000u);
    EXPECT_EQ(r.value.DataDirectories.size(), 16u);
}

struct Corruption {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*apply)(std::vector<std::uint8_t>&);
    std::string expected;
};

class MalformedHeaders : public ::testing::TestWithParam<Corruption> {};

// Each case patches a freshly built image, so no corruption carries over into another case.
TEST_P(MalformedHeaders, GiveTheirMessage) {
    auto file = ThreeSectionImage().Build();
    GetParam().apply(file);
    EXPECT_EQ(ParseError(file), GetParam().expected);
}

constexpr std::uint32_t kFh = testimage::kPeOffset + 4;
constexpr std::uint32_t kOh = testimage::kOptionalHeaderOffset;

// Offsets from kFh reach the section count (+2) and the optional header size (+16); those from kOh
// reach the image size (+56) and headers size (+60). In the section table, +40 is .data and +80 is
// .bss. Several values sit just past a limit: 15 directories need 232 bytes where 16 need 240, and
// 96 sections pass the count limit but need 392 + 96 * 40 = 4232 bytes. The wrapping raw pointer
// matters because 0xffffff00 + 0x210 is 0x110 in 32 bits, which would look as if it were inside
// the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedHeaders,
    ::testing::Values(
        Corruption{"MzSignature", [](auto& f) { f[1] = 'X'; }, "mz: bad signature"},
        Corruption{"PeSignature", [](auto& f) { f[testimage::kPeOffset + 2] = 1; }, "pe: bad signature"},
        Corruption{"PeOffsetPastEnd", [](auto& f) { Put32(f, 0x3c, 0xfffffffe); },
                   "pe: image cut short in the PE signature (needs 4294967298 bytes, has 2560)"},
        Corruption{"UnknownMagic", [](auto& f) { Put16(f, kOh, 0x107); }, "pe: unknown optional header magic"},
        Corruption{"OptionalHeaderWithoutMagic", [](auto& f) { Put16(f, kFh + 16, 1); },
                   "pe: optional header of 1 bytes is too small for the magic"},
        Corruption{"OptionalHeaderShortOfFixedFields", [](auto& f) { Put16(f, kFh + 16, 100); },
                   "pe: optional header of 100 bytes is too small for the fixed fields"},
        Corruption{"OptionalHeaderShortOfDirectories", [](auto& f) { Put16(f, kFh + 16, 112 + 15 * 8); },
                   "pe: optional header of 232 bytes is too small for the data directories"},
        Corruption{"TooManySections", [](auto& f) { Put16(f, kFh + 2, 97); }, "pe: 97 sections exceed the limit of 96"},
        Corruption{"SectionTablePastEnd", [](auto& f) { Put16(f, kFh + 2, 96); },
                   "pe: image cut short in the section table (needs 4232 bytes, has 2560)"},
        Corruption{"HeadersPastEnd", [](auto& f) { Put32(f, kOh + 60, 0x2000); },
                   "pe: image cut short in the headers (needs 8192 bytes, has 2560)"},
        Corruption{"HeadersLargerThanImage", [](auto& f) { Put32(f, kOh + 56, 0x300); },
                   "pe: headers of 1024 bytes do not fit in an image of 768 bytes"},
        Corruption{"SectionRawDataPastEnd", [](auto& f) { Put32(f, testimage::kSectionTableOffset + 40 + 20, 0xf00); },
                   "pe: section \".data\" raw data (0x210 bytes at 0xf00) lies past the end of the 2560-byte file"},
        Corruption{
            "SectionRawPointerWraps", [](auto& f) { Put32(f, testimage::kSectionTableOffset + 40 + 20, 0xffffff00); },
            "pe: section \".data\" raw data (0x210 bytes at 0xffffff00) lies past the end of the 2560-byte file"},
        Corruption{"SectionOutsideImage", [](auto& f) { Put32(f, testimage::kSectionTableOffset + 80 + 12, 0x3f80); },
                   "pe: section \".bss\" (0x100 bytes at 0x3f80) lies outside the image of 0x4000 bytes"},
        Corruption{"SectionNameEscaped",
                   [](auto& f) {
                       f[testimage::kSectionTableOffset + 40 + 1] = '\n';
                       // The name is seen just through an error message, so the raw pointer is
                       // broken too, to make the parser print it.
                       Put32(f, testimage::kSectionTableOffset + 40 + 20, 0xf00);
                   },
                   "pe: section \".\\nata\" raw data (0x210 bytes at 0xf00) lies past the end of the 2560-byte file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every length short of the full headers fails with a message, and the message
// names the header the cut falls in.
TEST(ParseHeaders, EveryTruncationOfTheHeadersIsReported) {
    const auto full = ThreeSectionImage().Build();
    const std::uint32_t sectionTableEnd = testimage::kSectionTableOffset + 3 * 40;
    for (std::size_t length = 0; length < testimage::kHeadersSize; ++length) {
        std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        const std::string error = ParseError(cut);
        // The limits rise, so the first match is the earliest part that is incomplete: 0x83 bytes
        // lack the end of the PE signature, while 0x84 hold it but none of the file header. Past
        // the section table, which ends at 0x200, the declared headers size of 0x400 is what is
        // not met.
        const char* part = length < 0x40                             ? "DOS header"
                           : length < testimage::kPeOffset + 4       ? "PE signature"
                           : length < kOh                            ? "file header"
                           : length < kOh + 112                      ? "optional header"
                           : length < testimage::kSectionTableOffset ? "data directories"
                           : length < sectionTableEnd                ? "section table"
                                                                     : "headers";
        EXPECT_NE(error.find(std::string("cut short in the ") + part), std::string::npos)
            << "length " << length << ": " << error;
    }
    // Section data cut short is the section's fault, not the headers'.
    std::vector<std::uint8_t> cut(full.begin(), full.begin() + 0x80f);
    // .data needs 0x600 + 0x210 = 0x810 bytes and the cut leaves 0x80f, one too few. The message
    // counts the 0x210 bytes in use and not the padded raw size of 0x400.
    EXPECT_EQ(ParseError(cut),
              "pe: section \".data\" raw data (0x210 bytes at 0x600) lies past the end of the 2063-byte file");
}

TEST(ParseHeaders, KeepsAtMostSixteenDirectoriesAndFewerWhenDeclared) {
    auto file = ThreeSectionImage().Build();
    // The huge count must be capped before the size check, since the 240-byte optional header has
    // room for just 16 entries.
    Put32(file, kOh + 108, 0x7fffffff);
    auto many = pe::ParseHeaders(file);
    ASSERT_FALSE(many.err) << many.err->message;
    EXPECT_EQ(many.value.DataDirectories.size(), 16u);

    Put32(file, kOh + 108, 2);
    auto few = pe::ParseHeaders(file);
    ASSERT_FALSE(few.err) << few.err->message;
    EXPECT_EQ(few.value.DataDirectories.size(), 2u);
    // Asking for a directory beyond the declared ones gives an empty entry, so callers need not
    // check the count first.
    EXPECT_EQ(few.value.Directory(pe::kDirTls).VirtualAddress, 0u);
    EXPECT_EQ(few.value.Directory(pe::kDirTls).Size, 0u);
}

struct RvaCase {
    const char* name;
    std::uint32_t rva, length;
    // Empty when the range as a whole has no bytes in the file to back it.
    std::optional<std::size_t> offset;
};

class RvaToFileOffset : public ::testing::TestWithParam<RvaCase> {};

TEST_P(RvaToFileOffset, MapsOnlyWholeRangesBackedByTheFile) {
    const auto file = ThreeSectionImage().Build();
    auto r = pe::ParseHeaders(file);
    ASSERT_FALSE(r.err);
    EXPECT_EQ(pe::RvaToFileOffset(r.value, file.size(), GetParam().rva, GetParam().length), GetParam().offset);
}

// Header RVAs equal their file offsets; section RVAs are moved by the section's raw pointer, so
// 0x2100 is 0x100 into .data and maps to 0x600 + 0x100 = 0x700. The virtual size is the limit even
// where padding follows in the file, which is why 0x31 bytes of .text fail. The last two rows
// would wrap in 32 bits: 0x2000 + 0xffffffff gives 0x1fff, and 0xfffffff0 + 0x20 gives 0x10.
INSTANTIATE_TEST_SUITE_P(Cases, RvaToFileOffset,
                         ::testing::Values(RvaCase{"InHeaders", 0x3c, 4, 0x3c}, RvaCase{"HeadersEnd", 0x3fc, 4, 0x3fc},
                                           RvaCase{"AcrossHeadersEnd", 0x3fe, 4, std::nullopt},
                                           RvaCase{"TextStart", 0x1000, 0x30, 0x400},
                                           RvaCase{"PastTextVirtualSize", 0x1000, 0x31, std::nullopt},
                                           RvaCase{"DataMiddle", 0x2100, 0x10, 0x700},
                                           RvaCase{"DataLastByte", 0x220f, 1, 0x80f},
                                           RvaCase{"UninitialisedData", 0x3000, 1, std::nullopt},
                                           RvaCase{"BetweenSections", 0x1800, 1, std::nullopt},
                                           RvaCase{"LengthWraps", 0x2000, 0xffffffff, std::nullopt},
                                           RvaCase{"PastImage", 0xfffffff0, 0x20, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });
