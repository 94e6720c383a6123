/*
 * Turns a PE file's bytes into the layout it has in memory and reads the tables a loader needs
 * from that layout, working on buffers alone without calling the system. CopySections comes first,
 * since the other steps read the image by RVA. ApplyRelocations then shifts the stored addresses,
 * and ReadTls needs them to agree with the base it is given. ReadImports must run before
 * BindImport overwrites the slots it may be reading names from. Offsets are checked against the
 * image before use, and a table that does not fit ends the call with an error, while an absent one
 * yields an empty result.
 */
#include "webviewloader/imagelayout.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "webviewloader/bytes.h"
#include "webviewloader/messages.h"

namespace webviewloader::pe {

namespace {

errors::Error DirectoryOutside(const char* which, const DataDirectory& d) {
    return errors::Error(Format(kFmtDirectoryOutside, which, d.Size, d.VirtualAddress));
}

// The NUL-terminated name at `rva`, as a view into the image (no copy), or
// the error: it runs past the image's end, or past kMaxNameLength bytes. The
// search never looks further than that bound, however large the image.
struct NameView {
    // Points into the image, so it is valid only while that buffer lives and these bytes stay
    // unchanged; callers that keep a name copy it into a string.
    std::string_view text;
    std::optional<errors::Error> err;
};

// The caller passes the message for a name outside the image, so import and export failures read
// differently. That format must take exactly one unsigned long long, the RVA.
NameView NameAt(std::span<const std::uint8_t> image, std::uint64_t rva, const char* outsideFormat) {
    auto outside = [&] {
        return NameView{{}, errors::Error(Format(outsideFormat, static_cast<unsigned long long>(rva)))};
    };
    if (rva >= image.size()) return outside();
    const std::uint64_t left = image.size() - rva;
    // The extra byte leaves room for the terminator, so a name of exactly kMaxNameLength bytes is
    // still accepted.
    const std::uint64_t searched = std::min<std::uint64_t>(left, kMaxNameLength + 1);
    const auto* begin = image.data() + rva;
    const auto* nul = std::find(begin, begin + searched, std::uint8_t{0});
    if (nul == begin + searched) {
        // No terminator was found. If the search covered all that was left, the name runs off the
        // image; otherwise it stopped at the length limit with image still to come, which is the
        // other error.
        if (searched == left) return outside();
        return NameView{{},
                        errors::Error(Format(kFmtNameTooLong, static_cast<unsigned long long>(rva),
                                             static_cast<unsigned>(kMaxNameLength)))};
    }
    return NameView{std::string_view(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(nul - begin)),
                    std::nullopt};
}

// Decides the width of thunks, address slots and TLS fields throughout: eight bytes for PE32+,
// four otherwise.
bool IsPe32Plus(const Headers& h) { return h.Magic == kMagicPe32Plus; }

}  // namespace

// Bytes that neither the headers nor a section's file data cover are not written, so they keep
// what the buffer held; the caller has to supply a zeroed buffer for uninitialised data to start
// as zero.
errors::Status CopySections(const Headers& h, std::span<const std::uint8_t> file, std::span<std::uint8_t> image) {
    if (image.size() < h.SizeOfImage) return errors::Error(AllocationFailed(h.SizeOfImage));
    // ParseHeaders has checked that every range below lies in both buffers.
    const std::size_t headers = std::min<std::size_t>(h.SizeOfHeaders, file.size());
    // The headers go in before the sections, so where the two overlap the section's bytes win.
    if (headers != 0) std::memcpy(image.data(), file.data(), headers);
    for (const Section& s : h.Sections) {
        const std::uint32_t bytes = SectionFileBytes(s);
        if (bytes == 0) continue;
        if (!Fits(file.size(), s.PointerToRawData, bytes) || !Fits(image.size(), s.VirtualAddress, bytes)) {
            return errors::Error(Format(kFmtSectionRawPastEnd, Quote(s.Name).c_str(), bytes, s.PointerToRawData,
                                        static_cast<unsigned long long>(file.size())));
        }
        // File offset and memory address differ: a section with raw data at 0x400 and virtual
        // address 0x1000 moves from file byte 0x400 to image byte 0x1000. From here on RVAs index
        // the image directly.
        std::memcpy(image.data() + s.VirtualAddress, file.data() + s.PointerToRawData, bytes);
    }
    return std::nullopt;
}

// Both signs are needed: the stripped flag must be clear and the table must not be empty. An image
// that fails this can only be used at the base it was linked for.
bool IsRelocatable(const Headers& h) {
    return (h.Characteristics & kFileRelocsStripped) == 0 && h.Directory(kDirBaseReloc).Size != 0;
}

// Adds `delta`, the distance from the base the stored addresses assume to the new one, to every
// place the table lists. A move downwards is a delta that wraps: 0x180001000 moved by minus
// 0x10000000 becomes 0x170001000. Run it once per image, since a second run would add the distance
// again. An error part way leaves the earlier targets already changed.
errors::Status ApplyRelocations(const Headers& h, std::span<std::uint8_t> image, std::uint64_t delta) {
    if (delta == 0) return std::nullopt;
    const DataDirectory dir = h.Directory(kDirBaseReloc);
    // An empty table counts as success with nothing changed, even for a nonzero delta;
    // IsRelocatable is what tells a caller that the image cannot move.
    if (dir.Size == 0) return std::nullopt;
    if (!Fits(image.size(), dir.VirtualAddress, dir.Size)) return DirectoryOutside("relocation", dir);

    const auto delta32 = static_cast<std::uint32_t>(delta);
    std::uint64_t at = dir.VirtualAddress;
    const std::uint64_t end = static_cast<std::uint64_t>(dir.VirtualAddress) + dir.Size;
    // A directory padded with a trailing partial header ends the table.
    while (end - at >= 8) {
        // These reads cannot come back empty: the directory lies inside the image, and the loop
        // condition keeps eight bytes before its end.
        const std::uint32_t page = *ReadU32(image, at);
        const std::uint32_t blockSize = *ReadU32(image, at + 4);
        // A size below the header's eight bytes would make the entry count wrap, and a size of
        // zero would never advance `at`. The second test keeps the block's entries inside the
        // directory.
        if (blockSize < 8 || blockSize > end - at) {
            return errors::Error(Format(kFmtRelocBlockBad, static_cast<unsigned>(at), blockSize));
        }
        // Two-byte entries follow the eight-byte header, so a block of 12 bytes holds two.
        const std::uint32_t entries = (blockSize - 8) / 2;
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::uint16_t entry = *ReadU16(image, at + 8 + 2ull * i);
            // The top four bits are the type and the low twelve the offset in the page: entry
            // 0xA123 in page 0x2000 has type 10 and target 0x2123.
            const unsigned type = entry >> 12;
            const std::uint64_t target = static_cast<std::uint64_t>(page) + (entry & 0xfff);
            auto outside = [&] {
                return errors::Error(Format(kFmtRelocTargetOutside, static_cast<unsigned long long>(target)));
            };
            switch (type) {
            // Padding that fills a block up to its alignment; its target is not looked at.
            case kRelAbsolute: break;
            case kRelHigh: {
                auto v = ReadU16(image, target);
                if (!v) return outside();
                // The field holds only the upper half of a 32-bit address, so only the upper half
                // of the delta is added.
                WriteLE<std::uint16_t>(image, target, static_cast<std::uint16_t>(*v + (delta32 >> 16)));
                break;
            }
            case kRelLow: {
                auto v = ReadU16(image, target);
                if (!v) return outside();
                // The sum is cut to 16 bits; a carry out of the low half is dropped.
                WriteLE<std::uint16_t>(image, target, static_cast<std::uint16_t>(*v + delta32));
                break;
            }
            case kRelHighLow: {
                auto v = ReadU32(image, target);
                if (!v) return outside();
                WriteLE<std::uint32_t>(image, target, *v + delta32);
                break;
            }
            case kRelHighAdj: {
                // The next entry holds the low half that rounds the high half.
                auto v = ReadU16(image, target);
                if (!v) return outside();
                if (i + 1 >= entries) {
                    return errors::Error(Format(kFmtRelocBlockBad, static_cast<unsigned>(at), blockSize));
                }
                // Consumes the second entry here, or the loop would read this plain number as a
                // relocation of its own.
                ++i;
                // The low half is signed, as the instruction using it will add it, so a value from
                // 0x8000 up lowers the full address by one in its high half.
                const auto low = static_cast<std::int16_t>(*ReadU16(image, at + 8 + 2ull * i));
                std::uint32_t full = (static_cast<std::uint32_t>(*v) << 16) + static_cast<std::uint32_t>(low);
                // Adding 0x8000 rounds the high half to suit the signed low half. With high
                // 0x0041, low 0x8000 and delta 0x10000, the full value 0x00408000 becomes
                // 0x00420000, and 0x0042 is stored.
                full += delta32 + 0x8000;
                WriteLE<std::uint16_t>(image, target, static_cast<std::uint16_t>(full >> 16));
                break;
            }
            case kRelDir64: {
                auto v = ReadU64(image, target);
                if (!v) return outside();
                WriteLE<std::uint64_t>(image, target, *v + delta);
                break;
            }
            default: return errors::Error(UnknownRelocationType(type));
            }
        }
        at += blockSize;
    }
    return std::nullopt;
}

