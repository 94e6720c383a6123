// The resources of the built loomstead.exe, read natively from the file: the
// manifest as 24/1, icon group 2 and its seven PNG images 3 to 9, the version
// information as 16/1, language 1033 and code page 0 throughout, and nothing
// else. Also the resource reader itself, on small images made here and on
// damaged copies of the executable, and the version reader on damaged copies
// of the version resource.
//
// The executable's path comes from the environment variable LOOMSTEAD_EXE, or
// else from LOOMSTEAD_EXE_PATH, which the build defines as the cross build's
// output. Without either, or without the file, the executable's tests fail.

#include "tests/native/main/resources/peresources.h"
#include "tests/native/main/resources/versioninfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/native/webviewloader/testimage.h"
#include "webviewloader/bytes.h"
#include "webviewloader/messages.h"
#include "webviewloader/peimage.h"

namespace pe = webviewloader::pe;
using peresources::ReadResources;
using peresources::Resource;
using peresources::ResourceName;

namespace {

// The manifest as the executable must carry it, spelled out here rather than
// read from main/loomstead.manifest.in, so that a file that drifts is caught.
// %s is the file version (the assembly identity's version is the file's).
constexpr char kExpectedManifestFormat[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\" "
    "xmlns:asmv3=\"urn:schemas-microsoft-com:asm.v3\">\n"
    "  <assemblyIdentity version=\"%s\" processorArchitecture=\"*\" name=\"Tamberlyn.App\" "
    "type=\"win32\"/>\n"
    "  <asmv3:application>\n"
    "    <asmv3:windowsSettings>\n"
    "      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>\n"
    "      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2"
    "</dpiAwareness>\n"
    "      <longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>\n"
    "    </asmv3:windowsSettings>\n"
    "  </asmv3:application>\n"
    "  <dependency>\n"
    "    <dependentAssembly>\n"
    "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" "
    "processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\n"
    "    </dependentAssembly>\n"
    "  </dependency>\n"
    "  <asmv3:trustInfo>\n"
    "    <asmv3:security>\n"
    "      <asmv3:requestedPrivileges>\n"
    "        <asmv3:requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>\n"
    "      </asmv3:requestedPrivileges>\n"
    "    </asmv3:security>\n"
    "  </asmv3:trustInfo>\n"
    "  <compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">\n"
    "    <application>\n"
    "      <supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/><!-- Windows 10 and 11 -->\n"
    "      <supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/><!-- Windows 8.1 -->\n"
    "      <supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/><!-- Windows 8 -->\n"
    "      <supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/><!-- Windows 7 -->\n"
    "    </application>\n"
    "  </compatibility>\n"
    "</assembly>\n";

// The project version; the build number after it is the commit count.
constexpr char kProjectVersion[] = "1.0.0";

// 1033 is 0x0409, the language half of the string table key "040904B0" checked further down.
constexpr std::uint16_t kRtIcon = 3, kRtGroupIcon = 14, kRtVersion = 16, kRtManifest = 24;
constexpr std::uint16_t kEnglishUnitedStates = 1033;

// One row of the icon group directory, as the executable must carry it.
struct IconRow {
    // `pixels` is the real edge length, while the width and height bytes are what the directory
    // stores. A byte cannot hold 256, so that size is stored as 0.
    unsigned pixels;
    std::uint8_t widthByte, heightByte, colourCount, reserved;
    std::uint16_t planes, bitCount, id;
};
// The ids 3 to 9 link a row to its RT_ICON resource. The tests rely on the row order matching the
// order of entries in the group directory.
constexpr std::array<IconRow, 7> kIconRows{{
    {16, 16, 16, 0, 0, 0, 32, 3},
    {24, 24, 24, 0, 0, 0, 32, 4},
    {32, 32, 32, 0, 0, 0, 32, 5},
    {48, 48, 48, 0, 0, 0, 32, 6},
    {64, 64, 64, 0, 0, 0, 32, 7},
    {128, 128, 128, 0, 0, 0, 32, 8},
    {256, 0, 0, 0, 0, 0, 32, 9},
}};

using webviewloader::Format;

// Follows the chain of causes, giving "outer: inner". The tests compare this whole text where the
// cause matters too.
std::string ErrorText(const errors::Error& e) {
    return e.Cause() ? e.message + ": " + ErrorText(*e.Cause()) : e.message;
}

// Gives text such as "3/3 language 1033 code page 0", so comparing lists of keys shows at a glance
// which resource differs.
std::string Key(const Resource& r) {
    return peresources::Describe(r.type) + "/" + peresources::Describe(r.name) + " language " +
           std::to_string(r.language) + " code page " + std::to_string(r.codePage);
}

// ---- PNG checks ----

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    // The reflected CRC-32 that PNG uses: start with all ones, take bits from the low end and
    // invert at the close.
    std::uint32_t crc = 0xffffffffu;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// There is no bounds check here; the caller must have made sure that four bytes exist at `at`. PNG
// numbers are big-endian, unlike the PE fields read through pe::ReadU32.
std::uint32_t ReadBE32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

// `chunks` lists the chunk types in file order, IHDR and IEND included. The other fields come from
// IHDR.
struct PngFacts {
    std::uint32_t width = 0, height = 0;
    std::uint8_t bitDepth = 0, colourType = 0, compression = 0, filter = 0, interlace = 0;
    std::vector<std::string> chunks;
};

// The PNG's header fields and chunk types, every chunk's bounds and CRC checked.
errors::Result<PngFacts> ReadPng(std::span<const std::uint8_t> png) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto fail = [](std::string text) { return errors::Fail<PngFacts>(errors::Error(std::move(text))); };
    if (png.size() < 8 || !std::equal(kSignature, kSignature + 8, png.begin())) return fail("no PNG signature");
    PngFacts facts;
    std::size_t at = 8;
    while (true) {
        // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC. The first eight
        // bytes must be there before the length can be read.
        if (!pe::Fits(png.size(), at, 8)) return fail(Format("chunk header at %zu runs past the end", at));
        const std::uint32_t length = ReadBE32(png, at);
        const std::string type(png.begin() + at + 4, png.begin() + at + 8);
        // Widened to 64 bits because a length of 0xffffffff plus 4 would wrap to 3 in 32 bits and
        // pass the check.
        if (!pe::Fits(png.size(), at + 8, std::uint64_t{length} + 4)) {
            return fail("chunk " + type + " runs past the end");
        }
        // The CRC covers the type and the data but not the length field, hence the start at `at +
        // 4` and the four extra bytes.
        if (Crc32(png.subspan(at + 4, length + 4)) != ReadBE32(png, at + 8 + length)) {
            return fail("chunk " + type + " has a wrong CRC");
        }
        // An empty list means this is the first chunk. Its type and length are settled before the
        // 13 header bytes are picked apart.
        if (facts.chunks.empty()) {
            if (type != "IHDR" || length != 13) return fail("the first chunk is not a 13-byte IHDR");
            const auto ihdr = png.subspan(at + 8, 13);
            facts.width = ReadBE32(ihdr, 0);
            facts.height = ReadBE32(ihdr, 4);
            facts.bitDepth = ihdr[8];
            facts.colourType = ihdr[9];
            facts.compression = ihdr[10];
            facts.filter = ihdr[11];
            facts.interlace = ihdr[12];
        }
        facts.chunks.push_back(type);
        // 12 is length, type and CRC together. Even an empty chunk moves `at` forward, so the loop
        // ends at IEND or at a failed bounds check.
        at += 12 + std::size_t{length};
        if (type == "IEND") break;
    }
    // Bytes after IEND would be ignored by viewers but still add to the executable, so they count
    // as an error.
    if (at != png.size()) return fail(Format("%zu bytes follow IEND", png.size() - at));
    return errors::Ok(std::move(facts));
}

// The first way in which `png` is not the icon image of `pixels` square, or nothing.
std::optional<std::string> IconImageProblem(std::span<const std::uint8_t> png, unsigned pixels) {
    // Structure and CRCs are judged before the header's values. A changed header field with a
    // stale CRC is therefore reported as a wrong CRC, which the damage test below expects.
    auto facts = ReadPng(png);
    if (facts.err) return facts.err->message;
    const PngFacts& f = facts.value;
    if (f.width != pixels || f.height != pixels) return Format("image is %ux%u", f.width, f.height);
    if (f.bitDepth != 8) return Format("bit depth %u", f.bitDepth);
    // In PNG, colour type 6 is red, green, blue and alpha; with a bit depth of 8 that makes 32
    // bits per pixel, matching the icon table's bitCount.
    if (f.colourType != 6) return Format("colour type %u", f.colourType);
    if (f.compression != 0 || f.filter != 0) return std::string("unknown compression or filter method");
    if (f.interlace != 0) return Format("interlace method %u", f.interlace);
    // IHDR and IEND alone make two chunks, so fewer than three means no image data.
    if (f.chunks.size() < 3 || f.chunks.back() != "IEND") return std::string("no IDAT before IEND");
    // Skips the first and last chunk, already known to be IHDR and IEND. For IHDR, tEXt, IDAT,
    // IEND it stops at index 1 and reports tEXt.
    for (std::size_t i = 1; i + 1 < f.chunks.size(); ++i) {
        if (f.chunks[i] != "IDAT") return "chunk " + f.chunks[i] + " besides IHDR, IDAT and IEND";
    }
    return std::nullopt;
}

// ---- the built executable ----

std::string ExePath() {
    // A variable that is set but empty counts as unset and falls through to the build's path.
    if (const char* env = std::getenv("LOOMSTEAD_EXE"); env != nullptr && *env != '\0') return env;
#ifdef LOOMSTEAD_EXE_PATH
    return LOOMSTEAD_EXE_PATH;
#else
    // An empty path makes SetUp fail with a hint to set the variable, rather than skipping the
    // tests.
    return {};
#endif
}

// Returns nothing if the file cannot be opened or a read fails. An existing file of no bytes gives
// an empty vector, which SetUp treats as unreadable.
std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    // fread returns 0 both at the end and on an error, and only ferror tells them apart. It must
    // be asked before fclose, after which the stream is gone.
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    if (!ok) return std::nullopt;
    return bytes;
}

