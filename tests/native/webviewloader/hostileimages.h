// Two hostile images that once made the parser do runaway work, built byte by
// byte: the native layout tests check the parser's answer to them, and the
// image fuzz target's regression set runs them under a time and memory limit.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/native/webviewloader/testimage.h"

namespace testimage {

// About 11 KB of file declaring a 16 MB image whose export directory lists
// about four million names, every slot empty (RVA 0). A lookup that walked the
// table would compare (and once copied) four million strings. A smaller
// `imageSize` (more than 256 KiB, a multiple of 4 KiB) gives the same shape
// with fewer names: 0x10000 fewer than a quarter of the image's bytes.
inline std::vector<std::uint8_t> ManyEmptyExportNames(std::uint32_t imageSize = 16u << 20) {
    Image built;
    const std::uint32_t r = built.NextRva();
    const std::uint32_t memory = imageSize - r;
    std::vector<std::uint8_t> edata(10 * 1024, 0);
    const std::uint32_t names = imageSize / 4 - 0x10000;
    Put32(edata, 16, 1);           // ordinal base
    Put32(edata, 20, 1);           // functions
    Put32(edata, 24, names);       // names
    Put32(edata, 28, r + 0x40);    // function table: one entry
    Put32(edata, 32, r + 0x1000);  // name table: past the raw data, all zero
    Put32(edata, 36, r + 0x1000);  // ordinal table: the same zeros
    Put32(edata, 0x40, 0x1234);
    built.AddSection(".edata", kRead, edata, memory);
    built.directories[0] = {r, 0x40};
    return built.Build();
}

// About 257 KB of file whose import directory has 6000 descriptors that all
// share one table of 17300 thunks, each naming the same 4000-byte import. Read
// naively that is about 100 million symbols and hundreds of gigabytes of name copies.
inline std::vector<std::uint8_t> RepeatedImportNames() {
    Image built;
    const std::uint32_t r = built.NextRva();
    constexpr std::uint32_t kDescriptors = 6000, kThunks = 17300, kNameLength = 4000;
    constexpr std::uint32_t kThunksAt = (kDescriptors + 1) * 20;
    constexpr std::uint32_t kLibraryAt = kThunksAt + (kThunks + 1) * 8;
    constexpr std::uint32_t kHintNameAt = kLibraryAt + 16;
    std::vector<std::uint8_t> idata(kHintNameAt + 2 + kNameLength + 1, 0);
    for (std::uint32_t d = 0; d < kDescriptors; ++d) {
        Put32(idata, d * 20 + 0, r + kThunksAt);
        Put32(idata, d * 20 + 12, r + kLibraryAt);
        Put32(idata, d * 20 + 16, r + kThunksAt);
    }
    for (std::uint32_t t = 0; t < kThunks; ++t) Put64(idata, kThunksAt + t * 8, r + kHintNameAt);
    PutString(idata, kLibraryAt, "repeat.dll");
    PutString(idata, kHintNameAt + 2, std::string(kNameLength, 'N'));
    built.AddSection(".idata", kRead | kWrite, idata);
    built.directories[1] = {r, kDescriptors * 20};
    return built.Build();
}

}  // namespace testimage
