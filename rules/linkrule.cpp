/*
 * Turns a link given to the program into an address under the application's own, or into a reason
 * for refusing it. ResolveLink checks the raw characters first, then the scheme and authority,
 * then the escapes. It decodes the path once before resolving dot segments, so encoded slashes and
 * dots are judged like plain ones. What remains is encoded again and appended to the application's
 * address, followed by the query and fragment as written. ReadStartArguments applies this to the
 * command line and words the log line for a refusal.
 */
#include "rules/linkrule.h"

#include "internal/log/log.h"

namespace shell {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The -1 for any other character is what EscapesWellFormed tests for; DecodePath does not test
// again.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool IsAlphaNumeric(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// RFC 3986's unreserved and reserved characters and '%', without '[' and
// ']' (which only an IP address in a host may hold): everything a path, a
// query or a fragment may hold as written. Written again, a path of these is
// never longer than it was.
bool IsAddressCharacter(unsigned char c) {
    if (IsAlphaNumeric(c)) {
        return true;
    }
    constexpr std::string_view kOthers = "-._~:/?#@!$&'()*+,;=%";
    return kOthers.find(static_cast<char>(c)) != std::string_view::npos;
}

// What a path segment keeps as written when it is encoded again: RFC 3986's
// pchar without '%' (every other byte is written as %XX).
bool IsSegmentCharacter(unsigned char c) {
    if (IsAlphaNumeric(c)) {
        return true;
    }
    constexpr std::string_view kOthers = "-._~!$&'()*+,;=:@";
    return kOthers.find(static_cast<char>(c)) != std::string_view::npos;
}

// The first offending byte decides the reason. The general test comes last, since control
// characters and backslashes would fail it too and lose their own reason.
LinkRefusal CheckCharacters(std::string_view link) {
    for (const char ch : link) {
        // Where char is signed, byte 0xC3 would be -61 without the cast and be reported as a
        // control character.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) {
            return LinkRefusal::NotAscii;
        }
        if (c < 0x20 || c == 0x7f) {
            return LinkRefusal::ControlCharacter;
        }
        if (c == '\\') {
            return LinkRefusal::Backslash;
        }
        if (!IsAddressCharacter(c)) {
            return LinkRefusal::UnsafeCharacter;
        }
    }
    return LinkRefusal::None;
}

// Every '%' is followed by two hexadecimal digits.
bool EscapesWellFormed(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Both digits must lie inside the text: in "a%2" the '%' is at 1, and 1 + 2 reaches
            // the size 3, so it is refused.
            if (i + 2 >= text.size()) {
                return false;
            }
            if (HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0) {
                return false;
            }
            i += 2;
        }
    }
    return true;
}

// When refusal is set, text holds only what was decoded before the refused escape, so refusal has
// to be looked at first.
struct Decoded {
    std::string text;
    LinkRefusal refusal = LinkRefusal::None;
};

// The path with its escapes decoded once; the escapes are well formed.
Decoded DecodePath(std::string_view path) {
    Decoded out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            out.text += path[i];
            continue;
        }
        // Reads two characters past the '%' without a bounds check, which is why EscapesWellFormed
        // has to pass first. "%2e" gives 2 * 16 + 14 = 46, a dot.
        const auto c = static_cast<unsigned char>(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2]));
        i += 2;
        if (c < 0x20 || c == 0x7f) {
            out.refusal = LinkRefusal::EncodedControl;
            return out;
        }
        if (c == '\\') {
            out.refusal = LinkRefusal::EncodedBackslash;
            return out;
        }
        // A decoded '%' could begin a new escape for the next reader: "%252e" would turn into
        // "%2e".
        if (c == '%') {
            out.refusal = LinkRefusal::EncodedPercent;
            return out;
        }
        out.text += static_cast<char>(c);
    }
    return out;
}

// Bytes that would change the address's structure are escaped again: "a%3Fb" was decoded to "a?b"
// and is written as "a%3Fb", so its '?' cannot start a query.
void AppendEncodedSegment(std::string& out, std::string_view segment) {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : segment) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsSegmentCharacter(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        }
    }
}

LinkTarget Refused(LinkRefusal refusal) { return LinkTarget{std::nullopt, refusal}; }

}  // namespace

std::string_view LinkRefusalText(LinkRefusal refusal) {
    switch (refusal) {
    case LinkRefusal::None: return "taken";
    case LinkRefusal::Empty: return "empty";
    case LinkRefusal::TooLong: return "longer than 2048 characters";
    case LinkRefusal::NotAscii: return "not ASCII";
    case LinkRefusal::ControlCharacter: return "a control character";
    case LinkRefusal::Backslash: return "a backslash";
    case LinkRefusal::UnsafeCharacter: return "a character no address holds";
    case LinkRefusal::OtherScheme: return "not a loomstead: link";
    case LinkRefusal::NotOpenLink: return "not a loomstead://open link";
    case LinkRefusal::UserInfo: return "user information";
    case LinkRefusal::BadEscape: return "a malformed percent escape";
    case LinkRefusal::EncodedControl: return "an encoded control character";
    case LinkRefusal::EncodedBackslash: return "an encoded backslash";
    case LinkRefusal::EncodedPercent: return "an encoded percent sign";
    case LinkRefusal::OutsideApplication: return "leaves the application";
    }
    // Reached by a value that no case names.
    return "refused";
}