// Reads the executable and its resources once for the suite and shares them through static
// members. Tests that need damage work on copies, so their order does not matter.
class LoomsteadExe : public ::testing::Test {
protected:
    // No assertion is made here; a failure is stored in `path_`, `file_` or `readError_` and
    // reported by SetUp for the test that is about to run.
    static void SetUpTestSuite() {
        path_ = ExePath();
        if (path_.empty()) return;
        if (auto bytes = ReadFile(path_)) file_ = std::move(*bytes);
        auto r = ReadResources(file_);
        if (r.err) {
            readError_ = ErrorText(*r.err);
        } else {
            resources_ = std::move(r.value);
        }
    }

    // The checks follow the order of loading, so the first cause is named: no path, then no file,
    // then a parse error. A fatal failure here keeps the test body from running.
    void SetUp() override {
        ASSERT_FALSE(path_.empty()) << "set LOOMSTEAD_EXE to the built loomstead.exe";
        ASSERT_FALSE(file_.empty()) << "cannot read " << path_;
        ASSERT_EQ(readError_, "") << path_;
    }

    // The file version from the version resource's fixed part, "1.0.0.N".
    static std::optional<std::string> FileVersion() {
        // A missing version resource and an unreadable one both give nothing. Callers must check
        // before using the value; the version test reports the reader's own message.
        const Resource* resource = Find(kRtVersion, 1);
        if (resource == nullptr) return std::nullopt;
        auto read = versioninfo::Read(resource->bytes);
        if (read.err) return std::nullopt;
        return versioninfo::Dotted(read.value.fixed.fileVersionMS, read.value.fixed.fileVersionLS);
    }

    // The language is not compared, so the first match in directory order wins. The pointer leads
    // into `resources_` and is null when nothing matches.
    static const Resource* Find(std::uint16_t type, std::uint16_t id) {
        for (const Resource& r : resources_) {
            if (r.type == ResourceName::Number(type) && r.name == ResourceName::Number(id)) return &r;
        }
        return nullptr;
    }

    static inline std::string path_;
    // The `bytes` of `resources_` are views into this vector. Changing or replacing it after
    // loading would leave them pointing at wrong or freed memory.
    static inline std::vector<std::uint8_t> file_;
    static inline std::vector<Resource> resources_;
    static inline std::string readError_;
};