// Walks two levels, the library descriptors and each library's thunks, and returns copies of the
// names with the RVA of every slot to fill. The image is not changed; the caller finds each
// address and hands it to BindImport. The copies stay valid after the slots are overwritten.
errors::Result<std::vector<ImportedLibrary>> ReadImports(const Headers& h, std::span<const std::uint8_t> image) {
    using R = std::vector<ImportedLibrary>;
    R libraries;
    const DataDirectory dir = h.Directory(kDirImport);
    if (dir.Size == 0 && dir.VirtualAddress == 0) return errors::Ok(std::move(libraries));
    const unsigned width = IsPe32Plus(h) ? 8 : 4;
    // The top bit of a thunk says that the import is by number rather than by name.
    const std::uint64_t ordinalFlag = IsPe32Plus(h) ? (1ull << 63) : (1ull << 31);

    // Widens a four-byte thunk to 64 bits so the loop below is the same for both formats; empty
    // means the thunk lies past the image's end.
    auto readThunk = [&](std::uint64_t at) -> std::optional<std::uint64_t> {
        if (width == 8) return ReadU64(image, at);
        auto v = ReadU32(image, at);
        if (!v) return std::nullopt;
        return *v;
    };
    auto tableOutside = [](std::uint64_t at) {
        return errors::Fail<R>(errors::Error(Format(kFmtImportTableOutside, static_cast<unsigned long long>(at))));
    };

    // What the names and symbols may cost in all. A real image names each
    // import once, in its own bytes, so its total stays under the image's size;
    // a hostile one can point thousands of descriptors and thunks at one long
    // name and ask for gigabytes of copies.
    const std::uint64_t budget = kImportBudgetFactor * static_cast<std::uint64_t>(image.size());
    std::uint64_t spent = 0;
    // Adds first and then compares, so a call that returns false has already been charged; callers
    // give up at that point.
    auto spend = [&](std::uint64_t bytes) { return (spent += bytes) <= budget; };
    auto overBudget = [&] {
        return errors::Fail<R>(errors::Error(Format(kFmtImportBudget, static_cast<unsigned long long>(budget),
                                                    static_cast<unsigned>(kImportBudgetFactor))));
    };

    // The table ends at an all-zero descriptor; its declared size is not
    // reliable across linkers, the image's end is the bound.
    for (std::uint64_t at = dir.VirtualAddress;; at += 20) {
        if (!Fits(image.size(), at, 20)) return tableOutside(at);
        const std::uint32_t lookup = *ReadU32(image, at + 0);
        const std::uint32_t nameRva = *ReadU32(image, at + 12);
        const std::uint32_t iat = *ReadU32(image, at + 16);
        // Only the name and the address table decide the end; the lookup table's field is not
        // consulted, as it may be zero in a descriptor that is in use.
        if (nameRva == 0 && iat == 0) break;

        ImportedLibrary library;
        const NameView name = NameAt(image, nameRva, kFmtImportNameOutside);
        if (name.err) return errors::Fail<R>(*name.err);
        // The descriptor's own 20 bytes are charged too, so that even a long run of empty names
        // uses up the budget.
        if (!spend(name.text.size() + 20)) return overBudget();
        library.Name = std::string(name.text);

        // Names come from the lookup table when there is one. Without it the address table holds
        // them until it is bound, which is why reading has to come before binding.
        const std::uint64_t thunks = lookup != 0 ? lookup : iat;
        for (std::uint64_t i = 0;; ++i) {
            const std::uint64_t thunkAt = thunks + i * width;
            // Both tables run in step: with eight-byte slots and an address table at 0x2000, the
            // third symbol's slot is 0x2010.
            const std::uint64_t iatAt = static_cast<std::uint64_t>(iat) + i * width;
            auto thunk = readThunk(thunkAt);
            if (!thunk) return tableOutside(thunkAt);
            if (*thunk == 0) break;
            // Checked although only the lookup table may have been read, so that the slot recorded
            // here has room for BindImport to write a whole address.
            if (!Fits(image.size(), iatAt, width)) return tableOutside(iatAt);
            ImportedSymbol symbol;
            symbol.IatRva = static_cast<std::uint32_t>(iatAt);
            if (*thunk & ordinalFlag) {
                if (!spend(width)) return overBudget();
                symbol.ByOrdinal = true;
                symbol.Ordinal = static_cast<std::uint16_t>(*thunk & 0xffff);
            } else {
                // Without the top bit, the low 31 bits are the RVA of a two-byte hint followed by
                // the name; the hint is skipped, not used.
                const std::uint64_t hintName = *thunk & 0x7fffffff;
                const NameView symbolName = NameAt(image, hintName + 2, kFmtImportNameOutside);
                if (symbolName.err) return errors::Fail<R>(*symbolName.err);
                if (!spend(symbolName.text.size() + width)) return overBudget();
                symbol.Name = std::string(symbolName.text);
            }
            library.Symbols.push_back(std::move(symbol));
        }
        libraries.push_back(std::move(library));
    }
    return errors::Ok(std::move(libraries));
}

