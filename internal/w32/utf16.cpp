/*
 * Converts text between UTF-8 and UTF-16 one code point at a time: each direction decodes a code
 * point from its input and appends it in the other encoding. Malformed input does not fail a
 * conversion but turns into U+FFFD; only a NUL in UTF-8 input gives an error. The functions share
 * no state, and the append helpers check no range, relying on the decoding step for that.
 */
#include "internal/w32/utf16.h"

namespace w32 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// From U+10000 on, a code point takes two units: U+1F600 less 0x10000 is 0xF600, whose upper ten
// bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes one UTF-8 sequence at text[i], advancing i; rejects overlong forms,
// surrogates and values past U+10FFFF by yielding U+FFFD for the lead byte.
char32_t DecodeUtf8(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t len = 0;
    char32_t c = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // A rejected sequence moves i on by one byte only, so the bytes after a bad lead are decoded
    // afresh: E2 82 41 gives U+FFFD twice, then "A".
    if (text.size() - i < len) {
        ++i;
        return kReplacement;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // C0 80 would decode to 0, below the two-byte minimum 0x80, so no zero unit gets past the NUL
    // search in Utf8ToUtf16.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += len;
    return c;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (IsHigh(u) && i + 1 < text.size() && IsLow(text[i + 1])) {
            AppendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else if (IsHigh(u) || IsLow(u)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::string Utf16PtrToString(const char16_t* p) {
    if (p == nullptr) {
        return {};
    }
    std::size_t n = 0;
    // The limit is tested before the unit is read. A cut between two surrogates leaves the first
    // unpaired, and it becomes U+FFFD.
    while (n < kMaxUtf16Units && p[n] != 0) {
        ++n;
    }
    return Utf16ToUtf8(std::u16string_view(p, n));
}

errors::Result<std::u16string> Utf8ToUtf16(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        return errors::Fail<std::u16string>(errors::Error("text contains a NUL character"));
    }
    std::u16string out;
    out.reserve(text.size());
    // The loop has no step of its own: DecodeUtf8 moves i on by at least one byte on every path.
    for (std::size_t i = 0; i < text.size();) {
        AppendUtf16(out, DecodeUtf8(text, i));
    }
    return errors::Ok(std::move(out));
}

}  // namespace w32
