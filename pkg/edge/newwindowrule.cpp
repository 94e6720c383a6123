/*
 * Decides from text alone what becomes of a requested address. DecideNewWindow sorts by scheme,
 * then by origin and requested placement, and lets an address go outside only if SafeToOpen
 * accepts it. Nothing here keeps state.
 */
#include "pkg/edge/newwindowrule.h"

#include "pkg/edge/origin.h"

namespace edge {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the text is lowered, so the prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (Lower(text[i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// The scheme before the first ':', lower case; empty when there is none.
std::string SchemeOf(std::string_view address) {
    // "MailTo:x" gives "mailto"; text without a colon gives an empty scheme, which the rule
    // refuses.
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos) {
        return {};
    }
    std::string scheme;
    for (char c : address.substr(0, colon)) {
        scheme += Lower(c);
    }
    return scheme;
}

}  // namespace

bool SafeToOpen(std::string_view address) {
    if (!StartsWithNoCase(address, "http://") && !StartsWithNoCase(address, "https://") &&
        !StartsWithNoCase(address, "mailto:")) {
        return false;
    }
    std::size_t characters = 0;
    for (std::size_t i = 0; i < address.size(); ++i) {
        const auto c = static_cast<unsigned char>(address[i]);
        if (c < 0x20 || c == 0x7f || c == ' ' || c == '"') {
            return false;
        }
        // C1 controls (U+0080 to U+009F) are 0xC2 0x80..0x9F in UTF-8.
        if (c == 0xc2 && i + 1 < address.size()) {
            // U+0085 arrives as 0xC2 0x85 and is refused, while U+00A9, 0xC2 0xA9, passes.
            const auto next = static_cast<unsigned char>(address[i + 1]);
            if (next >= 0x80 && next <= 0x9f) {
                return false;
            }
        }
        // U+00E9 is 0xC3 0xA9: the first byte counts and the second, masked to 0x80, does not, so
        // two bytes make one character.
        if ((c & 0xc0) != 0x80) {  // a continuation byte is part of the character before it
            ++characters;
        }
    }
    return characters <= kMaxOpenedAddress;
}

NewWindowAction DecideNewWindow(std::string_view address, RequestedPlacement placement, std::string_view appAddress) {
    const std::string scheme = SchemeOf(address);
    if (scheme == "http" || scheme == "https") {
        if (!OriginOf(address)) {
            return NewWindowAction::Refuse;  // no host we could tell apart from the app's
        }
        // This comes before SafeToOpen because a pop-up's address is not handed to the system's
        // handler.
        if (SameOrigin(address, appAddress) || placement.hasPosition || placement.hasSize) {
            return NewWindowAction::PopUp;
        }
        return SafeToOpen(address) ? NewWindowAction::OpenExternally : NewWindowAction::Refuse;
    }
    // Size and position play no part here: a mail address never becomes a pop-up.
    if (scheme == "mailto") {
        return SafeToOpen(address) ? NewWindowAction::OpenExternally : NewWindowAction::Refuse;
    }
    return NewWindowAction::Refuse;
}

}  // namespace edge