TEST_F(LoomsteadExe, HoldsExactlyTheIconTheVersionInformationAndTheManifest) {
    std::vector<std::string> keys;
    // Comparing the whole list catches a missing, extra or reordered resource as well as a wrong
    // language or code page.
    for (const Resource& r : resources_) keys.push_back(Key(r));
    // Directory order: types, then ids, ascending.
    const std::vector<std::string> expected = {
        "3/3 language 1033 code page 0",  "3/4 language 1033 code page 0",  "3/5 language 1033 code page 0",
        "3/6 language 1033 code page 0",  "3/7 language 1033 code page 0",  "3/8 language 1033 code page 0",
        "3/9 language 1033 code page 0",  "14/2 language 1033 code page 0", "16/1 language 1033 code page 0",
        "24/1 language 1033 code page 0",
    };
    EXPECT_EQ(keys, expected);
    // Three kinds: the icon (its images and their group), the version, the manifest.
    std::vector<std::uint16_t> types;
    for (const Resource& r : resources_) {
        // Only neighbouring repeats are folded: seven icons give one 3, but a type that came back
        // later would be listed again and fail the comparison.
        if (types.empty() || types.back() != r.type.number) types.push_back(r.type.number);
    }
    EXPECT_EQ(types, (std::vector<std::uint16_t>{kRtIcon, kRtGroupIcon, kRtVersion, kRtManifest}));
}

TEST_F(LoomsteadExe, IconGroupDirectoryIsExactlyTheTable) {
    const Resource* group = Find(kRtGroupIcon, 2);
    ASSERT_NE(group, nullptr);
    const auto b = group->bytes;
    // Seven rows make 6 + 14 * 7 = 104 bytes. The check is fatal because the loop below indexes
    // the bytes directly and relies on this size.
    ASSERT_EQ(b.size(), 6u + 14u * kIconRows.size());
    EXPECT_EQ(*pe::ReadU16(b, 0), 0) << "reserved";
    EXPECT_EQ(*pe::ReadU16(b, 2), 1) << "type (icon)";
    EXPECT_EQ(*pe::ReadU16(b, 4), kIconRows.size()) << "count";
    for (std::size_t i = 0; i < kIconRows.size(); ++i) {
        const IconRow& row = kIconRows[i];
        SCOPED_TRACE(Format("entry %zu (%u px)", i + 1, row.pixels));
        // The last row, i = 6, starts at byte 90 and ends at 104, the end of the resource.
        const std::size_t at = 6 + 14 * i;
        EXPECT_EQ(b[at + 0], row.widthByte);
        EXPECT_EQ(b[at + 1], row.heightByte);
        EXPECT_EQ(b[at + 2], row.colourCount);
        EXPECT_EQ(b[at + 3], row.reserved);
        EXPECT_EQ(*pe::ReadU16(b, at + 4), row.planes);
        EXPECT_EQ(*pe::ReadU16(b, at + 6), row.bitCount);
        // In a resource the entry closes with a 16-bit icon id where an .ico file holds a 32-bit
        // file offset. That is why rows here are 14 bytes long and not 16.
        EXPECT_EQ(*pe::ReadU16(b, at + 12), row.id);
        const Resource* image = Find(kRtIcon, row.id);
        ASSERT_NE(image, nullptr);
        // The group repeats the size of the image it points to, so the two must be kept in step
        // when an icon changes.
        EXPECT_EQ(*pe::ReadU32(b, at + 8), image->bytes.size()) << "byte count against RT_ICON " << row.id;
    }
}

TEST_F(LoomsteadExe, EachIconImageIsAnRgbaPngOfItsSize) {
    for (const IconRow& row : kIconRows) {
        const Resource* image = Find(kRtIcon, row.id);
        ASSERT_NE(image, nullptr) << "RT_ICON " << row.id;
        // Comparing with nullopt rather than testing for a value lets a failure print the problem
        // found.
        EXPECT_EQ(IconImageProblem(image->bytes, row.pixels), std::nullopt)
            << "RT_ICON " << row.id << " (" << row.pixels << " px)";
    }
}

TEST_F(LoomsteadExe, ManifestIsExactlyTheExpectedTextWithTheFileVersion) {
    const Resource* manifest = Find(kRtManifest, 1);
    ASSERT_NE(manifest, nullptr);
    // The text is made from the exact byte range, so a byte order mark or a trailing zero in the
    // resource would make the comparison fail.
    const std::string text(manifest->bytes.begin(), manifest->bytes.end());
    const auto version = FileVersion();
    ASSERT_TRUE(version.has_value());
    // The version is taken from the version resource of the same file, which ties the two together
    // without fixing the build number here.
    EXPECT_EQ(text, Format(kExpectedManifestFormat, version->c_str()));
}

