// The parser's work stays bounded on hostile images: exports are found by
// bisection with names compared in place, names are capped in length, and the
// import reader's total is capped by the image's size.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/native/webviewloader/hostileimages.h"
#include "tests/native/webviewloader/testimage.h"
#include "webviewloader/imagelayout.h"
#include "webviewloader/messages.h"

namespace pe = webviewloader::pe;
using testimage::Put16;
using testimage::Put32;
using testimage::Put64;
using testimage::PutString;

namespace {

// A file parsed and laid out as the loader lays it out.
struct Laid {
    pe::Headers headers;
    std::vector<std::uint8_t> image;
    // A failed expectation here does not end the test: gtest's fatal ASSERT macros need a function
    // returning void, so a constructor has to use EXPECT.
    explicit Laid(const std::vector<std::uint8_t>& file) {
        auto parsed = pe::ParseHeaders(file);
        EXPECT_FALSE(parsed.err) << parsed.err->message;
        headers = parsed.value;
        // Zeroed before the copy, so memory that no section supplies reads as zero. The export
        // table of four million slots relies on this, as its slots lie past the raw data.
        image.assign(headers.SizeOfImage, 0);
        EXPECT_FALSE(pe::CopySections(headers, file, image));
    }
};

// Zero padding makes byte order agree with number order up to 9999, which Exporting needs: "F0007"
// sorts before "F0010", while an unpadded "F10" would come before "F7".
std::string NameOf(unsigned i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04u", i);
    return name;
}

// Exports named `names` (already in byte order), the i-th at RVA 0x2000 + i.
std::vector<std::uint8_t> Exporting(const std::vector<std::string>& names) {
    testimage::Image built;
    const std::uint32_t r = built.NextRva();
    const auto n = static_cast<std::uint32_t>(names.size());
    // The tables follow the 0x40 bytes kept for the directory. With four names: functions at 0x40,
    // name addresses at 0x50, ordinals at 0x60, strings from 0x68.
    const std::uint32_t functions = 0x40, table = functions + 4 * n, ordinals = table + 4 * n,
                        strings = ordinals + 2 * n;
    std::vector<std::uint8_t> edata(strings, 0);
    Put32(edata, 16, 1);
    Put32(edata, 20, n);
    Put32(edata, 24, n);
    Put32(edata, 28, r + functions);
    Put32(edata, 32, r + table);
    Put32(edata, 36, r + ordinals);
    std::uint32_t at = strings;
    for (std::uint32_t i = 0; i < n; ++i) {
        Put32(edata, functions + 4 * i, 0x2000 + i);
        Put32(edata, table + 4 * i, r + at);
        Put16(edata, ordinals + 2 * i, static_cast<std::uint16_t>(i));
        PutString(edata, at, names[i]);
        at += static_cast<std::uint32_t>(names[i].size()) + 1;
    }
    built.AddSection(".edata", testimage::kRead, edata);
    built.AddSection(".text", testimage::kRead | testimage::kExecute, std::vector<std::uint8_t>(0x1000, 0xc3));
    // The directory claims only 0x40 bytes, so the addresses 0x2000 + i fall outside it. An export
    // address inside the directory's range means a forwarder string, not code.
    built.directories[pe::kDirExport] = {r, 0x40};
    return built.Build();
}

// One library importing `name`.
std::vector<std::uint8_t> Importing(const std::string& name) {
    testimage::Image built;
    const std::uint32_t r = built.NextRva();
    // The last three bytes are the two-byte hint before the name and the zero after it. The zeros
    // left elsewhere end the thunk table after one entry and the descriptor list after one
    // library.
    std::vector<std::uint8_t> idata(0x100 + name.size() + 3, 0);
    Put32(idata, 0, r + 0x40);
    Put32(idata, 12, r + 0x60);
    Put32(idata, 16, r + 0x40);
    Put64(idata, 0x40, r + 0x100);
    PutString(idata, 0x60, "helper.dll");
    PutString(idata, 0x102, name);
    built.AddSection(".idata", testimage::kRead | testimage::kWrite, idata);
    built.directories[pe::kDirImport] = {r, 40};
    return built.Build();
}

// Checking the address as well as the hit proves that the matching slot was chosen. The absent
// names probe before the first entry, after the last, and between neighbours: "F00000" extends
// "F0000" and sorts just ahead of "F0001".
TEST(FindExport, BisectsASortedTableOfManyNames) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < 3000; ++i) names.push_back(NameOf(i));
    Laid laid(Exporting(names));
    for (unsigned i = 0; i < names.size(); i += 7) {
        auto r = pe::FindExport(laid.headers, laid.image, names[i]);
        ASSERT_FALSE(r.err) << r.err->message;
        ASSERT_TRUE(r.value) << names[i];
        EXPECT_EQ(r.value->Rva, 0x2000u + i) << names[i];
    }
    for (const char* absent : {"", "A", "F", "F0", "F00000", "F0000\x01", "F2999 ", "F3000", "G", "\xff"}) {
        auto r = pe::FindExport(laid.headers, laid.image, absent);
        ASSERT_FALSE(r.err) << r.err->message;
        EXPECT_FALSE(r.value) << absent;
    }
}

