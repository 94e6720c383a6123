// Reads a version-information resource (VS_VERSIONINFO) back into its fixed
// numbers and its string tables, for the resource tests. Portable and strict:
// every node's length is checked against its parent before it is read.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "internal/errors/errors.h"

namespace versioninfo {

// VS_FIXEDFILEINFO's fields after its signature and structure version.
struct Fixed {
    std::uint32_t fileVersionMS = 0, fileVersionLS = 0, productVersionMS = 0, productVersionLS = 0;
    std::uint32_t fileFlagsMask = 0, fileFlags = 0, fileOS = 0, fileType = 0, fileSubtype = 0;
};

struct VersionInfo {
    Fixed fixed;
    // StringFileInfo: block key ("040904B0") to its values, UTF-16 converted
    // to UTF-8 (the test texts are ASCII; other units are kept as '?').
    std::map<std::string, std::map<std::string, std::string>> strings;
    // VarFileInfo\Translation: language in the low word, code page in the high.
    std::vector<std::uint32_t> translations;
};

inline constexpr std::uint32_t kFixedSignature = 0xFEEF04BDu;

errors::Result<VersionInfo> Read(std::span<const std::uint8_t> resource);

// "1.2.3.4" from a version's two words.
std::string Dotted(std::uint32_t ms, std::uint32_t ls);

}  // namespace versioninfo