// Every element the manifest gained for release, found by itself, so that a
// failure names what is missing rather than only a whole-text difference.
TEST_F(LoomsteadExe, ManifestDeclaresSupportedSystemsExecutionLevelAndLongPaths) {
    const Resource* manifest = Find(kRtManifest, 1);
    ASSERT_NE(manifest, nullptr);
    const std::string text(manifest->bytes.begin(), manifest->bytes.end());
    const struct {
        const char* what;
        const char* element;
    } kElements[] = {
        {"Windows 10 and 11", "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"},
        {"Windows 8.1", "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>"},
        {"Windows 8", "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>"},
        {"Windows 7", "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>"},
        {"compatibility section", "<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">"},
        {"execution level", "<asmv3:requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"},
        {"long paths",
         "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"
         "</longPathAware>"},
        {"per-monitor v2", ">PerMonitorV2</dpiAwareness>"},
        {"common controls 6", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""},
    };
    // These checks are not fatal, so one run lists each missing element.
    for (const auto& e : kElements) EXPECT_NE(text.find(e.element), std::string::npos) << e.what;
    EXPECT_EQ(text.find('\r'), std::string::npos) << "line feeds only";
    // The assembly identity's version is the four-part file version.
    const auto version = FileVersion();
    ASSERT_TRUE(version.has_value());
    // Only the application's own identity can match, because the one for the common controls
    // starts with `type=` rather than `version=`.
    EXPECT_NE(text.find("<assemblyIdentity version=\"" + *version + "\""), std::string::npos);
}

TEST_F(LoomsteadExe, VersionInformationNamesMakerProductAndVersion) {
    const Resource* resource = Find(kRtVersion, 1);
    ASSERT_NE(resource, nullptr);
    auto read = versioninfo::Read(resource->bytes);
    ASSERT_FALSE(read.err) << read.err->message;
    const versioninfo::VersionInfo& info = read.value;

    const std::string fileVersion = versioninfo::Dotted(info.fixed.fileVersionMS, info.fixed.fileVersionLS);
    EXPECT_EQ(fileVersion.rfind(std::string(kProjectVersion) + ".", 0), 0u) << fileVersion;
    // The file version and the product version are separate fields and are required to be equal,
    // build number included.
    EXPECT_EQ(versioninfo::Dotted(info.fixed.productVersionMS, info.fixed.productVersionLS), fileVersion);
    EXPECT_EQ(info.fixed.fileFlags, 0u) << "no debug, pre-release or patched flags";
    EXPECT_EQ(info.fixed.fileOS, 0x40004u) << "VOS_NT_WINDOWS32";
    EXPECT_EQ(info.fixed.fileType, 1u) << "VFT_APP";

    // Exactly one string table is required. The check is fatal because the next lines dereference
    // the map's first element.
    ASSERT_EQ(info.strings.size(), 1u);
    // The key is hexadecimal: 0409 is the language and 04B0 is code page 1200.
    ASSERT_EQ(info.strings.begin()->first, "040904B0") << "English (United States), Unicode";
    const std::map<std::string, std::string> expected = {
        {"CompanyName", "Tamberlyn"},
        {"FileDescription", "Loomstead"},
        {"FileVersion", fileVersion},
        {"InternalName", "loomstead"},
        {"LegalCopyright", "Copyright (c) 2026 Tamberlyn"},
        {"OriginalFilename", "loomstead.exe"},
        {"ProductName", "Loomstead"},
        {"ProductVersion", fileVersion},
    };
    // Whole maps are compared, so an additional string fails the test just as a missing one does.
    EXPECT_EQ(info.strings.begin()->second, expected);
    // The pair is packed with the language in the low half, giving 0x04B00409. The string table
    // key above has the halves the other way round.
    EXPECT_EQ(info.translations, (std::vector<std::uint32_t>{(1200u << 16) | 0x0409u}));
}

// The image check itself finds what it is there to find.
TEST_F(LoomsteadExe, IconImageCheckRejectsADamagedOrDecoratedPng) {
    const Resource* image = Find(kRtIcon, 3);
    ASSERT_NE(image, nullptr);
    // A copy, because the view leads into the executable bytes shared by the suite.
    const std::vector<std::uint8_t> good(image->bytes.begin(), image->bytes.end());
    // Shows that the undamaged image passes, so the failures below come from the damage alone. It
    // also settles that IDAT follows IHDR directly, which the fixed offsets below need.
    ASSERT_EQ(IconImageProblem(good, 16), std::nullopt);

    std::vector<std::uint8_t> flipped = good;
    // The sum is signature 8, chunk header 8, IHDR data 13, CRC 4 and the next chunk header 8,
    // which is byte 41.
    flipped[8 + 8 + 13 + 4 + 8] ^= 0x01;  // first byte of the IDAT data
    EXPECT_EQ(IconImageProblem(flipped, 16), "chunk IDAT has a wrong CRC");

    // A valid tEXt chunk after IHDR, as renderers write one.
    std::vector<std::uint8_t> text = {0, 0, 0, 4, 't', 'E', 'X', 't', 'a', 0, 'b', 'c'};
    // Skips the 4-byte length, since the CRC starts at the chunk type. The CRC must be right, or
    // the check would stop there and not reach the unwanted chunk.
    const std::uint32_t crc = Crc32(std::span(text).subspan(4));
    // Appends the CRC with its high byte first, the order in which PNG stores it.
    for (int shift = 24; shift >= 0; shift -= 8) text.push_back(static_cast<std::uint8_t>(crc >> shift));
    std::vector<std::uint8_t> decorated = good;
    // The IHDR chunk takes 4 + 4 + 13 + 4 = 25 bytes after the 8-byte signature, so the new chunk
    // goes in at byte 33.
    decorated.insert(decorated.begin() + 8 + 25, text.begin(), text.end());
    EXPECT_EQ(IconImageProblem(decorated, 16), "chunk tEXt besides IHDR, IDAT and IEND");

    // The same sound image fails when another size is asked for, so the size really is compared.
    EXPECT_EQ(IconImageProblem(good, 24), "image is 16x16");
    std::vector<std::uint8_t> palette = good;
    palette[8 + 8 + 9] = 3;  // colour type, CRC left stale
    EXPECT_EQ(IconImageProblem(palette, 16), "chunk IHDR has a wrong CRC");
}

// Where the resource section starts in the file and where its header is.
struct RsrcPlace {
    // `rawOffset` and `directoryOffset` differ only if the directory does not start its section.
    // All three are file offsets, ready for patching the bytes.
    std::size_t rawOffset = 0;
    std::size_t sectionHeader = 0;
    std::size_t directoryOffset = 0;
};

// Looks for the section whose stored bytes contain the directory's address, so the result does not
// depend on the section's name or position.
std::optional<RsrcPlace> FindRsrc(const std::vector<std::uint8_t>& file) {
    auto h = pe::ParseHeaders(file);
    if (h.err) return std::nullopt;
    // The headers parsed without error above, which is what lets the optional values be
    // dereferenced unchecked here.
    const std::uint32_t peOffset = *pe::ReadU32(file, 0x3c);
    const std::uint16_t optionalSize = *pe::ReadU16(file, peOffset + 4 + 16);
    const pe::DataDirectory dd = h.value.Directory(pe::kDirResource);
    for (std::size_t i = 0; i < h.value.Sections.size(); ++i) {
        const pe::Section& s = h.value.Sections[i];
        if (dd.VirtualAddress >= s.VirtualAddress && dd.VirtualAddress < s.VirtualAddress + s.SizeOfRawData) {
            // Section headers are 40 bytes each and follow the 4-byte signature, the 20-byte file
            // header and the optional header. With 0x80, an optional size of 0xf0 and i = 2 this
            // gives 0x1d8.
            return RsrcPlace{s.PointerToRawData, peOffset + 4 + 20 + optionalSize + i * 40,
                             s.PointerToRawData + (dd.VirtualAddress - s.VirtualAddress)};
        }
    }
    return std::nullopt;
}

TEST_F(LoomsteadExe, DamagedCopiesGiveAClearError) {
    const auto place = FindRsrc(file_);
    ASSERT_TRUE(place.has_value());
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        std::string expected;  // the start of the error text
    };
    // Copies the first `size` bytes; `size` must not exceed the length of the file.
    auto truncated = [&](std::size_t size) { return std::vector<std::uint8_t>(file_.begin(), file_.begin() + size); };
    std::vector<Case> cases;
    cases.push_back({"empty file", {}, peresources::kHeadersUnreadable});
    cases.push_back({"cut inside the headers", truncated(200), peresources::kHeadersUnreadable});
    // The section table still describes data beyond the cut, so the expected error comes from the
    // headers and not from a table.
    cases.push_back(
        {"cut inside the resource directory", truncated(place->directoryOffset + 12), peresources::kHeadersUnreadable});
    {
        // The section table still promises all of .rsrc, the file holds half of it.
        auto file = file_;
        // In a section header the stored size is at +16 and the virtual size at +8. The old stored
        // size is read first, so that the check below can show the section was really made
        // shorter.
        const std::uint32_t raw = *pe::ReadU32(file, place->sectionHeader + 16);
        testimage::Put32(file, place->sectionHeader + 16, 0x200);
        testimage::Put32(file, place->sectionHeader + 8, 0x200);
        ASSERT_GT(raw, 0x200u);
        cases.push_back({"resource section shorter than its directory", std::move(file), "resources: directory ("});
    }
    {
        auto file = file_;
        // Offset 14 of a table is its count of numbered entries.
        testimage::Put16(file, place->directoryOffset + 14, 0xffff);
        cases.push_back({"root table claims 65535 entries", std::move(file), "resources: table at offset 0x0 with"});
    }
    {
        auto file = file_;
        // The first type's table pointer aimed far beyond the directory.
        testimage::Put32(file, place->directoryOffset + 16 + 4, 0x80000000u | 0x7ffffff0u);
        cases.push_back(
            {"type table offset past the directory", std::move(file), "resources: table at offset 0x7ffffff0"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = ReadResources(c.file);
        // Fatal, because the next line dereferences the error.
        ASSERT_TRUE(r.err.has_value());
        // Only the start is compared: the sizes later in these messages change with the built
        // executable.
        EXPECT_EQ(r.err->message.substr(0, c.expected.size()), c.expected) << ErrorText(*r.err);
    }
}

// ---- the reader on images made here ----

struct Leaf {
    // One resource to be built: its place in the three levels, its code page and its bytes.
    ResourceName type, name;
    std::uint16_t language = kEnglishUnitedStates;
    std::uint32_t codePage = 0;
    std::vector<std::uint8_t> data;
};

ResourceName Named(const std::u16string& text) { return ResourceName{true, 0, text}; }
std::vector<std::uint8_t> Bytes(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

// Offsets inside the directory that BuildDirectory laid out.
struct Layout {
    std::uint32_t root = 0;
    // One type table per type, one language table per type and name pair, and one data entry per
    // leaf, listed in the order of the leaves.
    std::vector<std::uint32_t> typeTables, languageTables, dataEntries;
    std::uint32_t size = 0;
};

// A resource directory for `leaves`, given grouped by type and then name in
// the order the tables must list them, to be placed at `rva`. Layout: the root
// table, the type tables, the language tables, the data entries, the name
// strings, the data.
std::vector<std::uint8_t> BuildDirectory(const std::vector<Leaf>& leaves, std::uint32_t rva, Layout& layout) {
    struct NameGroup {
        ResourceName name;
        std::vector<std::size_t> leaves;
    };
    struct TypeGroup {
        ResourceName type;
        std::vector<NameGroup> names;
    };
    std::vector<TypeGroup> types;
    // Only neighbouring leaves are merged. If leaves of one type were not next to each other, the
    // type would be listed twice and the reader would refuse the directory.
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        if (types.empty() || !(types.back().type == leaves[i].type)) types.push_back({leaves[i].type, {}});
        auto& names = types.back().names;
        if (names.empty() || !(names.back().name == leaves[i].name)) names.push_back({leaves[i].name, {}});
        names.back().leaves.push_back(i);
    }
    // A table is a 16-byte header and 8 bytes per entry. For a single leaf the root table is at 0,
    // the type table at 24, the language table at 48 and the data entry at 72, so the fixed part
    // ends at 88.
    auto tableSize = [](std::size_t n) { return static_cast<std::uint32_t>(16 + 8 * n); };
    std::uint32_t at = tableSize(types.size());
    // Offsets are settled for the tables and data entries before a byte is written, because a
    // table holds the offsets of tables that come after it.
    for (const auto& t : types) {
        layout.typeTables.push_back(at);
        at += tableSize(t.names.size());
    }
    for (const auto& t : types) {
        for (const auto& n : t.names) {
            layout.languageTables.push_back(at);
            at += tableSize(n.leaves.size());
        }
    }
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        layout.dataEntries.push_back(at);
        at += 16;
    }

    std::vector<std::uint8_t> d(at, 0);
    // A number goes straight into the entry. A name is appended at the end of `d`, length first,
    // and the entry gets its offset with the high bit set; the fixed part in front does not move.
    auto putName = [&](std::size_t entryAt, const ResourceName& n) {
        if (!n.named) return testimage::Put32(d, entryAt, n.number);
        const auto stringAt = static_cast<std::uint32_t>(d.size());
        testimage::Put16(d, stringAt, static_cast<std::uint16_t>(n.text.size()));
        for (std::size_t i = 0; i < n.text.size(); ++i) testimage::Put16(d, stringAt + 2 + 2 * i, n.text[i]);
        testimage::Put32(d, entryAt, 0x80000000u | stringAt);
    };
    // Writes the two counts and the entries in the order given. It does not sort, so the caller
    // must list names before numbers and numbers in ascending order.
    auto putTable = [&](std::uint32_t tableAt, const std::vector<ResourceName>& names,
                        const std::vector<std::uint32_t>& targets) {
        std::uint16_t namedCount = 0;
        for (const auto& n : names) namedCount = static_cast<std::uint16_t>(namedCount + (n.named ? 1 : 0));
        testimage::Put16(d, tableAt + 12, namedCount);
        testimage::Put16(d, tableAt + 14, static_cast<std::uint16_t>(names.size() - namedCount));
        for (std::size_t i = 0; i < names.size(); ++i) {
            putName(tableAt + 16 + 8 * i, names[i]);
            testimage::Put32(d, tableAt + 16 + 8 * i + 4, targets[i]);
        }
    };
    std::vector<ResourceName> typeNames;
    std::vector<std::uint32_t> typeTargets;
    // Runs on across types without being reset, matching the single list in which the language
    // tables were laid out above.
    std::size_t languageTable = 0;
    for (std::size_t t = 0; t < types.size(); ++t) {
        typeNames.push_back(types[t].type);
        typeTargets.push_back(0x80000000u | layout.typeTables[t]);
        std::vector<ResourceName> names;
        std::vector<std::uint32_t> nameTargets;
        for (const auto& n : types[t].names) {
            names.push_back(n.name);
            nameTargets.push_back(0x80000000u | layout.languageTables[languageTable]);
            std::vector<ResourceName> languages;
            std::vector<std::uint32_t> dataTargets;
            for (std::size_t leaf : n.leaves) {
                languages.push_back(ResourceName::Number(leaves[leaf].language));
                // Without the high bit, as this leads to a data entry and not to a further table.
                dataTargets.push_back(layout.dataEntries[leaf]);
            }
            putTable(layout.languageTables[languageTable++], languages, dataTargets);
        }
        putTable(layout.typeTables[t], names, nameTargets);
    }
    putTable(layout.root, typeNames, typeTargets);
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        // Starts the data on a 4-byte boundary. A name string takes 2 + 2n bytes, so the directory
        // may end at 90 and the data then starts at 92.
        d.resize(testimage::AlignUp(static_cast<std::uint32_t>(d.size()), 4));
        const auto dataAt = static_cast<std::uint32_t>(d.size());
        d.insert(d.end(), leaves[i].data.begin(), leaves[i].data.end());
        // An address in the loaded image, not an offset in the directory. The result is therefore
        // only right when placed at the `rva` it was built for.
        testimage::Put32(d, layout.dataEntries[i], rva + dataAt);
        testimage::Put32(d, layout.dataEntries[i] + 4, static_cast<std::uint32_t>(leaves[i].data.size()));
        testimage::Put32(d, layout.dataEntries[i] + 8, leaves[i].codePage);
    }
    // Taken after the data is appended, so it covers tables, strings and data together.
    layout.size = static_cast<std::uint32_t>(d.size());
    return d;
}

