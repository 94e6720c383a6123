// Microsoft's carried WebView2Loader.dll laid out the way the loader (and the
// image fuzz target) lays it out: moved once by 64 KiB with the matching
// base, every table read, and moved back to the very same bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "webviewloader/imagelayout.h"
#include "webviewloader/peimage.h"

namespace pe = webviewloader::pe;

namespace {

TEST(CarriedLoaderLayout, MovesReadsItsTablesAndMovesBackUnchanged) {
#ifndef LOOMSTEAD_CARRIED_LOADER_FILE
    GTEST_SKIP() << "no WebView2Loader.dll was given to the build";
#else
    std::ifstream in(LOOMSTEAD_CARRIED_LOADER_FILE, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = pe::ParseHeaders(file);
    ASSERT_FALSE(parsed.err) << parsed.err->message;
    const pe::Headers& h = parsed.value;
    ASSERT_TRUE(pe::IsRelocatable(h));
    std::vector<std::uint8_t> image(h.SizeOfImage, 0);
    ASSERT_FALSE(pe::CopySections(h, file, image));
    const std::vector<std::uint8_t> placed = image;

    for (const std::uint64_t delta : {0x10000ull, 0x7ff000000000ull - h.ImageBase}) {
        std::vector<std::uint8_t> moved = placed;
        ASSERT_FALSE(pe::ApplyRelocations(h, moved, delta));
        EXPECT_NE(moved, placed);
        auto tls = pe::ReadTls(h, moved, h.ImageBase + delta);
        ASSERT_FALSE(tls.err) << tls.err->message;
        ASSERT_TRUE(tls.value);
        EXPECT_LT(tls.value->IndexRva, h.SizeOfImage);
        // At the wrong base the same table points outside the image.
        EXPECT_TRUE(pe::ReadTls(h, moved, h.ImageBase + delta + 0x10000).err);

        auto imports = pe::ReadImports(h, moved);
        ASSERT_FALSE(imports.err) << imports.err->message;
        ASSERT_EQ(imports.value.size(), 1u);
        EXPECT_EQ(imports.value[0].Name, "KERNEL32.dll");
        auto entry = pe::FindExport(h, moved, "CreateCoreWebView2EnvironmentWithOptions");
        ASSERT_FALSE(entry.err) << entry.err->message;
        EXPECT_TRUE(entry.value);

        ASSERT_FALSE(pe::ApplyRelocations(h, moved, 0 - delta));
        EXPECT_EQ(moved, placed);
    }
#endif
}

}  // namespace