// Writes one resolved address into the slot that ReadImports reported as IatRva. In a 32-bit image
// the address is cut to its low four bytes.
errors::Status BindImport(const Headers& h, std::span<std::uint8_t> image, std::uint32_t iatRva,
                          std::uint64_t address) {
    const bool written = IsPe32Plus(h) ? WriteLE<std::uint64_t>(image, iatRva, address)
                                       : WriteLE<std::uint32_t>(image, iatRva, static_cast<std::uint32_t>(address));
    if (!written) return errors::Error(Format(kFmtImportTableOutside, static_cast<unsigned long long>(iatRva)));
    return std::nullopt;
}

namespace {

struct ExportDirectory {
    std::uint32_t base = 0, functions = 0, names = 0, addressOfFunctions = 0, addressOfNames = 0,
                  addressOfNameOrdinals = 0;
};

// An empty optional means the image exports nothing, which is no error. The 40 bytes of the fixed
// header must fit in the image, whatever size the directory declares; the tables it points to are
// checked later, entry by entry.
errors::Result<std::optional<ExportDirectory>> ReadExportDirectory(const Headers& h,
                                                                   std::span<const std::uint8_t> image) {
    const DataDirectory dir = h.Directory(kDirExport);
    if (dir.Size == 0) return errors::Ok(std::optional<ExportDirectory>());
    if (!Fits(image.size(), dir.VirtualAddress, 40)) {
        return errors::Fail<std::optional<ExportDirectory>>(DirectoryOutside("export", dir));
    }
    ExportDirectory d;
    d.base = *ReadU32(image, dir.VirtualAddress + 16ull);
    d.functions = *ReadU32(image, dir.VirtualAddress + 20ull);
    d.names = *ReadU32(image, dir.VirtualAddress + 24ull);
    d.addressOfFunctions = *ReadU32(image, dir.VirtualAddress + 28ull);
    d.addressOfNames = *ReadU32(image, dir.VirtualAddress + 32ull);
    d.addressOfNameOrdinals = *ReadU32(image, dir.VirtualAddress + 36ull);
    return errors::Ok(std::optional<ExportDirectory>(d));
}

using ExportResult = errors::Result<std::optional<ExportTarget>>;

ExportResult ExportOutside(std::uint64_t at) {
    return errors::Fail<std::optional<ExportTarget>>(
        errors::Error(Format(kFmtExportTableOutside, static_cast<unsigned long long>(at))));
}

// The function at `index` of the address table, following the format's rule that
// an address inside the export directory is a forwarder string.
ExportResult ExportAt(const Headers& h, std::span<const std::uint8_t> image, const ExportDirectory& d,
                      std::uint32_t index) {
    // An index past the table, like a zero entry below, means there is no such export and yields
    // an empty value; an error is kept for tables that leave the image.
    if (index >= d.functions) return errors::Ok(std::optional<ExportTarget>());
    const std::uint64_t at = static_cast<std::uint64_t>(d.addressOfFunctions) + 4ull * index;
    auto rva = ReadU32(image, at);
    if (!rva) return ExportOutside(at);
    if (*rva == 0) return errors::Ok(std::optional<ExportTarget>());
    ExportTarget target;
    const DataDirectory dir = h.Directory(kDirExport);
    // The first comparison keeps the subtraction from wrapping. With a directory at 0x5000 of size
    // 0x200, RVA 0x51ff is a forwarder and 0x5200 is an ordinary address.
    if (*rva >= dir.VirtualAddress && *rva - dir.VirtualAddress < dir.Size) {
        const NameView forwarder = NameAt(image, *rva, kFmtExportTableOutside);
        if (forwarder.err) return errors::Fail<std::optional<ExportTarget>>(*forwarder.err);
        target.Forwarder = std::string(forwarder.text);
    } else if (*rva >= image.size()) {
        return ExportOutside(*rva);
    }
    // Set for a forwarder too, where it is the address of the string and not of code, so callers
    // must look at Forwarder first.
    target.Rva = *rva;
    return errors::Ok(std::optional<ExportTarget>(std::move(target)));
}

}  // namespace

