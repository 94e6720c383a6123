// The portable half of mapping a DLL image: everything that only reads and
// writes the image's bytes. The in-memory loader hands these functions a buffer
// of SizeOfImage bytes (the memory it reserved); the tests and the fuzz target
// hand them a plain vector. Every RVA read from the image is checked against
// that buffer before it is followed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errors/errors.h"
#include "webviewloader/peimage.h"

namespace webviewloader::pe {

// Copies the headers and every section's raw data from the file to their RVAs in
// `image`, which must be SizeOfImage bytes and zero-filled (memory past a
// section's raw data stays zero, as the format requires).
errors::Status CopySections(const Headers&, std::span<const std::uint8_t> file, std::span<std::uint8_t> image);

// True when the image carries base relocations, so it can run at any address.
bool IsRelocatable(const Headers&);

// Applies the base relocations for an image placed `delta` bytes (mod 2^64) from
// its preferred base. Nothing is done when delta is zero, as the system loader
// does at the preferred base.
errors::Status ApplyRelocations(const Headers&, std::span<std::uint8_t> image, std::uint64_t delta);

// Relocation types the loader applies.
inline constexpr unsigned kRelAbsolute = 0, kRelHigh = 1, kRelLow = 2, kRelHighLow = 3, kRelHighAdj = 4, kRelDir64 = 10;

struct ImportedSymbol {
    std::uint32_t IatRva = 0;  // where the bound address is written
    bool ByOrdinal = false;
    std::uint16_t Ordinal = 0;
    std::string Name;
};

struct ImportedLibrary {
    std::string Name;
    std::vector<ImportedSymbol> Symbols;
};

// Bounds on the work a hostile image can ask for: a name (import, export or
// forwarder) longer than kMaxNameLength bytes is refused, and so is an import
// directory whose names and symbols come to more than kImportBudgetFactor
// times the image's size (each symbol counted as its name plus its thunk).
inline constexpr std::size_t kMaxNameLength = 4096;
inline constexpr unsigned kImportBudgetFactor = 2;

// The import directory, in table order.
errors::Result<std::vector<ImportedLibrary>> ReadImports(const Headers&, std::span<const std::uint8_t> image);

// Writes one bound import address into the import address table.
errors::Status BindImport(const Headers&, std::span<std::uint8_t> image, std::uint32_t iatRva, std::uint64_t address);

struct ExportTarget {
    std::uint32_t Rva = 0;  // the entry's RVA; meaningless when Forwarder is set
    std::string Forwarder;  // "LIBRARY.Name" or "LIBRARY.#ordinal" when the export is forwarded
};

// The export named `name`, or nothing when the image does not export it. The
// name table is searched by bisection, so an image whose table is not sorted,
// as the format requires, may not find its names (as with the system loader).
errors::Result<std::optional<ExportTarget>> FindExport(const Headers&, std::span<const std::uint8_t> image,
                                                       std::string_view name);
// The export with ordinal `ordinal` (the table's Base counted in).
errors::Result<std::optional<ExportTarget>> FindExportByOrdinal(const Headers&, std::span<const std::uint8_t> image,
                                                                std::uint32_t ordinal);

// A forwarder string split at its last dot; the ordinal form "#12" is decoded.
struct Forward {
    std::string Library;
    std::string Name;  // empty when by ordinal
    std::optional<std::uint32_t> Ordinal;
};
std::optional<Forward> ParseForwarder(std::string_view forwarder);

// The static TLS of the image placed at `base` (after relocation, since the TLS
// directory holds addresses, not RVAs).
struct TlsInfo {
    std::uint32_t TemplateRva = 0;
    std::uint32_t TemplateSize = 0;
    std::uint32_t ZeroFill = 0;
    std::uint32_t IndexRva = 0;  // where the TLS slot number is written
    std::vector<std::uint32_t> CallbackRvas;
};
errors::Result<std::optional<TlsInfo>> ReadTls(const Headers&, std::span<const std::uint8_t> image, std::uint64_t base);

// The exception directory as RUNTIME_FUNCTION entries (12 bytes each).
struct FunctionTable {
    std::uint32_t Rva = 0;
    std::uint32_t Count = 0;
};
errors::Result<FunctionTable> ReadFunctionTable(const Headers&);

// Page protection wanted for a run of pages, as section characteristics
// (kSectionExecute/Read/Write/NotCached). Sections sharing a page get the
// union of their rights; the headers are read-only.
struct ProtectRange {
    std::uint32_t Rva = 0;
    std::uint32_t Size = 0;
    std::uint32_t Characteristics = 0;
    friend bool operator==(const ProtectRange&, const ProtectRange&) = default;
};
std::vector<ProtectRange> ProtectionPlan(const Headers&, std::uint32_t pageSize);

// SizeOfImage rounded up to whole pages, the size the loader reserves.
std::uint64_t ReservationSize(const Headers&, std::uint32_t pageSize);

}  // namespace webviewloader::pe