// Bytes compare as unsigned, as the table's order is defined.
TEST(FindExport, OrdersNamesAsUnsignedBytes) {
    // Compared as signed bytes, 0x80 and 0xff would sort below 0x7f, so a search for "a\x7f" that
    // met "a\x80" first would turn the wrong way and miss it.
    Laid laid(Exporting({"Ab", "a\x7f", "a\x80", "a\xff"}));
    for (const char* name : {"Ab", "a\x7f", "a\x80", "a\xff"}) {
        auto r = pe::FindExport(laid.headers, laid.image, name);
        ASSERT_FALSE(r.err) << r.err->message;
        EXPECT_TRUE(r.value) << name;
    }
}

struct LengthCase {
    const char* name;
    std::size_t length;
    bool accepted;
};

class NameLength : public ::testing::TestWithParam<LengthCase> {};

// One length goes through both readers, which must agree on the cap. The import error names
// address 0x1102: the section at 0x1000, plus 0x100 for the entry and 2 for its hint.
TEST_P(NameLength, IsCappedForExportsAndImports) {
    const std::string name(GetParam().length, 'N');
    Laid exporting(Exporting({name}));
    auto exported = pe::FindExport(exporting.headers, exporting.image, name);
    Laid importing(Importing(name));
    auto imported = pe::ReadImports(importing.headers, importing.image);
    if (GetParam().accepted) {
        ASSERT_FALSE(exported.err) << exported.err->message;
        EXPECT_TRUE(exported.value);
        ASSERT_FALSE(imported.err) << imported.err->message;
        ASSERT_EQ(imported.value.size(), 1u);
        EXPECT_EQ(imported.value[0].Symbols.at(0).Name, name);
    } else {
        ASSERT_TRUE(exported.err);
        EXPECT_NE(exported.err->message.find("is longer than 4096 bytes"), std::string::npos) << exported.err->message;
        ASSERT_TRUE(imported.err);
        EXPECT_EQ(imported.err->message, webviewloader::Format(webviewloader::kFmtNameTooLong, 0x1102ull, 4096u));
    }
}

// The cap is inclusive and leaves out the terminating zero: 4096 characters pass and 4097 fail.
INSTANTIATE_TEST_SUITE_P(Lengths, NameLength,
                         ::testing::Values(LengthCase{"Short", 1, true}, LengthCase{"AtTheCap", 4096, true},
                                           LengthCase{"OneOver", 4097, false}, LengthCase{"FarOver", 40000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The directory claims 4194304 - 65536 = 4128768 names, which halving exhausts in about 22 probes.
// The two size checks confirm the premise, a tiny file that expands to 16 MiB.
TEST(HostileImages, FourMillionEmptyExportSlotsAreBisectedNotWalked) {
    const auto file = testimage::ManyEmptyExportNames();
    EXPECT_LT(file.size(), 12u * 1024);
    Laid laid(file);
    EXPECT_EQ(laid.headers.SizeOfImage, 16u << 20);
    auto r = pe::FindExport(laid.headers, laid.image, "CreateCoreWebView2EnvironmentWithOptions");
    ASSERT_FALSE(r.err) << r.err->message;
    EXPECT_FALSE(r.value);
}

// 6000 descriptors times 17300 thunks would give 103.8 million symbols. The reader has to stop
// with an error once its budget, a fixed multiple of the laid-out image's size, is spent.
TEST(HostileImages, RepeatedImportNamesRunOutOfTheBudget) {
    const auto file = testimage::RepeatedImportNames();
    EXPECT_GT(file.size(), 250u * 1024);
    EXPECT_LT(file.size(), 264u * 1024);
    Laid laid(file);
    auto r = pe::ReadImports(laid.headers, laid.image);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->message,
              webviewloader::Format(webviewloader::kFmtImportBudget,
                                    static_cast<unsigned long long>(pe::kImportBudgetFactor) * laid.image.size(),
                                    pe::kImportBudgetFactor));
}

}  // namespace
