// Reads the resource directory of a PE image: the three-level tree of type,
// name and language that ends in data entries. Portable (no Windows headers),
// so the tests can look at the built loomstead.exe on Linux.
//
// The reader is strict, because its job is to find a malformed build: every
// offset and count is checked against the resource directory before it is
// used, each level must hold what the format puts there (tables under types
// and names, data under languages), the entries of a table must be in the
// order the system's binary search expects (names first, then numbers in
// ascending order), and the work done is bounded however the tables share
// each other. Any breach is an error, never a read outside the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "internal/errors/errors.h"

namespace peresources {

// A resource type or name: a number, or a UTF-16 name string.
struct ResourceName {
    bool named = false;
    std::uint16_t number = 0;  // when !named
    std::u16string text;       // when named

    static ResourceName Number(std::uint16_t n) { return ResourceName{false, n, {}}; }
    bool operator==(const ResourceName&) const = default;
};

struct Resource {
    ResourceName type;
    ResourceName name;
    std::uint16_t language = 0;
    std::uint32_t codePage = 0;
    // The resource's bytes, a view into the image given to ReadResources: valid
    // while that buffer is. A view rather than a copy, because tables may
    // share one large data entry many times over.
    std::span<const std::uint8_t> bytes;
};

// Messages; "%s" stands for an entry's path such as "24/1/1033".
inline constexpr char kHeadersUnreadable[] = "resources: the image's headers cannot be read";
inline constexpr char kFmtDirectoryOutside[] =
    "resources: directory (0x%x bytes at RVA 0x%x) lies outside the file's sections";
inline constexpr char kFmtTableCutShort[] =
    "resources: table at offset 0x%x with %u entries runs past the directory's 0x%x bytes";
inline constexpr char kFmtEntryOutOfOrder[] =
    "resources: entry %s is out of order (names first, then numbers in ascending order)";
inline constexpr char kFmtNameCutShort[] = "resources: name string at offset 0x%x runs past the directory's 0x%x bytes";
inline constexpr char kFmtTableExpected[] = "resources: entry %s points at data where a table belongs";
inline constexpr char kFmtDataExpected[] = "resources: entry %s points at a table where data belongs";
inline constexpr char kFmtNamedLanguage[] = "resources: entry %s names its language instead of numbering it";
inline constexpr char kFmtDataEntryCutShort[] =
    "resources: data entry of %s at offset 0x%x runs past the directory's 0x%x bytes";
inline constexpr char kFmtDataOutside[] =
    "resources: data of %s (0x%x bytes at RVA 0x%x) lies outside the file's sections";
inline constexpr char kFmtTooManyEntries[] = "resources: the tables hold more than %u entries in all";

// Limit on directory entries visited in one image, far above any real
// executable's and low enough that shared tables cannot make the walk long.
inline constexpr std::uint32_t kMaxEntries = 1u << 18;

// All resources of `image` (a PE file as it lies on disk) in directory order.
// An image without a resource directory has none.
errors::Result<std::vector<Resource>> ReadResources(std::span<const std::uint8_t> image);

// "24", or a name as "\"ICON\"" (non-ASCII as \uXXXX), for messages.
std::string Describe(const ResourceName&);

}  // namespace peresources
