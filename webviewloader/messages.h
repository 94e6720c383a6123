// Every text the browser loader reports, in one place. The formats use printf
// conventions; the functions below fill them so callers and tests share one
// spelling of each message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace webviewloader {

// Header parser.
inline constexpr char kMzBadSignature[] = "mz: bad signature";
inline constexpr char kPeBadSignature[] = "pe: bad signature";
inline constexpr char kPeUnknownMagic[] = "pe: unknown optional header magic";
// The first number is the offset at which the part would end, counted from the start of the file,
// not the bytes still lacking: a 10-byte file starting with MZ gives "needs 64 bytes, has 10".
inline constexpr char kFmtCutShort[] = "pe: image cut short in the %s (needs %llu bytes, has %llu)";
// Reports the size the file header declares, so it can appear even when the file itself has enough
// bytes.
inline constexpr char kFmtOptionalHeaderTooSmall[] = "pe: optional header of %u bytes is too small for the %s";
inline constexpr char kFmtTooManySections[] = "pe: %u sections exceed the limit of %u";
inline constexpr char kFmtHeadersExceedImage[] = "pe: headers of %u bytes do not fit in an image of %u bytes";
// Size comes before offset, and the size is what SectionFileBytes returns, not the header's raw
// size. The name arrives already quoted by Quote.
inline constexpr char kFmtSectionRawPastEnd[] =
    "pe: section %s raw data (0x%x bytes at 0x%x) lies past the end of the %llu-byte file";
// Here the numbers are the size in memory and the address relative to the image base, with
// SizeOfImage as the limit.
inline constexpr char kFmtSectionOutsideImage[] =
    "pe: section %s (0x%x bytes at 0x%x) lies outside the image of 0x%x bytes";

// Image layout, relocation, imports, exports, TLS.
inline constexpr char kFmtArchitecture[] = "image architecture not %04x not supported by this machine";
inline constexpr char kNotPe32Plus[] = "pe: 64-bit image without a PE32+ optional header";
inline constexpr char kFmtAllocation[] = "allocation of %llu bytes failed";
// %08llx pads to at least eight digits and cuts nothing: 0x400000 prints as 0x00400000, and
// 0x180000000 in full.
inline constexpr char kFmtCannotRelocate[] =
    "image could not be mapped at preferred base 0x%08llx and cannot be relocated";
inline constexpr char kFmtUnknownRelocation[] = "unknown relocation type %u";
inline constexpr char kFmtDirectoryOutside[] = "pe: %s directory (0x%x bytes at 0x%x) lies outside the image";
inline constexpr char kFmtRelocBlockBad[] =
    "pe: relocation block at 0x%x of 0x%x bytes runs past the relocation directory";
inline constexpr char kFmtRelocTargetOutside[] = "pe: relocation target 0x%llx lies outside the image";
inline constexpr char kFmtImportTableOutside[] = "pe: import table entry at 0x%llx lies outside the image";
inline constexpr char kFmtImportNameOutside[] = "pe: import name at 0x%llx runs past the end of the image";
inline constexpr char kFmtExportTableOutside[] = "pe: export table entry at 0x%llx lies outside the image";
inline constexpr char kFmtNameTooLong[] = "pe: name at 0x%llx is longer than %u bytes";
inline constexpr char kFmtImportBudget[] = "pe: import names come to more than %llu bytes (%u times the image's size)";
inline constexpr char kFmtTlsOutside[] = "pe: TLS %s at 0x%llx lies outside the image";
// The format has no quotes of its own, because UnresolvedSymbol adds them through Quote.
inline constexpr char kFmtUnresolvedSymbol[] = "could not resolve symbol %s in module %s";
inline constexpr char kFmtUnresolvedOrdinal[] = "could not resolve ordinal %u in module %s";
inline constexpr char kFmtBadForwarder[] = "export %s is forwarded to %s, which names no export";
inline constexpr char kFmtEntryOutside[] = "pe: entry point 0x%x lies outside the image";
inline constexpr char kEntryPointFailed[] = "the image's entry point refused the process attach";
inline constexpr char kFmtExceptionTable[] = "registration of %u exception table entries failed";
inline constexpr char kFmtProtectFailed[] = "protection of section %s failed";
// Used for the carried copy in either form, loaded from its file or mapped, when the entry lookup
// gives nothing.
inline constexpr char kFmtImageLacksEntry[] = "the carried WebView2 loader image does not export %s";
inline constexpr char kNoCarriedImage[] = "this executable was built without the WebView2 loader image";

// Browser loader selection.
inline constexpr char kLoaderLibraryName[] = "WebView2Loader";
// Wide form for the system call, narrow form for messages; the two must name the same library.
// LoadLibraryExW adds .dll to a name without an extension.
inline constexpr wchar_t kLoaderLibraryNameW[] = L"WebView2Loader";
// Both looked up as an export and printed in messages, so changing it changes which function is
// called.
inline constexpr char kEntryName[] = "CreateCoreWebView2EnvironmentWithOptions";
inline constexpr char kFmtEntryMissing[] = "Failed to find %s procedure in %s: %s";
// The first slot takes the system copy's error, the second the carried copy's.
inline constexpr char kFmtComposite[] = "Unable to load WebView2Loader.dll from disk: %s -- or from memory: %s";

// The carried copy as a file (carriedfile.cpp, selection.cpp).
inline constexpr char kFmtCarriedFileStep[] = "cannot %s %s: %s";
inline constexpr char kCarriedFileDiffers[] = "the file still differs from the carried image after it was written";
inline constexpr char kFmtCarriedFileNotLoaded[] = "the system loaded %s instead of %s";
inline constexpr char kFmtCarriedFileWritten[] = "wrote the carried WebView2 loader to %s";
// Logged, not returned: Selection goes on to map the image after it.
inline constexpr char kFmtCarriedFileUnusable[] =
    "the carried WebView2 loader cannot be kept as a file (%s); mapping it from memory";
// The middle slot is the path of the carried file that failed, which tells this case from a failed
// mapping.
inline constexpr char kFmtCompositeCarriedFile[] =
    "Unable to load WebView2Loader.dll from disk: %s -- or the carried copy from %s: %s";

// printf into a std::string.
std::string Format(const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// A name in double quotes with backslash, quote and non-printable bytes escaped
// (\\, \", \n, \r, \t, \xNN), so that a hostile name cannot forge a message.
std::string Quote(std::string_view text);

std::string ArchitectureNotSupported(std::uint16_t machine);
std::string AllocationFailed(std::uint64_t bytes);
std::string CannotRelocate(std::uint64_t preferredBase);
std::string UnknownRelocationType(unsigned type);
std::string UnresolvedSymbol(std::string_view symbol, std::string_view module);
std::string UnresolvedOrdinal(unsigned ordinal, std::string_view module);
// Takes the system's own error text; the entry and library names are filled in from the constants
// above.
std::string EntryMissing(std::string_view systemMessage);
std::string Composite(std::string_view diskError, std::string_view memoryError);
std::string CompositeCarriedFile(std::string_view diskError, std::string_view path, std::string_view fileError);

}  // namespace webviewloader