// An image whose one section holds a resource directory; `spoil` may damage it
// (directory offsets are relative to the directory, as in the format).
struct ResourceImage {
    // Holds only the code section. The directory is kept apart in `directory`, so that a test can
    // patch it before File puts the image together.
    testimage::Image image;
    Layout layout;
    std::vector<std::uint8_t> directory;
    std::uint32_t rva = 0;

    explicit ResourceImage(const std::vector<Leaf>& leaves) {
        image.AddSection(".text", testimage::kCode | testimage::kRead | testimage::kExecute,
                         std::vector<std::uint8_t>(0x10, 0xc3));
        // Must be asked after .text is added and before .rsrc is, since the data entries need the
        // address that .rsrc is going to have.
        rva = image.NextRva();
        directory = BuildDirectory(leaves, rva, layout);
    }

    // Adds the section to a copy, so the call leaves this object unchanged and picks up whatever a
    // test has done to `directory` until then.
    std::vector<std::uint8_t> File() const {
        testimage::Image copy = image;
        copy.AddSection(".rsrc", testimage::kData | testimage::kRead, directory);
        copy.directories[pe::kDirResource] = {rva, static_cast<std::uint32_t>(directory.size())};
        return copy.Build();
    }
};

// With one leaf and four data bytes the directory is 92 bytes long: the data starts at 88. The
// damage cases below work on this layout.
const std::vector<Leaf> kOneManifest = {{ResourceName::Number(24), ResourceName::Number(1), 1033, 0, Bytes("<x/>")}};

