// Builds small PE32+ images byte by byte for the parser and layout tests, so
// that each test shows exactly which field it breaks.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace testimage {

inline constexpr std::uint32_t kFileAlignment = 0x200;
inline constexpr std::uint32_t kSectionAlignment = 0x1000;
// The section table starts at 0x188, which leaves room for 15 entries of 40 bytes; a sixteenth
// would run into the first section's raw data.
inline constexpr std::uint32_t kHeadersSize = 0x400;
inline constexpr std::uint32_t kPeOffset = 0x80;
// The signature takes 4 bytes and the file header 20, so this is 0x98.
inline constexpr std::uint32_t kOptionalHeaderOffset = kPeOffset + 4 + 20;
// The fixed PE32+ fields take 112 bytes and the 16 directories 8 each, 240 in all.
inline constexpr std::uint32_t kOptionalHeaderSize = 112 + 16 * 8;
inline constexpr std::uint32_t kSectionTableOffset = kOptionalHeaderOffset + kOptionalHeaderSize;

inline constexpr std::uint32_t kRead = 0x40000000, kWrite = 0x80000000, kExecute = 0x20000000;
inline constexpr std::uint32_t kCode = 0x00000020, kData = 0x00000040;

// 0x210 aligned to 0x200 gives 0x400, and 0 stays 0. The sum v + a - 1 must fit in 32 bits.
inline std::uint32_t AlignUp(std::uint32_t v, std::uint32_t a) { return (v + a - 1) / a * a; }

