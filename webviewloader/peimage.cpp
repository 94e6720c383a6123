/*
 * Reads the headers of a PE file into a Headers value and maps image addresses back to file
 * offsets. ParseHeaders walks the file in order: DOS header, PE signature, file header, optional
 * header, data directories, section table. A read comes after the check that its bytes exist, and
 * the first failed check ends the parse with an error. Offsets are held in 64 bits, so sums of
 * 32-bit fields cannot wrap. RvaToFileOffset works on the parsed result and uses the same section
 * size rules.
 */
#include "webviewloader/peimage.h"

#include <algorithm>

#include "webviewloader/bytes.h"
#include "webviewloader/messages.h"

namespace webviewloader::pe {

namespace {

errors::Error CutShort(const char* part, std::uint64_t needed, std::uint64_t have) {
    return errors::Error(
        Format(kFmtCutShort, part, static_cast<unsigned long long>(needed), static_cast<unsigned long long>(have)));
}

errors::Error OptionalHeaderTooSmall(std::uint32_t size, const char* part) {
    return errors::Error(Format(kFmtOptionalHeaderTooSmall, static_cast<unsigned>(size), part));
}

// Offsets inside the optional header that differ between PE32 and PE32+.
struct OptionalLayout {
    std::size_t fixedSize;
    std::size_t imageBase;
    std::size_t numberOfRvaAndSizes;
};

// PE32 keeps a four-byte BaseOfData field at 24, which puts ImageBase at 28; PE32+ drops it and
// widens ImageBase to eight bytes at 24. The directory count is the last fixed field: 92 + 4 = 96
// and 108 + 4 = 112.
constexpr OptionalLayout kLayout32{kOptionalHeaderFixed32, 28, 92};
constexpr OptionalLayout kLayout64{kOptionalHeaderFixed64, 24, 108};

}  // namespace

std::uint32_t SectionMemorySize(const Section& s) { return s.VirtualSize != 0 ? s.VirtualSize : s.SizeOfRawData; }

// A zero raw pointer means nothing is copied, whatever SizeOfRawData says. Otherwise file padding
// is cut: raw size 0x600 with memory size 0x540 gives 0x540.
std::uint32_t SectionFileBytes(const Section& s) {
    if (s.PointerToRawData == 0) return 0;
    return std::min(s.SizeOfRawData, SectionMemorySize(s));
}

errors::Result<Headers> ParseHeaders(std::span<const std::uint8_t> file) {
    using R = errors::Result<Headers>;
    const std::uint64_t size = file.size();

    if (size < 2) return errors::Fail<Headers>(CutShort("DOS header", kDosHeaderSize, size));
    // Tested before the full 64-byte length, so a short file of another kind is reported as a bad
    // signature rather than as cut short.
    if (file[0] != 'M' || file[1] != 'Z') return errors::Fail<Headers>(errors::Error(kMzBadSignature));
    if (size < kDosHeaderSize) return errors::Fail<Headers>(CutShort("DOS header", kDosHeaderSize, size));

    // The unchecked dereference relies on the length test above: 0x3c + 4 is exactly 64.
    const std::uint64_t peOffset = *ReadU32(file, 0x3c);
    if (!Fits(size, peOffset, 4)) return errors::Fail<Headers>(CutShort("PE signature", peOffset + 4, size));
    if (file[peOffset] != 'P' || file[peOffset + 1] != 'E' || file[peOffset + 2] != 0 || file[peOffset + 3] != 0) {
        return errors::Fail<Headers>(errors::Error(kPeBadSignature));
    }

    const std::uint64_t fh = peOffset + 4;
    if (!Fits(size, fh, kFileHeaderSize)) {
        return errors::Fail<Headers>(CutShort("file header", fh + kFileHeaderSize, size));
    }
    Headers h;
    h.Machine = *ReadU16(file, fh + 0);
    const std::uint16_t numberOfSections = *ReadU16(file, fh + 2);
    const std::uint16_t sizeOfOptionalHeader = *ReadU16(file, fh + 16);
    h.Characteristics = *ReadU16(file, fh + 18);

    const std::uint64_t oh = fh + kFileHeaderSize;
    if (sizeOfOptionalHeader < 2) return errors::Fail<Headers>(OptionalHeaderTooSmall(sizeOfOptionalHeader, "magic"));
    if (!Fits(size, oh, 2)) return errors::Fail<Headers>(CutShort("optional header", oh + 2, size));
    h.Magic = *ReadU16(file, oh);
    const OptionalLayout* layout = nullptr;
    if (h.Magic == kMagicPe32) layout = &kLayout32;
    if (h.Magic == kMagicPe32Plus) layout = &kLayout64;
    if (layout == nullptr) return errors::Fail<Headers>(errors::Error(kPeUnknownMagic));

    // sizeOfOptionalHeader is the file's claim and the file length is the fact, so both are tested
    // before the fixed fields are read.
    if (sizeOfOptionalHeader < layout->fixedSize) {
        return errors::Fail<Headers>(OptionalHeaderTooSmall(sizeOfOptionalHeader, "fixed fields"));
    }
    if (!Fits(size, oh, layout->fixedSize)) {
        return errors::Fail<Headers>(CutShort("optional header", oh + layout->fixedSize, size));
    }
    h.AddressOfEntryPoint = *ReadU32(file, oh + 16);
    h.ImageBase =
        h.Magic == kMagicPe32Plus ? *ReadU64(file, oh + layout->imageBase) : *ReadU32(file, oh + layout->imageBase);
    h.SectionAlignment = *ReadU32(file, oh + 32);
    h.FileAlignment = *ReadU32(file, oh + 36);
    h.SizeOfImage = *ReadU32(file, oh + 56);
    h.SizeOfHeaders = *ReadU32(file, oh + 60);
    h.DllCharacteristics = *ReadU16(file, oh + 70);

    // Directories past the sixteen the format defines carry nothing a loader uses.
    const std::uint32_t declared = *ReadU32(file, oh + layout->numberOfRvaAndSizes);
    // Bounds the resize and the product below: a declared count of 0xffffffff becomes 16.
    const std::size_t directories = std::min<std::size_t>(declared, kMaxDataDirectories);
    const std::uint64_t dirs = oh + layout->fixedSize;
    // With PE32+ and 16 directories, at least 112 + 128 = 240 bytes must be declared.
    if (layout->fixedSize + directories * 8 > sizeOfOptionalHeader) {
        return errors::Fail<Headers>(OptionalHeaderTooSmall(sizeOfOptionalHeader, "data directories"));
    }
    if (!Fits(size, dirs, directories * 8)) {
        return errors::Fail<Headers>(CutShort("data directories", dirs + directories * 8, size));
    }
    h.DataDirectories.resize(directories);
    for (std::size_t i = 0; i < directories; ++i) {
        h.DataDirectories[i].VirtualAddress = *ReadU32(file, dirs + i * 8);
        h.DataDirectories[i].Size = *ReadU32(file, dirs + i * 8 + 4);
    }

    if (numberOfSections > kMaxSections) {
        return errors::Fail<Headers>(errors::Error(
            Format(kFmtTooManySections, static_cast<unsigned>(numberOfSections), static_cast<unsigned>(kMaxSections))));
    }
    // The table starts where the declared optional header ends, not after the last directory read,
    // so extra bytes there are skipped.
    const std::uint64_t table = oh + sizeOfOptionalHeader;
    const std::uint64_t tableSize = static_cast<std::uint64_t>(numberOfSections) * kSectionHeaderSize;
    if (!Fits(size, table, tableSize)) {
        return errors::Fail<Headers>(CutShort("section table", table + tableSize, size));
    }
    if (h.SizeOfHeaders > size) return errors::Fail<Headers>(CutShort("headers", h.SizeOfHeaders, size));
    if (h.SizeOfHeaders > h.SizeOfImage) {
        return errors::Fail<Headers>(errors::Error(Format(kFmtHeadersExceedImage, h.SizeOfHeaders, h.SizeOfImage)));
    }

    h.Sections.resize(numberOfSections);
    for (std::size_t i = 0; i < numberOfSections; ++i) {
        const std::uint64_t at = table + i * kSectionHeaderSize;
        Section& s = h.Sections[i];
        const auto* name = reinterpret_cast<const char*>(file.data() + at);
        // An eight-character name has no NUL; find then returns name + 8 and the whole field is
        // kept.
        s.Name.assign(name, std::find(name, name + 8, '\0'));
        s.VirtualSize = *ReadU32(file, at + 8);
        s.VirtualAddress = *ReadU32(file, at + 12);
        s.SizeOfRawData = *ReadU32(file, at + 16);
        s.PointerToRawData = *ReadU32(file, at + 20);
        s.Characteristics = *ReadU32(file, at + 36);

        const std::uint32_t fileBytes = SectionFileBytes(s);
        // A section without file bytes may carry any raw pointer; its memory range is still
        // checked below.
        if (fileBytes != 0 && !Fits(size, s.PointerToRawData, fileBytes)) {
            return errors::Fail<Headers>(
                errors::Error(Format(kFmtSectionRawPastEnd, Quote(s.Name).c_str(), fileBytes, s.PointerToRawData,
                                     static_cast<unsigned long long>(size))));
        }
        if (!Fits(h.SizeOfImage, s.VirtualAddress, SectionMemorySize(s))) {
            return errors::Fail<Headers>(errors::Error(Format(kFmtSectionOutsideImage, Quote(s.Name).c_str(),
                                                              SectionMemorySize(s), s.VirtualAddress, h.SizeOfImage)));
        }
    }
    return R{std::move(h), std::nullopt};
}

std::optional<std::size_t> RvaToFileOffset(const Headers& h, std::uint64_t fileSize, std::uint32_t rva,
                                           std::uint32_t length) {
    // Headers sit at the same offsets in the file and in the image, so the address is returned
    // unchanged.
    if (Fits(h.SizeOfHeaders, rva, length) && Fits(fileSize, rva, length)) return rva;
    for (const Section& s : h.Sections) {
        const std::uint32_t fileBytes = SectionFileBytes(s);
        if (rva < s.VirtualAddress) continue;
        // Cannot go below zero after the test above. With VirtualAddress 0x1000 and
        // PointerToRawData 0x400, rva 0x1010 gives 0x10 here and offset 0x410.
        const std::uint64_t within = static_cast<std::uint64_t>(rva) - s.VirtualAddress;
        // Bytes past the raw data exist only in memory, so a range that reaches them has no file
        // offset in this section.
        if (!Fits(fileBytes, within, length)) continue;
        const std::uint64_t offset = s.PointerToRawData + within;
        if (!Fits(fileSize, offset, length)) continue;
        return static_cast<std::size_t>(offset);
    }
    return std::nullopt;
}

}  // namespace webviewloader::pe