TEST(ReadResources, ReadsTypesNamesAndLanguagesInDirectoryOrder) {
    // Covers a named type, a named resource before a numbered one, two languages under one name, a
    // code page other than 0 and a resource without data. The rows must stay in the order the
    // tables require.
    const std::vector<Leaf> leaves = {
        {Named(u"PNG"), ResourceName::Number(5), 1033, 0, Bytes("png bytes")},
        {ResourceName::Number(3), Named(u"Gr\u00fcn"), 1031, 1252, Bytes("green")},
        {ResourceName::Number(3), ResourceName::Number(7), 1031, 0, Bytes("de")},
        {ResourceName::Number(3), ResourceName::Number(7), 1033, 0, Bytes("en-us")},
        {ResourceName::Number(24), ResourceName::Number(1), 1033, 0, {}},
    };
    ResourceImage built(leaves);
    // Kept in a variable because the resources returned are views into it; a temporary would be
    // gone before the bytes are compared.
    const auto file = built.File();
    auto r = ReadResources(file);
    ASSERT_FALSE(r.err) << ErrorText(*r.err);
    // Fatal, since the loop indexes the result by the leaves' positions.
    ASSERT_EQ(r.value.size(), leaves.size());
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        SCOPED_TRACE(Key(r.value[i]));
        EXPECT_EQ(r.value[i].type, leaves[i].type);
        EXPECT_EQ(r.value[i].name, leaves[i].name);
        EXPECT_EQ(r.value[i].language, leaves[i].language);
        EXPECT_EQ(r.value[i].codePage, leaves[i].codePage);
        EXPECT_EQ(std::vector<std::uint8_t>(r.value[i].bytes.begin(), r.value[i].bytes.end()), leaves[i].data);
    }
    EXPECT_EQ(peresources::Describe(r.value[0].type), "\"PNG\"");
    EXPECT_EQ(peresources::Describe(r.value[1].name), "\"Gr\\u00fcn\"");
}

TEST(ReadResources, ImageWithoutResourceDirectoryHasNone) {
    testimage::Image image;
    image.AddSection(".text", testimage::kCode | testimage::kRead | testimage::kExecute,
                     std::vector<std::uint8_t>(0x10, 0xc3));
    // No resource directory is entered in the image, and the reader must take that as an empty
    // list and not as an error.
    auto r = ReadResources(image.Build());
    ASSERT_FALSE(r.err) << ErrorText(*r.err);
    EXPECT_TRUE(r.value.empty());
}

struct Spoiled {
    const char* what;
    // Damages the directory of the one-manifest image (type 24, name 1,
    // language 1033) before the file is built; returns the expected message.
    std::string (*spoil)(ResourceImage&);
};

