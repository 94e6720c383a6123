/*
 * Turns the bytes of a version resource into numbers and strings by walking a tree of
 * length-prefixed nodes. ReadNode checks and splits one node, ReadNodes applies it to a run of
 * siblings, and Read goes down from the root through sections and blocks to the single strings. A
 * level reads only the children span of the level above, so a node's length cannot reach past its
 * parent. The first error ends the read and is returned in place of a partly filled result.
 */
#include "tests/native/main/resources/versioninfo.h"

#include <optional>

namespace versioninfo {

namespace {

errors::Error Err(std::string text) { return errors::Error(std::move(text)); }

// Makes no range check: the caller must have made sure that at + 1 lies inside b.
std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// The low half comes first: the bytes BD 04 EF FE give 0x04BD and 0xFEEF, together 0xFEEF04BD.
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{U16(b, at)} | (std::uint32_t{U16(b, at + 2)} << 16);
}
// Rounds up to a multiple of 4 and leaves multiples alone: 38 and 40 both give 40.
std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// One node: wLength, wValueLength, wType, the zero-terminated key, then the
// value and the children, each starting on a 32-bit boundary.
struct Node {
    std::string key;
    // A view into the caller's bytes, as children is, so a Node must not outlive the resource; the
    // key is a copy.
    std::span<const std::uint8_t> value;     // wValueLength units: bytes for binary, UTF-16 units for text
    std::span<const std::uint8_t> children;  // the rest of the node
    std::uint16_t type = 0;                  // 0 binary, 1 text
};

// Zero units stay in the result as '\0', which Read needs to check how a string ends. A surrogate
// pair gives two '?'.
std::string Narrow(std::span<const std::uint8_t> utf16) {
    std::string out;
    for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
        const std::uint16_t u = U16(utf16, i);
        out += u < 0x80 ? static_cast<char>(u) : '?';
    }
    return out;
}

// The node at the start of `b` and its total length, or an error.
errors::Result<Node> ReadNode(std::span<const std::uint8_t> b, std::size_t& length) {
    if (b.size() < 6) return errors::Fail<Node>(Err("node header cut short"));
    length = U16(b, 0);
    // The minimum of 6 covers the header reads below and makes ReadNodes move forward on every
    // round.
    if (length < 6 || length > b.size()) {
        return errors::Fail<Node>(Err("node length " + std::to_string(length) + " outside its parent"));
    }
    const auto node = b.first(length);
    Node out;
    const std::uint16_t valueLength = U16(node, 2);
    out.type = U16(node, 4);
    std::size_t at = 6;
    while (true) {
        if (at + 2 > node.size()) return errors::Fail<Node>(Err("node key not terminated"));
        const std::uint16_t u = U16(node, at);
        at += 2;
        if (u == 0) break;
        out.key += u < 0x80 ? static_cast<char>(u) : '?';
    }
    // Offsets count from the node's start. The root key VS_VERSION_INFO ends at 6 + 16 * 2 = 38,
    // so its value starts at 40 and, being 52 bytes long, puts the children at 92.
    at = Align4(at);
    const std::size_t valueBytes = out.type == 1 ? std::size_t{valueLength} * 2 : valueLength;
    if (at + valueBytes > node.size()) return errors::Fail<Node>(Err("value of " + out.key + " runs past its node"));
    out.value = node.subspan(at, valueBytes);
    at = Align4(at + valueBytes);
    // Rounding up can pass the end when the node's length leaves out its last padding, and subspan
    // must not be called with such an offset.
    out.children = at < node.size() ? node.subspan(at) : std::span<const std::uint8_t>{};
    return errors::Ok(std::move(out));
}

// The nodes lying one after another in `b`.
errors::Result<std::vector<Node>> ReadNodes(std::span<const std::uint8_t> b) {
    std::vector<Node> nodes;
    while (!b.empty()) {
        std::size_t length = 0;
        auto node = ReadNode(b, length);
        if (node.err) return errors::Fail<std::vector<Node>>(*node.err);
        nodes.push_back(std::move(node.value));
        const std::size_t next = Align4(length);
        b = next < b.size() ? b.subspan(next) : std::span<const std::uint8_t>{};
    }
    return errors::Ok(std::move(nodes));
}

}  // namespace

std::string Dotted(std::uint32_t ms, std::uint32_t ls) {
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xffff) + "." + std::to_string(ls >> 16) + "." +
           std::to_string(ls & 0xffff);
}

errors::Result<VersionInfo> Read(std::span<const std::uint8_t> resource) {
    auto fail = [](std::string text) { return errors::Fail<VersionInfo>(Err(std::move(text))); };
    std::size_t length = 0;
    auto root = ReadNode(resource, length);
    if (root.err) return errors::Fail<VersionInfo>(*root.err);
    if (root.value.key != "VS_VERSION_INFO") return fail("root key is " + root.value.key);
    // The exact size also covers the U32 reads below, the last of which ends at byte 44.
    if (root.value.value.size() != 52)
        return fail("fixed part is " + std::to_string(root.value.value.size()) + " bytes");
    const auto f = root.value.value;
    if (U32(f, 0) != kFixedSignature) return fail("fixed part has no signature");
    VersionInfo info;
    // The structure version at offset 4 and the two date words at 44 and 48 are not kept.
    info.fixed = Fixed{U32(f, 8),  U32(f, 12), U32(f, 16), U32(f, 20), U32(f, 24),
                       U32(f, 28), U32(f, 32), U32(f, 36), U32(f, 40)};

    auto sections = ReadNodes(root.value.children);
    if (sections.err) return errors::Fail<VersionInfo>(*sections.err);
    for (const Node& section : sections.value) {
        // Done before the key is looked at, so a damaged block is reported even in an unknown
        // section.
        auto blocks = ReadNodes(section.children);
        if (blocks.err) return errors::Fail<VersionInfo>(*blocks.err);
        if (section.key == "StringFileInfo") {
            for (const Node& table : blocks.value) {
                auto values = ReadNodes(table.children);
                if (values.err) return errors::Fail<VersionInfo>(*values.err);
                // Makes an entry even for a table without strings. Tables with the same key share
                // one entry, where a repeated string key keeps its last value.
                auto& out = info.strings[table.key];
                for (const Node& v : values.value) {
                    if (v.type != 1) return fail("string " + v.key + " is not text");
                    std::string text = Narrow(v.value);
                    // The value length counts the terminating zero.
                    if (text.empty() || text.back() != '\0') return fail("string " + v.key + " not terminated");
                    text.pop_back();
                    out[v.key] = text;
                }
            }
        } else if (section.key == "VarFileInfo") {
            for (const Node& var : blocks.value) {
                if (var.key != "Translation") continue;
                // The language word comes first: 09 04 B0 04 gives 0x04B00409. Up to three bytes
                // left over are ignored.
                for (std::size_t i = 0; i + 4 <= var.value.size(); i += 4)
                    info.translations.push_back(U32(var.value, i));
            }
        } else {
            return fail("unknown section " + section.key);
        }
    }
    return errors::Ok(std::move(info));
}

}  // namespace versioninfo
