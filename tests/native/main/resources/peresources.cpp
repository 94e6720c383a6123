/*
 * Walks a PE image's resource directory and returns its resources as a flat list. ReadResources
 * finds the directory through the image's headers and hands it to a Walker, which goes down type,
 * name and language tables in nested loops. Table decodes and checks one table, Subtable follows
 * an entry to the next one, and Data turns a language entry into a Resource. The first error ends
 * the walk and is returned in place of the list. One entry count runs through the whole walk.
 */
#include "tests/native/main/resources/peresources.h"

#include <cstdarg>
#include <cstdio>
#include <optional>

#include "webviewloader/bytes.h"
#include "webviewloader/messages.h"
#include "webviewloader/peimage.h"

namespace peresources {

namespace pe = webviewloader::pe;

namespace {

// In an entry's first field this bit marks a name string, in its second field a table. It must be
// masked off before the rest is used as an offset.
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint64_t kTableHeaderSize = 16;
constexpr std::uint64_t kEntrySize = 8;
constexpr std::uint64_t kDataEntrySize = 16;

using webviewloader::Format;

errors::Error Err(std::string text) { return errors::Error(std::move(text)); }

struct Entry {
    ResourceName name;
    std::uint32_t target = 0;  // high bit: a table's offset; otherwise a data entry's offset
    std::string path;          // e.g. "24/1/1033", for messages
};

// Holds the headers by reference and the image and directory as views, so it must not outlive
// them. Offsets in tables count from the start of `dir_`; `image_` is needed only for the data
// itself.
class Walker {
public:
    Walker(std::span<const std::uint8_t> image, const pe::Headers& headers, std::span<const std::uint8_t> dir)
        : image_(image), headers_(headers), dir_(dir) {}

    errors::Result<std::vector<Resource>> Walk() {
        std::vector<Resource> out;
        auto types = Table(0, "");
        if (types.err) return errors::Fail<std::vector<Resource>>(*types.err);
        for (const Entry& type : types.value) {
            auto names = Subtable(type);
            if (names.err) return errors::Fail<std::vector<Resource>>(*names.err);
            for (const Entry& name : names.value) {
                auto languages = Subtable(name);
                if (languages.err) return errors::Fail<std::vector<Resource>>(*languages.err);
                for (const Entry& language : languages.value) {
                    auto resource = Data(type, name, language);
                    if (resource.err) return errors::Fail<std::vector<Resource>>(*resource.err);
                    out.push_back(resource.value);
                }
            }
        }
        return errors::Ok(std::move(out));
    }

private:
    std::uint64_t DirSize() const { return dir_.size(); }

    // A target of 0x80000018 under entry "24" reads the table at offset 0x18 with the prefix
    // "24/". Without the high bit the target is a data entry, which is refused at this level.
    errors::Result<std::vector<Entry>> Subtable(const Entry& parent) {
        if ((parent.target & kHighBit) == 0) {
            return errors::Fail<std::vector<Entry>>(Err(Format(kFmtTableExpected, parent.path.c_str())));
        }
        return Table(parent.target & ~kHighBit, parent.path + "/");
    }

    errors::Result<std::vector<Entry>> Table(std::uint32_t offset, const std::string& prefix) {
        using R = std::vector<Entry>;
        // The counts are read before the bounds check. If either lies outside the directory, the
        // count becomes 0 and the check of the header below fails, so the message then speaks of 0
        // entries.
        const auto named = pe::ReadU16(dir_, std::uint64_t{offset} + 12);
        const auto numbered = pe::ReadU16(dir_, std::uint64_t{offset} + 14);
        const unsigned count = named && numbered ? unsigned{*named} + *numbered : 0;
        // Offsets are widened to 64 bits before adding, so a large one cannot wrap round to a
        // small value that fits.
        if (!pe::Fits(DirSize(), offset, kTableHeaderSize) ||
            !pe::Fits(DirSize(), std::uint64_t{offset} + kTableHeaderSize, count * kEntrySize)) {
            return errors::Fail<R>(Err(Format(kFmtTableCutShort, offset, count, static_cast<unsigned>(DirSize()))));
        }
        // Counted before the reserve below, so the limit also bounds the memory. A shared table
        // counts again on each visit.
        visited_ += count;
        if (visited_ > kMaxEntries) return errors::Fail<R>(Err(Format(kFmtTooManyEntries, kMaxEntries)));

        R entries;
        entries.reserve(count);
        std::optional<std::uint16_t> previous;
        for (unsigned i = 0; i < count; ++i) {
            const std::uint64_t at = std::uint64_t{offset} + kTableHeaderSize + i * kEntrySize;
            const std::uint32_t nameField = *pe::ReadU32(dir_, at);
            Entry e;
            e.target = *pe::ReadU32(dir_, at + 4);
            const bool isName = (nameField & kHighBit) != 0;
            if (isName) {
                auto text = NameString(nameField & ~kHighBit);
                if (text.err) return errors::Fail<R>(*text.err);
                e.name = ResourceName{true, 0, std::move(text.value)};
            } else {
                e.name = ResourceName::Number(static_cast<std::uint16_t>(nameField));
            }
            // The path is built before the order check because that error names the entry. A wide
            // number is shown in hex: 0x10018 cut to 16 bits would read as 24.
            e.path = prefix + (isName || nameField <= 0xffff ? Describe(e.name) : Format("0x%x", nameField));
            // A number wider than 16 bits can never be asked for, and numbers
            // that do not ascend defeat the system's binary search: either way
            // the resource could not be found by Windows.
            const bool inPlace = isName == (i < *named);
            // The comparison is strict, so a repeated number is refused as well.
            const bool ascending = isName || (nameField <= 0xffff && (!previous || *previous < nameField));
            if (!inPlace || !ascending) {
                return errors::Fail<R>(Err(Format(kFmtEntryOutOfOrder, e.path.c_str())));
            }
            if (!isName) previous = static_cast<std::uint16_t>(nameField);
            entries.push_back(std::move(e));
        }
        return errors::Ok(std::move(entries));
    }

