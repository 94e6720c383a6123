/*
 * Writes a new mail link from the parts that may leave, rather than editing the given one.
 * RebuildMailto checks the scheme, looks for backslashes in the whole address and for escaped line
 * breaks in the recipients, then walks the fields and copies the kept ones. Decoding serves
 * comparison: recipients and values go out as written, names in their decoded lower-case form.
 */
#include "rules/mailto.h"

#include <array>

namespace edge {

namespace {

constexpr std::string_view kScheme = "mailto:";
// The fields a mail is written from; the only ones that leave.
constexpr std::array<std::string_view, 5> kKeptFields = {"to", "cc", "bcc", "subject", "body"};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = Lower(c);
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The byte an escape at text[i] stands for, or -1 when none starts there.
int EscapedByte(std::string_view text, std::size_t i) {
    // The bounds test keeps the two reads below inside the text: "%4" at i = 0 gives 2 >= 2, so
    // -1.
    if (text[i] != '%' || i + 2 >= text.size()) {
        return -1;
    }
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    return (high < 0 || low < 0) ? -1 : high * 16 + low;
}

// Each %XX decoded, all of it in lower case.
std::string DecodedLower(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int byte = EscapedByte(text, i);
        if (byte >= 0) {
            out += Lower(static_cast<char>(byte));
            // Steps over the two digits, so a name is decoded once: "%2562" becomes "%62", not
            // "b".
            i += 2;
        } else {
            out += Lower(text[i]);
        }
    }
    return out;
}

bool HoldsBackslash(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' || EscapedByte(text, i) == '\\') {
            return true;
        }
    }
    return false;
}

bool HoldsEscapedLineBreak(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int byte = EscapedByte(text, i);
        if (byte == '\r' || byte == '\n') {
            return true;
        }
    }
    return false;
}

bool Kept(std::string_view name) {
    for (std::string_view kept : kKeptFields) {
        if (name == kept) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> RebuildMailto(std::string_view address) {
    if (address.size() < kScheme.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        if (Lower(address[i]) != kScheme[i]) {
            return std::nullopt;
        }
    }
    if (HoldsBackslash(address)) {
        return std::nullopt;  // in any field, kept or not: a Windows or UNC path
    }
    std::string_view rest = address.substr(kScheme.size());
    // Cut before the '?' is looked for, so one inside the fragment starts no fields:
    // "mailto:a@b#x?body=c" becomes "mailto:a@b".
    rest = rest.substr(0, rest.find('#'));  // a fragment means nothing to a mail program
    const std::size_t question = rest.find('?');
    const std::string_view recipients = rest.substr(0, question);
    if (HoldsEscapedLineBreak(recipients)) {
        return std::nullopt;
    }
    std::string out(kScheme);
    out += recipients;
    if (question == std::string_view::npos) {
        return out;
    }
    std::string_view fields = rest.substr(question + 1);
    // Stays '?' until a field is really written: "?attach=c&Subject=Hi&body=x" becomes
    // "?subject=Hi&body=x".
    char separator = '?';
    while (!fields.empty()) {
        const std::size_t amp = fields.find('&');
        const std::string_view field = fields.substr(0, amp);
        // Moves on before the `continue`s below, so a skipped field cannot hold the loop.
        fields = amp == std::string_view::npos ? std::string_view() : fields.substr(amp + 1);
        const std::size_t equals = field.find('=');
        if (equals == std::string_view::npos) {
            continue;  // no value: nothing a mail is written from
        }
        const std::string name = DecodedLower(field.substr(0, equals));
        if (!Kept(name)) {
            continue;
        }
        const std::string_view value = field.substr(equals + 1);
        // Drops what was built so far and refuses the whole link. A body may run over several
        // lines; fields that are left out never reach this test.
        if (name != "body" && HoldsEscapedLineBreak(value)) {
            return std::nullopt;
        }
        out += separator;
        out += name;
        out += '=';
        out += value;
        separator = '&';
    }
    return out;
}

}  // namespace edge