// An empty value means the name is not exported. The comparison is exact, including case, and
// relies on the table's order: in an unsorted table a name that is present can be missed.
errors::Result<std::optional<ExportTarget>> FindExport(const Headers& h, std::span<const std::uint8_t> image,
                                                       std::string_view name) {
    auto directory = ReadExportDirectory(h, image);
    if (directory.err) return errors::Fail<std::optional<ExportTarget>>(*directory.err);
    if (!directory.value) return errors::Ok(std::optional<ExportTarget>());
    const ExportDirectory& d = *directory.value;
    // The format keeps the name table sorted (byte order) so that a loader can
    // bisect it, as the system's does: a few dozen comparisons, made in place,
    // whatever count the directory declares.
    std::uint64_t low = 0, high = d.names;
    // The name, if present, lies in [low, high). Each round leaves out the middle entry or ends,
    // so the loop finishes, and a table without names never enters it.
    while (low < high) {
        const std::uint64_t i = low + (high - low) / 2;
        const std::uint64_t nameAt = static_cast<std::uint64_t>(d.addressOfNames) + 4ull * i;
        auto nameRva = ReadU32(image, nameAt);
        if (!nameRva) return ExportOutside(nameAt);
        const NameView exported = NameAt(image, *nameRva, kFmtExportTableOutside);
        if (exported.err) return errors::Fail<std::optional<ExportTarget>>(*exported.err);
        const int order = exported.text.compare(name);
        if (order < 0) {
            low = i + 1;
        } else if (order > 0) {
            high = i;
        } else {
            // The ordinal table runs parallel to the name table, and its entries are already
            // indexes into the address table, so the base is not subtracted here.
            const std::uint64_t ordinalAt = static_cast<std::uint64_t>(d.addressOfNameOrdinals) + 2ull * i;
            auto index = ReadU16(image, ordinalAt);
            if (!index) return ExportOutside(ordinalAt);
            return ExportAt(h, image, d, *index);
        }
    }
    return errors::Ok(std::optional<ExportTarget>());
}

