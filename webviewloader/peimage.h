// PE/COFF header parser. Portable: it reads bytes and knows nothing of Windows,
// so it is tested natively and fuzzed. Every offset, size and count taken from
// the file is checked before use; a malformed file gets an error, never a read
// outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "internal/errors/errors.h"

namespace webviewloader::pe {

struct DataDirectory {
    std::uint32_t VirtualAddress = 0;
    std::uint32_t Size = 0;
};

struct Section {
    std::string Name;  // up to 8 bytes, cut at the first NUL
    std::uint32_t VirtualSize = 0, VirtualAddress = 0, SizeOfRawData = 0, PointerToRawData = 0, Characteristics = 0;
};

struct Headers {
    std::uint16_t Machine = 0;
    std::uint16_t Characteristics = 0;
    std::uint16_t Magic = 0;
    std::uint32_t AddressOfEntryPoint = 0;
    std::uint64_t ImageBase = 0;
    std::uint32_t SectionAlignment = 0, FileAlignment = 0, SizeOfImage = 0, SizeOfHeaders = 0;
    std::uint16_t DllCharacteristics = 0;
    std::vector<DataDirectory> DataDirectories;  // NumberOfRvaAndSizes entries, at most 16
    std::vector<Section> Sections;

    // The directory at `index`, or an empty one when the header has fewer.
    DataDirectory Directory(std::size_t index) const {
        return index < DataDirectories.size() ? DataDirectories[index] : DataDirectory{};
    }
};

inline constexpr std::size_t kDirExport = 0, kDirImport = 1, kDirResource = 2, kDirException = 3, kDirBaseReloc = 5,
                             kDirTls = 9;

inline constexpr std::uint16_t kMachineI386 = 0x14c;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kMagicPe32 = 0x10b;
inline constexpr std::uint16_t kMagicPe32Plus = 0x20b;

// File characteristics.
inline constexpr std::uint16_t kFileRelocsStripped = 0x0001;
inline constexpr std::uint16_t kFileDll = 0x2000;

// Section characteristics.
inline constexpr std::uint32_t kSectionUninitializedData = 0x00000080;
inline constexpr std::uint32_t kSectionDiscardable = 0x02000000;
inline constexpr std::uint32_t kSectionNotCached = 0x04000000;
inline constexpr std::uint32_t kSectionExecute = 0x20000000;
inline constexpr std::uint32_t kSectionRead = 0x40000000;
inline constexpr std::uint32_t kSectionWrite = 0x80000000;

// Layout constants of the format.
inline constexpr std::size_t kDosHeaderSize = 64;
inline constexpr std::size_t kFileHeaderSize = 20;
inline constexpr std::size_t kOptionalHeaderFixed32 = 96;
inline constexpr std::size_t kOptionalHeaderFixed64 = 112;
inline constexpr std::size_t kSectionHeaderSize = 40;
inline constexpr std::size_t kMaxDataDirectories = 16;
inline constexpr std::size_t kMaxSections = 96;  // the Windows loader's own limit

errors::Result<Headers> ParseHeaders(std::span<const std::uint8_t> file);

// File offset of [rva, rva+length) when those bytes lie wholly in the headers or
// in one section's raw data.
std::optional<std::size_t> RvaToFileOffset(const Headers&, std::uint64_t fileSize, std::uint32_t rva,
                                           std::uint32_t length);

// The bytes of a section that occupy memory: VirtualSize, or the raw size when
// VirtualSize is zero (as some linkers leave it).
std::uint32_t SectionMemorySize(const Section&);

// The bytes of a section copied from the file: its raw data, cut at its memory size.
std::uint32_t SectionFileBytes(const Section&);

}  // namespace webviewloader::pe
