/*
 * Turns the printf-style formats of the header into finished std::string messages. The message
 * functions pass their arguments to Format; symbol and module names go through Quote first, while
 * system texts and paths go in as they are. Views become std::string before the call, since %s
 * needs a NUL-terminated pointer. No state is kept between calls.
 */
#include "webviewloader/messages.h"

#include <cstdarg>

#include "internal/log/format.h"

namespace webviewloader {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text;
    logger::AppendFormatV(text, format, args);
    va_end(args);
    return text;
}

std::string Quote(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : text) {
        // Where plain char is signed, byte 0xe9 would be negative and index kHex out of range; as
        // unsigned it gives \xe9.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Of the remaining bytes, 0x20 to 0x7e stay as they are. UTF-8 text is escaped byte by
            // byte: c3 a9 becomes \xc3\xa9.
            if (c < 0x20 || c >= 0x7f) {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 0xf];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

std::string ArchitectureNotSupported(std::uint16_t machine) {
    return Format(kFmtArchitecture, static_cast<unsigned>(machine));
}

std::string AllocationFailed(std::uint64_t bytes) {
    return Format(kFmtAllocation, static_cast<unsigned long long>(bytes));
}

std::string CannotRelocate(std::uint64_t preferredBase) {
    return Format(kFmtCannotRelocate, static_cast<unsigned long long>(preferredBase));
}

std::string UnknownRelocationType(unsigned type) { return Format(kFmtUnknownRelocation, type); }

std::string UnresolvedSymbol(std::string_view symbol, std::string_view module) {
    // The strings Quote returns live until the end of the full expression, so both pointers stay
    // valid while Format reads them.
    return Format(kFmtUnresolvedSymbol, Quote(symbol).c_str(), Quote(module).c_str());
}

std::string UnresolvedOrdinal(unsigned ordinal, std::string_view module) {
    return Format(kFmtUnresolvedOrdinal, ordinal, Quote(module).c_str());
}

std::string EntryMissing(std::string_view systemMessage) {
    const std::string text(systemMessage);
    return Format(kFmtEntryMissing, kEntryName, kLoaderLibraryName, text.c_str());
}

std::string Composite(std::string_view diskError, std::string_view memoryError) {
    const std::string disk(diskError);
    const std::string memory(memoryError);
    return Format(kFmtComposite, disk.c_str(), memory.c_str());
}

std::string CompositeCarriedFile(std::string_view diskError, std::string_view path, std::string_view fileError) {
    const std::string disk(diskError);
    const std::string where(path);
    const std::string file(fileError);
    return Format(kFmtCompositeCarriedFile, disk.c_str(), where.c_str(), file.c_str());
}

}  // namespace webviewloader