// The Put helpers write little-endian whatever the host's byte order, and grow the buffer with
// zeros when the value would end past it.
inline void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    for (int i = 0; i < 2; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    if (b.size() < at + 8) b.resize(at + 8);
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The closing zero byte is written too.
inline void PutString(std::vector<std::uint8_t>& b, std::size_t at, const std::string& s) {
    if (b.size() < at + s.size() + 1) b.resize(at + s.size() + 1);
    std::memcpy(b.data() + at, s.c_str(), s.size() + 1);
}

struct SectionLayout {
    std::string name;
    std::uint32_t characteristics = 0;
    std::vector<std::uint8_t> data;
    std::uint32_t virtualSize = 0;  // 0: the data's size
    std::uint32_t rva = 0;          // set by Image::AddSection
};

struct DirectoryEntry {
    std::uint32_t rva = 0, size = 0;
};

// A PE32+ DLL for x64 with the sections added to it, laid out one page per
// section in memory and one file-alignment unit apart on disk.
struct Image {
    std::uint16_t machine = 0x8664;
    std::uint16_t magic = 0x20b;
    std::uint16_t characteristics = 0x2022;  // executable, large address aware, DLL
    std::uint16_t dllCharacteristics = 0x0160;
    std::uint64_t imageBase = 0x180000000ull;
    std::uint32_t entryPoint = 0;
    std::uint32_t numberOfRvaAndSizes = 16;
    std::array<DirectoryEntry, 16> directories{};
    std::vector<SectionLayout> sections;

    // The RVA the next added section will get.
    std::uint32_t NextRva() const {
        std::uint32_t rva = kSectionAlignment;
        for (const auto& s : sections) {
            // Each pass replaces the result, so the last section decides; this holds because
            // sections are added in rising RVA order. The minimum of 1 gives even an empty section
            // a page of its own, so no two share an RVA.
            rva = s.rva + AlignUp(std::max<std::uint32_t>(
                                      s.virtualSize ? s.virtualSize : static_cast<std::uint32_t>(s.data.size()), 1),
                                  kSectionAlignment);
        }
        return rva;
    }

    // Returns the section's RVA, for use in an entry point or a directory.
    std::uint32_t AddSection(std::string name, std::uint32_t characteristics, std::vector<std::uint8_t> data,
                             std::uint32_t virtualSize = 0) {
        SectionLayout s{std::move(name), characteristics, std::move(data), virtualSize, NextRva()};
        sections.push_back(std::move(s));
        return sections.back().rva;
    }

    // The next free RVA is also the page-aligned end of the image; with no sections that is
    // 0x1000, the page of the headers.
    std::uint32_t SizeOfImage() const { return NextRva(); }

    // Leaves the Image unchanged, so a test can build it again for a fresh copy. Header fields not
    // written here stay zero.
    std::vector<std::uint8_t> Build() const {
        std::vector<std::uint8_t> f(kHeadersSize, 0);
        f[0] = 'M';
        f[1] = 'Z';
        Put32(f, 0x3c, kPeOffset);
        f[kPeOffset] = 'P';
        f[kPeOffset + 1] = 'E';
        const std::size_t fh = kPeOffset + 4;
        Put16(f, fh + 0, machine);
        Put16(f, fh + 2, static_cast<std::uint16_t>(sections.size()));
        Put16(f, fh + 16, static_cast<std::uint16_t>(kOptionalHeaderSize));
        Put16(f, fh + 18, characteristics);
        const std::size_t oh = kOptionalHeaderOffset;
        Put16(f, oh + 0, magic);
        Put32(f, oh + 16, entryPoint);
        Put64(f, oh + 24, imageBase);
        Put32(f, oh + 32, kSectionAlignment);
        Put32(f, oh + 36, kFileAlignment);
        Put16(f, oh + 40, 6);
        Put16(f, oh + 48, 6);
        Put32(f, oh + 56, SizeOfImage());
        Put32(f, oh + 60, kHeadersSize);
        Put16(f, oh + 68, 2);
        Put16(f, oh + 70, dllCharacteristics);
        Put32(f, oh + 108, numberOfRvaAndSizes);
        // All 16 entries are written whatever numberOfRvaAndSizes says, so a test can declare a
        // different count without moving the section table.
        for (std::size_t i = 0; i < directories.size(); ++i) {
            Put32(f, oh + 112 + i * 8, directories[i].rva);
            Put32(f, oh + 112 + i * 8 + 4, directories[i].size);
        }
        std::uint32_t raw = kHeadersSize;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const SectionLayout& s = sections[i];
            const std::size_t at = kSectionTableOffset + i * 40;
            // Names longer than 8 bytes are cut; shorter ones are padded by the zeros already in
            // the buffer.
            std::memcpy(f.data() + at, s.name.data(), std::min<std::size_t>(s.name.size(), 8));
            const auto dataSize = static_cast<std::uint32_t>(s.data.size());
            Put32(f, at + 8, s.virtualSize ? s.virtualSize : dataSize);
            Put32(f, at + 12, s.rva);
            const std::uint32_t rawSize = AlignUp(dataSize, kFileAlignment);
            Put32(f, at + 16, rawSize);
            // A section without data gets pointer 0 and does not advance raw, so the next
            // section's data follows directly.
            Put32(f, at + 20, rawSize ? raw : 0);
            Put32(f, at + 36, s.characteristics);
            if (rawSize) {
                // Grown before the copy, as resizing may move the buffer; the bytes after the data
                // stay zero as padding.
                f.resize(raw + rawSize, 0);
                std::memcpy(f.data() + raw, s.data.data(), dataSize);
                raw += rawSize;
            }
        }
        return f;
    }
};

// File offset of a section's raw data in Image::Build()'s output.
inline std::uint32_t RawOffset(const Image& image, std::size_t index) {
    // Repeats the way Build advances raw, so the two must change together. In an image whose first
    // section has 0x30 bytes, index 1 gives 0x400 + 0x200 = 0x600.
    std::uint32_t raw = kHeadersSize;
    for (std::size_t i = 0; i < index; ++i)
        raw += AlignUp(static_cast<std::uint32_t>(image.sections[i].data.size()), kFileAlignment);
    return raw;
}

}  // namespace testimage