    // A name is a 16-bit count of units followed by the units, with no terminator. A count of 0 is
    // accepted and gives the empty name.
    errors::Result<std::u16string> NameString(std::uint32_t offset) {
        const auto length = pe::ReadU16(dir_, offset);
        if (!length || !pe::Fits(DirSize(), std::uint64_t{offset} + 2, std::uint64_t{*length} * 2)) {
            return errors::Fail<std::u16string>(
                Err(Format(kFmtNameCutShort, offset, static_cast<unsigned>(DirSize()))));
        }
        std::u16string text(*length, u'\0');
        for (std::size_t i = 0; i < *length; ++i) text[i] = *pe::ReadU16(dir_, std::uint64_t{offset} + 2 + 2 * i);
        return errors::Ok(std::move(text));
    }

    errors::Result<Resource> Data(const Entry& type, const Entry& name, const Entry& language) {
        if (language.name.named) {
            return errors::Fail<Resource>(Err(Format(kFmtNamedLanguage, language.path.c_str())));
        }
        if ((language.target & kHighBit) != 0) {
            return errors::Fail<Resource>(Err(Format(kFmtDataExpected, language.path.c_str())));
        }
        const std::uint32_t at = language.target;
        if (!pe::Fits(DirSize(), at, kDataEntrySize)) {
            return errors::Fail<Resource>(
                Err(Format(kFmtDataEntryCutShort, language.path.c_str(), at, static_cast<unsigned>(DirSize()))));
        }
        // Unlike table offsets, this is an address in the loaded image, so it goes through the
        // section table to find the place in the file.
        const std::uint32_t rva = *pe::ReadU32(dir_, at);
        const std::uint32_t size = *pe::ReadU32(dir_, std::uint64_t{at} + 4);
        const std::uint32_t codePage = *pe::ReadU32(dir_, std::uint64_t{at} + 8);
        const auto offset = pe::RvaToFileOffset(headers_, image_.size(), rva, size);
        if (!offset) {
            return errors::Fail<Resource>(Err(Format(kFmtDataOutside, language.path.c_str(), size, rva)));
        }
        return errors::Ok(
            Resource{type.name, name.name, language.name.number, codePage, image_.subspan(*offset, size)});
    }

    std::span<const std::uint8_t> image_;
    const pe::Headers& headers_;
    std::span<const std::uint8_t> dir_;
    std::uint32_t visited_ = 0;
};

}  // namespace

// Quotes and backslashes are escaped too, so the closing quote is unambiguous. A character outside
// the 16-bit range appears as two escapes, one per surrogate.
std::string Describe(const ResourceName& n) {
    if (!n.named) return std::to_string(n.number);
    std::string out = "\"";
    for (char16_t c : n.text) {
        if (c >= 0x20 && c < 0x7f && c != u'"' && c != u'\\') {
            out += static_cast<char>(c);
        } else {
            out += Format("\\u%04x", static_cast<unsigned>(c));
        }
    }
    return out + "\"";
}

errors::Result<std::vector<Resource>> ReadResources(std::span<const std::uint8_t> image) {
    using R = std::vector<Resource>;
    auto headers = pe::ParseHeaders(image);
    // The header error is kept as the cause, so callers can still reach the exact reason.
    if (headers.err) return errors::Fail<R>(errors::Error::Wrap(kHeadersUnreadable, *headers.err));

    const pe::DataDirectory dd = headers.value.Directory(pe::kDirResource);
    if (dd.VirtualAddress == 0) return errors::Ok(R{});  // no resources at all
    const auto offset = pe::RvaToFileOffset(headers.value, image.size(), dd.VirtualAddress, dd.Size);
    if (!offset) return errors::Fail<R>(Err(Format(kFmtDirectoryOutside, dd.Size, dd.VirtualAddress)));

    Walker walker(image, headers.value, image.subspan(*offset, dd.Size));
    return walker.Walk();
}

}  // namespace peresources