errors::Result<std::optional<ExportTarget>> FindExportByOrdinal(const Headers& h, std::span<const std::uint8_t> image,
                                                                std::uint32_t ordinal) {
    auto directory = ReadExportDirectory(h, image);
    if (directory.err) return errors::Fail<std::optional<ExportTarget>>(*directory.err);
    // An ordinal below the base would wrap in the subtraction. With base 5, ordinal 7 becomes
    // index 2 and ordinal 4 is simply not exported.
    if (!directory.value || ordinal < directory.value->base) return errors::Ok(std::optional<ExportTarget>());
    return ExportAt(h, image, *directory.value, ordinal - directory.value->base);
}

// Splits at the last dot, so a library name may contain dots itself: "a.b.Func" gives library
// "a.b" and name "Func", and "a.#12" gives ordinal 12. Text without a dot, or with nothing on
// either side of it, yields nothing.
std::optional<Forward> ParseForwarder(std::string_view forwarder) {
    const auto dot = forwarder.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == forwarder.size()) return std::nullopt;
    Forward f;
    f.Library = std::string(forwarder.substr(0, dot));
    const std::string_view rest = forwarder.substr(dot + 1);
    if (rest[0] == '#') {
        std::uint32_t ordinal = 0;
        const auto* first = rest.data() + 1;
        const auto* last = rest.data() + rest.size();
        auto [ptr, ec] = std::from_chars(first, last, ordinal);
        // The whole rest must be digits and fit 16 bits: "#", "#12x" and "#65536" are all refused.
        if (ec != std::errc() || ptr != last || first == last || ordinal > 0xffff) return std::nullopt;
        f.Ordinal = ordinal;
    } else {
        f.Name = std::string(rest);
    }
    return f;
}