// Offset of a root table entry: 16 for the first, 24 for the second. Its target field is 4 bytes
// further on.
std::uint32_t RootEntry(std::size_t i) { return static_cast<std::uint32_t>(16 + 8 * i); }

const Spoiled kSpoiled[] = {
    {"root table claims more entries than the directory holds",
     [](ResourceImage& b) {
         // 65535 entries would need 16 + 8 * 65535 bytes, far more than the directory has. The
         // message repeats the count claimed.
         testimage::Put16(b.directory, 14, 0xffff);
         return Format(peresources::kFmtTableCutShort, 0u, 0xffffu, b.layout.size);
     }},
    {"type entry points at data",
     [](ResourceImage& b) {
         // A data entry's offset has no high bit, so the entry no longer leads to a table.
         testimage::Put32(b.directory, RootEntry(0) + 4, b.layout.dataEntries[0]);
         return Format(peresources::kFmtTableExpected, "24");
     }},
    {"type table offset past the directory",
     [](ResourceImage& b) {
         // The table header itself is out of reach here, so no count can be read and the message
         // reports 0 entries.
         testimage::Put32(b.directory, RootEntry(0) + 4, 0x80000000u | 0x7ffffff0u);
         return Format(peresources::kFmtTableCutShort, 0x7ffffff0u, 0u, b.layout.size);
     }},
    {"name entry points at data",
     [](ResourceImage& b) {
         // The same damage one level down; the path in the message grows to "24/1".
         testimage::Put32(b.directory, b.layout.typeTables[0] + 16 + 4, b.layout.dataEntries[0]);
         return Format(peresources::kFmtTableExpected, "24/1");
     }},
    {"language entry points back at the root table",
     [](ResourceImage& b) {
         // Offset 0 with the high bit set is the root table. The reader goes down a fixed three
         // levels, so this loop is refused at the language entry instead of being followed.
         testimage::Put32(b.directory, b.layout.languageTables[0] + 16 + 4, 0x80000000u);
         return Format(peresources::kFmtDataExpected, "24/1/1033");
     }},
    {"language entry given as a name",
     [](ResourceImage& b) {
         // The root table's first word (0) read as a name string: the empty name.
         testimage::Put16(b.directory, b.layout.languageTables[0] + 12, 1);
         // Both counts have to change. With the entry still counted as a number, the order check
         // would fail first and the language check would not be reached.
         testimage::Put16(b.directory, b.layout.languageTables[0] + 14, 0);
         testimage::Put32(b.directory, b.layout.languageTables[0] + 16, 0x80000000u);
         return Format(peresources::kFmtNamedLanguage, "24/1/\"\"");
     }},
    {"data entry past the directory",
     [](ResourceImage& b) {
         // Leaves 8 of the 16 bytes a data entry needs: at a size of 92 it would start at 84.
         testimage::Put32(b.directory, b.layout.languageTables[0] + 16 + 4, b.layout.size - 8);
         return Format(peresources::kFmtDataEntryCutShort, "24/1/1033", b.layout.size - 8, b.layout.size);
     }},
    {"data outside every section",
     [](ResourceImage& b) {
         // The address belongs to no section; the size stays at the 4 bytes of "<x/>", which the
         // message shows.
         testimage::Put32(b.directory, b.layout.dataEntries[0], 0x00f00000u);
         return Format(peresources::kFmtDataOutside, "24/1/1033", 4u, 0x00f00000u);
     }},
    {"data longer than its section",
     [](ResourceImage& b) {
         // The address stays right and only the size is wrong, so this shows that the end of the
         // data is checked as well as its start.
         testimage::Put32(b.directory, b.layout.dataEntries[0] + 4, 0x10000000u);
         return Format(peresources::kFmtDataOutside, "24/1/1033", 0x10000000u,
                       *pe::ReadU32(b.directory, b.layout.dataEntries[0]));
     }},
    {"name string past the directory",
     [](ResourceImage& b) {
         testimage::Put16(b.directory, 12, 1);
         testimage::Put16(b.directory, 14, 0);
         // A single byte is left at this offset, too little for the 16-bit length in front of a
         // name.
         testimage::Put32(b.directory, RootEntry(0), 0x80000000u | (b.layout.size - 1));
         return Format(peresources::kFmtNameCutShort, b.layout.size - 1, b.layout.size);
     }},
    {"named entry counted among the numbered ones",
     [](ResourceImage& b) {
         // The table still counts no named entries, so a name in the first position is out of
         // place. Offset 0 reads as the empty name, shown as two quotes.
         testimage::Put32(b.directory, RootEntry(0), 0x80000000u);
         return Format(peresources::kFmtEntryOutOfOrder, "\"\"");
     }},
    {"id wider than 16 bits",
     [](ResourceImage& b) {
         // The low 16 bits are 24, the right type. Cutting the number short without a check would
         // make this directory look sound.
         testimage::Put32(b.directory, RootEntry(0), 0x10018u);
         return Format(peresources::kFmtEntryOutOfOrder, "0x10018");
     }},
};

class SpoiledDirectory : public ::testing::TestWithParam<Spoiled> {};

TEST_P(SpoiledDirectory, GivesItsError) {
    ResourceImage built(kOneManifest);
    // The damage must come before File, which copies the directory. The expected text is worked
    // out by the same function, as it depends on the layout.
    const std::string expected = GetParam().spoil(built);
    auto r = ReadResources(built.File());
    ASSERT_TRUE(r.err.has_value());
    EXPECT_EQ(ErrorText(*r.err), expected);
}

INSTANTIATE_TEST_SUITE_P(ReadResources, SpoiledDirectory, ::testing::ValuesIn(kSpoiled),
                         [](const ::testing::TestParamInfo<Spoiled>& info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores, so spaces
                             // and hyphens in `what` are dropped. What remains must still differ
                             // between the cases.
                             for (const char* p = info.param.what; *p != '\0'; ++p) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // values, which a plain char can have.
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name;
                         });

TEST(ReadResources, NumbersThatDoNotAscendAreRejected) {
    ResourceImage built({{ResourceName::Number(3), ResourceName::Number(1), 1033, 0, Bytes("a")},
                         {ResourceName::Number(24), ResourceName::Number(1), 1033, 0, Bytes("b")}});
    // Built in ascending order and then swapped, so only the numbers are wrong and the targets
    // stay valid. The error names "3", the second entry, as it comes after 24.
    testimage::Put32(built.directory, RootEntry(0), 24);
    testimage::Put32(built.directory, RootEntry(1), 3);
    auto r = ReadResources(built.File());
    ASSERT_TRUE(r.err.has_value());
    EXPECT_EQ(ErrorText(*r.err), Format(peresources::kFmtEntryOutOfOrder, "3"));
}

