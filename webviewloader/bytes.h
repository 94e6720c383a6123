// Little-endian reads and writes at offsets into a byte buffer, each checked
// against the buffer's end. Every number taken from an image is untrusted, so
// nothing here ever forms a pointer outside the buffer: a read that does not fit
// yields nothing, and offset arithmetic is done in 64 bits so it cannot wrap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace webviewloader::pe {

// True when [offset, offset+length) lies inside a buffer of `size` bytes.
inline bool Fits(std::uint64_t size, std::uint64_t offset, std::uint64_t length) {
    return offset <= size && length <= size - offset;
}

template <class T>
std::optional<T> ReadLE(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    if (!Fits(bytes.size(), offset, sizeof(T))) return std::nullopt;
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        value = static_cast<T>(value | (static_cast<T>(bytes[offset + i]) << (8 * i)));
    }
    return value;
}

inline std::optional<std::uint16_t> ReadU16(std::span<const std::uint8_t> b, std::uint64_t off) {
    return ReadLE<std::uint16_t>(b, off);
}
inline std::optional<std::uint32_t> ReadU32(std::span<const std::uint8_t> b, std::uint64_t off) {
    return ReadLE<std::uint32_t>(b, off);
}
inline std::optional<std::uint64_t> ReadU64(std::span<const std::uint8_t> b, std::uint64_t off) {
    return ReadLE<std::uint64_t>(b, off);
}

template <class T>
bool WriteLE(std::span<std::uint8_t> bytes, std::uint64_t offset, T value) {
    if (!Fits(bytes.size(), offset, sizeof(T))) return false;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return true;
}

}  // namespace webviewloader::pe
