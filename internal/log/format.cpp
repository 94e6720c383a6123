/*
 * Turns a format and its arguments into characters, handed one at a time to a `put` callable. Fill
 * scans the format and reads the arguments in order, Unsigned turns a magnitude into digits, and
 * Field adds the sign and padding. AppendFormatV and FormatTo share all of this and differ only in
 * `put`: one grows a string, the other fills a fixed buffer and goes on counting when it is full.
 */
#include "internal/log/format.h"

#include <cwchar>

namespace logger {

namespace {

// A va_list inside a struct, so that one list can be passed on by reference
// whatever type the platform gives va_list (an array on x86-64 System V).
struct Arguments {
    std::va_list list;
};

// The flags and width of one conversion, as read from the format.
struct FieldLayout {
    bool left = false;
    bool zeros = false;
    // A minimum, not a limit: longer text is written whole.
    std::size_t width = 0;
};

template <typename Put>
void Pad(Put& put, std::size_t count, char fill) {
    for (; count > 0; --count) {
        put(fill);
    }
}

// Writes text (with an optional sign in front) padded to the layout's width.
// Zero padding goes between sign and digits, as printf puts it.
template <typename Put>
void Field(Put& put, const FieldLayout& layout, const char* text, std::size_t length, char sign, bool number) {
    // The sign counts toward the width: -5 with "%03d" has used = 2 and pad = 1, and gives "-05".
    const std::size_t used = length + (sign != 0 ? 1 : 0);
    // Compared before subtracting, since an unsigned difference below zero would wrap to a huge
    // count.
    const std::size_t pad = layout.width > used ? layout.width - used : 0;
    // '-' overrides '0', and text is padded with blanks only: 42 with "%-05d" gives "42" and three
    // blanks.
    const bool zeros = number && layout.zeros && !layout.left;
    if (!layout.left && !zeros) {
        Pad(put, pad, ' ');
    }
    if (sign != 0) {
        put(sign);
    }
    if (zeros) {
        Pad(put, pad, '0');
    }
    for (std::size_t i = 0; i < length; ++i) {
        put(text[i]);
    }
    if (layout.left) {
        Pad(put, pad, ' ');
    }
}

template <typename Put>
void Unsigned(Put& put, const FieldLayout& layout, unsigned long long value, unsigned base, bool upper, char sign) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Filled from the end, as the lowest digit comes first. The smallest base used is 10, in which
    // the largest 64-bit value has 20 digits.
    char text[24];
    std::size_t at = sizeof text;
    // Runs at least once, so that zero gives "0". 255 in base 16 gives 'f' twice.
    do {
        text[--at] = digits[value % base];
        value /= base;
    } while (value != 0);
    Field(put, layout, text + at, sizeof text - at, sign, true);
}

enum class Length { kInt, kShort, kLong, kLongLong, kSize };

template <typename Put>
void Fill(Put& put, const char* format, Arguments& args) {
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            put(*p++);
            continue;
        }
        const char* start = p++;
        FieldLayout layout;
        // Zeros before the width are flags, later ones are its digits: "%08x" sets zeros and width
        // 8, while in "%10d" the 1 ends this loop and the width is 10.
        for (;; ++p) {
            if (*p == '-') {
                layout.left = true;
            } else if (*p == '0') {
                layout.zeros = true;
            } else {
                break;
            }
        }
        while (*p >= '0' && *p <= '9') {
            layout.width = layout.width * 10 + static_cast<std::size_t>(*p++ - '0');
        }
        Length length = Length::kInt;
        if (*p == 'h') {
            length = Length::kShort;
            ++p;
        } else if (*p == 'l') {
            ++p;
            length = Length::kLong;
            if (*p == 'l') {
                length = Length::kLongLong;
                ++p;
            }
        } else if (*p == 'z') {
            length = Length::kSize;
            ++p;
        }
        // A format that ends inside a conversion leaves p on the terminator, so the outer loop
        // stops there and the default case copies what was read, such as the '%' of "50%".
        const char conversion = *p;
        if (conversion != '\0') {
            ++p;
        }
        switch (conversion) {
        case 'd':
        case 'i': {
            long long value = 0;
            switch (length) {
            // A short is promoted to int when passed through "...", so it is read as an int and
            // then cut back.
            case Length::kShort: value = static_cast<short>(va_arg(args.list, int)); break;
            case Length::kLong: value = va_arg(args.list, long); break;
            case Length::kLongLong: value = va_arg(args.list, long long); break;
            case Length::kSize: value = static_cast<long long>(va_arg(args.list, std::size_t)); break;
            case Length::kInt: value = va_arg(args.list, int); break;
            }
            // The magnitude as unsigned, so that the most negative value has one too.
            const unsigned long long magnitude =
                value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
            Unsigned(put, layout, magnitude, 10, false, value < 0 ? '-' : '\0');
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long long value = 0;
            switch (length) {
            case Length::kShort: value = static_cast<unsigned short>(va_arg(args.list, unsigned)); break;
            case Length::kLong: value = va_arg(args.list, unsigned long); break;
            case Length::kLongLong: value = va_arg(args.list, unsigned long long); break;
            case Length::kSize: value = va_arg(args.list, std::size_t); break;
            case Length::kInt: value = va_arg(args.list, unsigned); break;
            }
            Unsigned(put, layout, value, conversion == 'u' ? 10 : 16, conversion == 'X', '\0');
            break;
        }
        case 'c': {
            const char ch = static_cast<char>(va_arg(args.list, int));
            Field(put, layout, &ch, 1, '\0', false);
            break;
        }
        case 's':
            if (length == Length::kLong) {
                const wchar_t* wide = va_arg(args.list, const wchar_t*);
                if (wide == nullptr) {
                    wide = L"(null)";
                }
                std::string narrow;
                // One '?' for each wide unit, so a surrogate pair on Windows gives two. The cast
                // to unsigned keeps a negative wchar_t from passing as ASCII.
                for (; *wide != L'\0'; ++wide) {
                    narrow += static_cast<unsigned long>(*wide) < 0x80 ? static_cast<char>(*wide) : '?';
                }
                Field(put, layout, narrow.data(), narrow.size(), '\0', false);
            } else {
                const char* text = va_arg(args.list, const char*);
                if (text == nullptr) {
                    text = "(null)";
                }
                std::size_t size = 0;
                while (text[size] != '\0') {
                    ++size;
                }
                Field(put, layout, text, size, '\0', false);
            }
            break;
        case '%': put('%'); break;
        // No argument is read here. In "%.2f" the '.' is taken as the conversion: "%." is copied,
        // then "2f" follows as plain text.
        default:
            // Not a conversion the shell uses: shown as written, never guessed at.
            for (const char* q = start; q < p; ++q) {
                put(*q);
            }
            break;
        }
    }
}

}  // namespace

void AppendFormatV(std::string& out, const char* format, std::va_list list) {
    Arguments args;
    // Fill works on a copy, so the caller's list is not advanced, and the caller still ends it.
    va_copy(args.list, list);
    auto put = [&out](char ch) { out += ch; };
    Fill(put, format, args);
    va_end(args.list);
}

int FormatTo(char* buffer, std::size_t size, const char* format, ...) {
    Arguments args;
    va_start(args.list, format);
    std::size_t length = 0;
    auto put = [&](char ch) {
        // Keeps the last byte for the terminator, and stores nothing when size is 0. With size 4,
        // "hello" stores "hel" and the function returns 5.
        if (length + 1 < size) {
            buffer[length] = ch;
        }
        ++length;
    };
    Fill(put, format, args);
    va_end(args.list);
    if (size > 0) {
        buffer[length < size ? length : size - 1] = '\0';
    }
    return static_cast<int>(length);
}

}  // namespace logger