TEST(ReadResources, DirectoryOutsideTheSectionsIsRejected) {
    ResourceImage built(kOneManifest);
    // Puts the image together by hand, since File would enter the right address and size for the
    // directory.
    testimage::Image image = built.image;
    image.AddSection(".rsrc", testimage::kData | testimage::kRead, built.directory);
    image.directories[pe::kDirResource] = {0x00f00000u, built.layout.size};
    auto r = ReadResources(image.Build());
    ASSERT_TRUE(r.err.has_value());
    EXPECT_EQ(ErrorText(*r.err), Format(peresources::kFmtDirectoryOutside, built.layout.size, 0x00f00000u));
}

TEST(ReadResources, DirectoryTooShortForItsRootTableIsRejected) {
    ResourceImage built(kOneManifest);
    testimage::Image image = built.image;
    image.AddSection(".rsrc", testimage::kData | testimage::kRead, built.directory);
    // Eight bytes cannot hold the 16-byte table header. The counts at 12 and 14 are out of reach,
    // hence the 0 entries in the message.
    image.directories[pe::kDirResource] = {built.rva, 8};
    auto r = ReadResources(image.Build());
    ASSERT_TRUE(r.err.has_value());
    EXPECT_EQ(ErrorText(*r.err), Format(peresources::kFmtTableCutShort, 0u, 0u, 8u));
}

TEST(ReadResources, BrokenHeadersCarryTheHeaderError) {
    auto file = ResourceImage(kOneManifest).File();
    file[0x80] = 'X';  // the PE signature
    auto r = ReadResources(file);
    ASSERT_TRUE(r.err.has_value());
    // The outer message only says that the headers failed; the precise reason must survive as the
    // cause, which is checked for null before use.
    EXPECT_EQ(r.err->message, peresources::kHeadersUnreadable);
    ASSERT_NE(r.err->Cause(), nullptr);
    EXPECT_EQ(r.err->Cause()->message, "pe: bad signature");
}

// Tables shared many times over: 65535 types all lead to one table of 65535
// names, which all lead to one language and one data entry. That is over four
// billion resources; the walk stops at its entry limit instead.
TEST(ReadResources, TablesSharedManyTimesOverStopAtTheEntryLimit) {
    constexpr std::uint32_t kEntries = 0xffff;
    // 16 + 8 * 65535 = 524296 bytes for each of the two large tables.
    constexpr std::uint32_t kTable = 16 + 8 * kEntries;
    // The tables lie one after another. The language table has a single entry, so it takes 24
    // bytes and the data entry follows it directly.
    constexpr std::uint32_t kTypes = 0, kNames = kTable, kLanguages = 2 * kTable, kData = 2 * kTable + 24;
    // Room for the 16-byte data entry and the four data bytes behind it.
    std::vector<std::uint8_t> d(kData + 16 + 4, 0);
    testimage::Image image;
    const std::uint32_t rva = image.NextRva();
    for (std::uint32_t table : {kTypes, kNames}) {
        testimage::Put16(d, table + 14, static_cast<std::uint16_t>(kEntries));
        for (std::uint32_t i = 0; i < kEntries; ++i) {
            // The ids 0 to 65534 ascend, so the order check passes and only the entry limit can
            // stop the walk.
            testimage::Put32(d, table + 16 + 8 * i, i);
            // The types table points to the names table, and the names table to the one language
            // table.
            testimage::Put32(d, table + 16 + 8 * i + 4, 0x80000000u | (table == kTypes ? kNames : kLanguages));
        }
    }
    testimage::Put16(d, kLanguages + 14, 1);
    testimage::Put32(d, kLanguages + 16, kEnglishUnitedStates);
    testimage::Put32(d, kLanguages + 16 + 4, kData);
    testimage::Put32(d, kData, rva + kData + 16);
    testimage::Put32(d, kData + 4, 4);
    image.AddSection(".rsrc", testimage::kData | testimage::kRead, d);
    image.directories[pe::kDirResource] = {rva, static_cast<std::uint32_t>(d.size())};
    auto r = ReadResources(image.Build());
    ASSERT_TRUE(r.err.has_value());
    // The first type visits 3 * 65535 = 196605 entries and the second type's names bring that to
    // 262140. The limit is 262144, so the fifth language table after that goes over it.
    EXPECT_EQ(ErrorText(*r.err), Format(peresources::kFmtTooManyEntries, peresources::kMaxEntries));
}

// The version reader rejects a damaged resource instead of reading past it.
TEST_F(LoomsteadExe, VersionReaderRejectsDamagedCopies) {
    const Resource* resource = Find(kRtVersion, 1);
    ASSERT_NE(resource, nullptr);
    const std::vector<std::uint8_t> good(resource->bytes.begin(), resource->bytes.end());
    // Shows that the undamaged copy is readable, so the errors below are due to the changes.
    ASSERT_FALSE(versioninfo::Read(good).err);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* expected;
    };
    // Changes one byte in a new copy, which keeps the cases independent of one another.
    auto with = [&](std::size_t at, std::uint8_t value) {
        auto copy = good;
        copy[at] = value;
        return copy;
    };
    // The header takes 6 bytes and the 16 characters of the key 32 more, which makes 38, rounded
    // up to 40.
    const std::size_t fixedAt = 40;  // after the header and "VS_VERSION_INFO" with its zero, aligned to 4
    // Byte 1 is the high half of the root's 16-bit length, so 0xff makes it at least 0xff00. Byte
    // 6 is the first letter of the key.
    std::vector<Case> cases = {
        {"empty", {}, "node header cut short"},
        {"root longer than the resource", with(1, 0xff), "node length"},
        {"fixed part without its signature", with(fixedAt, 0), "fixed part has no signature"},
        {"root key changed", with(6, 'X'), "root key is XS_VERSION_INFO"},
        {"cut inside the string table", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2),
         "node length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = versioninfo::Read(c.bytes);
        ASSERT_TRUE(r.err.has_value());
        // Compares only the start of the message, so the expected texts need not repeat the
        // lengths that follow.
        EXPECT_EQ(r.err->message.rfind(c.expected, 0), 0u) << r.err->message;
    }
}

}  // namespace