// The directory holds absolute addresses, not RVAs, so `base` must be the base those addresses
// currently assume: the new one once ApplyRelocations has run. A wrong base makes them miss the
// image or come out as wrong RVAs.
errors::Result<std::optional<TlsInfo>> ReadTls(const Headers& h, std::span<const std::uint8_t> image,
                                               std::uint64_t base) {
    using R = std::optional<TlsInfo>;
    const DataDirectory dir = h.Directory(kDirTls);
    if (dir.VirtualAddress == 0 && dir.Size == 0) return errors::Ok(R());
    const bool wide = IsPe32Plus(h);
    const std::uint64_t need = wide ? 40 : 24;
    if (!Fits(image.size(), dir.VirtualAddress, need)) return errors::Fail<R>(DirectoryOutside("TLS", dir));

    // The first four fields are address-sized, so field 3 lies at offset 24 in a wide image and 12
    // in a narrow one; the bounds check above covers them all.
    auto address = [&](unsigned field) -> std::uint64_t {
        return wide ? *ReadU64(image, dir.VirtualAddress + 8ull * field)
                    : *ReadU32(image, dir.VirtualAddress + 4ull * field);
    };
    auto outside = [](const char* what, std::uint64_t va) {
        return errors::Fail<R>(errors::Error(Format(kFmtTlsOutside, what, static_cast<unsigned long long>(va))));
    };
    // An address of the image placed at `base` as an RVA, when `length` bytes fit there.
    auto toRva = [&](std::uint64_t va, std::uint64_t length) -> std::optional<std::uint32_t> {
        // An address below the base is refused before the subtraction can wrap. With base
        // 0x180000000, address 0x180003000 becomes RVA 0x3000.
        if (va < base || !Fits(image.size(), va - base, length)) return std::nullopt;
        return static_cast<std::uint32_t>(va - base);
    };

    const std::uint64_t start = address(0), end = address(1), index = address(2), callbacks = address(3);
    TlsInfo tls;
    tls.ZeroFill = *ReadU32(image, dir.VirtualAddress + (wide ? 32ull : 16ull));
    if (end < start) return outside("template", start);
    // Both zero means there is no initial data; the zero fill, the index and the callbacks can
    // still be present.
    if (start != 0 || end != 0) {
        auto rva = toRva(start, end - start);
        if (!rva) return outside("template", start);
        tls.TemplateRva = *rva;
        tls.TemplateSize = static_cast<std::uint32_t>(end - start);
    }
    if (tls.ZeroFill > image.size()) return outside("zero fill", tls.ZeroFill);
    // The index slot is required even when there is no template, and must have room for four
    // bytes.
    auto indexRva = toRva(index, 4);
    if (!indexRva) return outside("index", index);
    tls.IndexRva = *indexRva;
    if (callbacks != 0) {
        const unsigned width = wide ? 8 : 4;
        auto listRva = toRva(callbacks, width);
        if (!listRva) return outside("callback list", callbacks);
        // The list has no count and ends at a zero entry. Each read is checked against the image,
        // so a list without that end stops with an error; the order of the callbacks is kept.
        for (std::uint64_t at = *listRva;; at += width) {
            std::optional<std::uint64_t> entry;
            if (wide) {
                entry = ReadU64(image, at);
            } else if (auto narrow = ReadU32(image, at)) {
                entry = *narrow;
            }
            if (!entry) return outside("callback list", base + at);
            if (*entry == 0) break;
            auto callbackRva = toRva(*entry, 1);
            if (!callbackRva) return outside("callback", *entry);
            tls.CallbackRvas.push_back(*callbackRva);
        }
    }
    return errors::Ok(R(std::move(tls)));
}