LinkTarget ResolveLink(std::string_view link, std::string_view appAddress) {
    if (link.empty()) {
        return Refused(LinkRefusal::Empty);
    }
    // Comes before the scans, so kMaxLinkLength bounds the work of all that follows.
    if (link.size() > kMaxLinkLength) {
        return Refused(LinkRefusal::TooLong);
    }
    if (const LinkRefusal r = CheckCharacters(link); r != LinkRefusal::None) {
        return Refused(r);
    }

    const std::size_t colon = link.find(':');
    if (colon == std::string_view::npos || !EqualsIgnoringCase(link.substr(0, colon), kLinkScheme)) {
        return Refused(LinkRefusal::OtherScheme);
    }
    std::string_view rest = link.substr(colon + 1);
    if (!rest.starts_with("//")) {
        return Refused(LinkRefusal::NotOpenLink);
    }
    rest.remove_prefix(2);
    // A query or fragment may follow the authority directly, with no '/' between; the path is then
    // empty.
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authorityEnd);
    if (authority.find('@') != std::string_view::npos) {
        return Refused(LinkRefusal::UserInfo);
    }
    // The whole authority is compared, so an added port is refused as well.
    if (!EqualsIgnoringCase(authority, kLinkAuthority)) {
        return Refused(LinkRefusal::NotOpenLink);
    }
    // substr throws when its start lies past the end, so npos has to be handled apart.
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

    // The path runs to the query or the fragment, whichever comes first; the
    // query and the fragment are kept as written.
    const std::size_t pathEnd = rest.find_first_of("?#");
    const std::string_view path = rest.substr(0, pathEnd);
    const std::string_view tail = pathEnd == std::string_view::npos ? std::string_view() : rest.substr(pathEnd);
    // The tail is never decoded, but it goes into the address as written, so its escapes have to
    // be well formed too.
    if (!EscapesWellFormed(path) || !EscapesWellFormed(tail)) {
        return Refused(LinkRefusal::BadEscape);
    }
    // Decoding precedes the split at '/', so "a%2F..%2Fb" is resolved as "a/../b" and leaves "b".
    const Decoded decoded = DecodePath(path);
    if (decoded.refusal != LinkRefusal::None) {
        return Refused(decoded.refusal);
    }

    // Normalised as a browser resolves a path (and as a server that decodes
    // "%2f" might): the segments that remain, and whether a '/' ends them.
    std::vector<std::string_view> segments;
    bool trailingSlash = false;
    std::string_view remaining = decoded.text;
    if (remaining.starts_with('/')) {
        remaining.remove_prefix(1);
    }
    for (;;) {
        const std::size_t slash = remaining.find('/');
        const std::string_view segment = remaining.substr(0, slash);
        // Empty segments vanish, so "a//b" becomes "a/b". The empty last segment of "a/" is what
        // sets trailingSlash.
        if (segment.empty() || segment == ".") {
            trailingSlash = true;
        } else if (segment == ".." || segment.starts_with("..;")) {
            // A segment that starts with "..;" is refused at any depth, ".." only when nothing is
            // left to remove: in "a/../../b" the second one finds the list empty.
            if (segments.empty() || segment != "..") {
                return Refused(LinkRefusal::OutsideApplication);
            }
            segments.pop_back();
            trailingSlash = true;
        } else {
            // The segments are views into decoded.text, which must stay alive and unchanged until
            // the address is built.
            segments.push_back(segment);
            trailingSlash = false;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        remaining.remove_prefix(slash + 1);
    }

    // No separator is written before the first segment, so appAddress has to bring its own closing
    // '/'.
    std::string address(appAddress);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) {
            address += '/';
        }
        AppendEncodedSegment(address, segments[i]);
    }
    // An empty path also sets trailingSlash; without the test on segments it would add a slash to
    // the bare application address.
    if (!segments.empty() && trailingSlash) {
        address += '/';
    }
    address += tail;
    return LinkTarget{std::move(address), LinkRefusal::None};
}

std::string LinkRefusedLine(LinkRefusal refusal, std::string_view link) {
    std::string line(kLinkRefusedPrefix);
    line += " (";
    line += LinkRefusalText(refusal);
    line += "): ";
    // The link comes from outside the program, so it passes through logger::PageText instead of
    // being appended directly.
    line += logger::PageText(link);
    return line;
}

// No arguments set neither field, one accepted link sets address, and anything else sets logLine;
// a refused link does not stop the start here.
StartArguments ReadStartArguments(const std::vector<std::string>& arguments, std::string_view appAddress) {
    StartArguments start;
    if (arguments.empty()) {
        return start;
    }
    if (arguments.size() == 1) {
        LinkTarget target = ResolveLink(arguments.front(), appAddress);
        if (target.address) {
            start.address = std::move(target.address);
        } else {
            start.logLine = LinkRefusedLine(target.refusal, arguments.front());
        }
        return start;
    }
    // More than one argument: the shell takes none of them; one line for all.
    std::string joined;
    for (const std::string& argument : arguments) {
        // Empty arguments at the front add no space, but the count in the line still includes
        // them.
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += argument;
    }
    start.logLine = std::string(kArgumentsRefusedPrefix) + " (" + std::to_string(arguments.size()) +
                    " arguments): " + logger::PageText(joined);
    return start;
}

}  // namespace shell