// Needs only the headers, since it checks the range against SizeOfImage and does not read the
// entries. Each entry takes 12 bytes and a remainder is dropped: 30 bytes count as two.
errors::Result<FunctionTable> ReadFunctionTable(const Headers& h) {
    const DataDirectory dir = h.Directory(kDirException);
    if (dir.Size == 0) return errors::Ok(FunctionTable{});
    if (!Fits(h.SizeOfImage, dir.VirtualAddress, dir.Size)) {
        return errors::Fail<FunctionTable>(DirectoryOutside("exception", dir));
    }
    return errors::Ok(FunctionTable{dir.VirtualAddress, dir.Size / 12});
}

// Rounds the image size up to whole pages: 0x1234 with pages of 0x1000 gives 0x2000. A page size
// of zero is treated as one, which avoids dividing by zero and leaves the size as it is.
std::uint64_t ReservationSize(const Headers& h, std::uint32_t pageSize) {
    const std::uint64_t page = pageSize == 0 ? 1 : pageSize;
    return (static_cast<std::uint64_t>(h.SizeOfImage) + page - 1) / page * page;
}

// Decides the rights page by page, then joins neighbours with equal rights, so the ranges come out
// in ascending order, without gaps, and cover the whole reservation. The rights are still section
// flags; the caller has to translate them into the system's own.
std::vector<ProtectRange> ProtectionPlan(const Headers& h, std::uint32_t pageSize) {
    constexpr std::uint32_t kRights = kSectionExecute | kSectionRead | kSectionWrite | kSectionNotCached;
    const std::uint64_t page = pageSize == 0 ? 1 : pageSize;
    const std::uint64_t pages = ReservationSize(h, pageSize) / page;
    // Pages no section claims keep the headers' read-only right.
    std::vector<std::uint32_t> wanted(pages, kSectionRead);
    std::vector<bool> claimed(pages, false);
    for (const Section& s : h.Sections) {
        const std::uint64_t size = SectionMemorySize(s);
        if (size == 0) continue;
        const std::uint64_t first = s.VirtualAddress / page;
        // The last byte decides the last page: a section at 0x1000 of size 0x1800 ends at 0x27ff
        // and so claims pages 1 and 2. The bound keeps a section that reaches further within the
        // plan.
        const std::uint64_t last = std::min<std::uint64_t>((s.VirtualAddress + size - 1) / page, pages - 1);
        for (std::uint64_t p = first; p <= last && p < pages; ++p) {
            // The first section on a page replaces the default right, and later ones add theirs,
            // since a page can have only one protection and must serve every section on it.
            wanted[p] = claimed[p] ? (wanted[p] | (s.Characteristics & kRights)) : (s.Characteristics & kRights);
            claimed[p] = true;
        }
    }
    // The headers' own pages are read-only unless a section shares them.
    const std::uint64_t headerPages = (static_cast<std::uint64_t>(h.SizeOfHeaders) + page - 1) / page;
    for (std::uint64_t p = 0; p < headerPages && p < pages; ++p) {
        if (!claimed[p]) wanted[p] = kSectionRead;
    }
    std::vector<ProtectRange> plan;
    for (std::uint64_t p = 0; p < pages; ++p) {
        if (!plan.empty() && plan.back().Characteristics == wanted[p]) {
            plan.back().Size += static_cast<std::uint32_t>(page);
        } else {
            plan.push_back(
                ProtectRange{static_cast<std::uint32_t>(p * page), static_cast<std::uint32_t>(page), wanted[p]});
        }
    }
    return plan;
}

}  // namespace webviewloader::pe
