/*
 * Decides what becomes of a page's request for a new window, puts an address into the form the
 * system's handler gets, and limits how much opens. DecideNewWindow asks AddressForHandler only
 * whether such a form exists; AddressForHandler runs SafeToOpen on the address as given, then
 * rebuilds a mail link, then encodes. The two limiters keep their own state, are not consulted by
 * DecideNewWindow, and mark the first refusal of a run so that it can be logged once.
 */
#include "rules/newwindowrule.h"

#include <algorithm>

#include "rules/origin.h"
#include "rules/mailto.h"

namespace edge {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is lowered, so `prefix` must be given in lower case.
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

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

void AppendEscape(std::string& out, unsigned char byte) {
    constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0f];
}

}  // namespace

bool SafeToOpen(std::string_view address) {
    if (!StartsWithNoCase(address, "http://") && !StartsWithNoCase(address, "https://") &&
        !StartsWithNoCase(address, "mailto:")) {
        return false;
    }
    std::size_t characters = 0;
    for (std::size_t i = 0; i < address.size(); ++i) {
        // Unsigned, because where char is signed a UTF-8 byte such as 0xC3 would be negative and
        // count as below 0x20.
        const auto c = static_cast<unsigned char>(address[i]);
        if (c < 0x20 || c == 0x7f || c == ' ' || c == '"') {
            return false;
        }
        // C1 controls (U+0080 to U+009F) are 0xC2 0x80..0x9F in UTF-8.
        if (c == 0xc2 && i + 1 < address.size()) {
            const auto next = static_cast<unsigned char>(address[i + 1]);
            if (next >= 0x80 && next <= 0x9f) {
                return false;
            }
        }
        if ((c & 0xc0) != 0x80) {  // a continuation byte is part of the character before it
            ++characters;
        }
    }
    return characters <= kMaxOpenedAddress;
}

std::optional<std::string> AddressForHandler(std::string_view address) {
    if (!SafeToOpen(address)) {
        return std::nullopt;
    }
    const std::string scheme = SchemeOf(address);
    if ((scheme == "http" || scheme == "https") && !OriginOf(address)) {
        return std::nullopt;  // a host would be percent-encoded too, and mean something else to the handler
    }
    // Declared out here because `address` becomes a view of its string, which must live until the
    // loop below has ended.
    std::optional<std::string> mail;
    if (scheme == "mailto") {
        mail = RebuildMailto(address);
        if (!mail) {
            return std::nullopt;
        }
        address = *mail;
    }
    std::string out;
    // Only a first guess at the size; the string still grows when more bytes need three characters
    // each.
    out.reserve(std::min(address.size() + address.size() / 2, kMaxOpenedAddress + 1));
    for (std::size_t i = 0; i < address.size(); ++i) {
        const auto c = static_cast<unsigned char>(address[i]);
        if (c >= 0x80) {
            AppendEscape(out, c);
        } else if (c == '%' && !(i + 2 < address.size() && IsHexDigit(address[i + 1]) && IsHexDigit(address[i + 2]))) {
            AppendEscape(out, c);
        } else {
            out += static_cast<char>(c);
        }
        // Tested after each byte, so a long address ends the work early. SafeToOpen's limit does
        // not cover this: 1000 two-byte characters pass there but encode to 6000.
        if (out.size() > kMaxOpenedAddress) {
            return std::nullopt;  // refused whole: a cut address is another address
        }
    }
    return out;
}

NewWindowAction DecideNewWindow(std::string_view address, bool userInitiated, std::string_view appAddress,
                                std::span<const std::string_view> popupOrigins) {
    if (!userInitiated) {
        return NewWindowAction::Refuse;  // the popup blocker's part: nothing opens by itself
    }
    const std::string scheme = SchemeOf(address);
    if (scheme == "http" || scheme == "https") {
        // Tested before any comparison, so an address without an origin gets neither a pop-up nor
        // the browser.
        const auto origin = OriginOf(address);
        if (!origin) {
            return NewWindowAction::Refuse;  // no host we could tell apart from the app's
        }
        if (SameOrigin(address, appAddress)) {
            return NewWindowAction::PopUp;
        }
        for (std::string_view more : popupOrigins) {
            if (const auto allowed = OriginOf(more); allowed && *allowed == *origin) {
                return NewWindowAction::PopUp;
            }
        }
    } else if (scheme != "mailto") {
        return NewWindowAction::Refuse;
    }
    return AddressForHandler(address) ? NewWindowAction::OpenExternally : NewWindowAction::Refuse;
}

// With opens at 0, 1000, 2000, 3000 and 4000 ms, a request at 9000 is refused and logged and one
// at 9500 refused quietly. At 10000 the oldest is no longer under kWindowMs old, so the request
// opens and takes its slot.
ExternalOpenLimiter::Verdict ExternalOpenLimiter::OnOpen(std::uint64_t nowMs) {
    // Time never runs back here, so the unsigned subtraction below cannot wrap.
    nowMs = std::max(nowMs, latest_);
    latest_ = nowMs;
    // With the ring full, opens_[next_] is the oldest of the last kMaxOpens.
    if (count_ == kMaxOpens && nowMs - opens_[next_] < kWindowMs) {
        const bool first = !refusing_;
        refusing_ = true;
        return first ? Verdict::RefuseAndLog : Verdict::Refuse;
    }
    // Reached by opens alone: a refusal takes no slot and so does not lengthen the wait.
    opens_[next_] = nowMs;
    next_ = (next_ + 1) % kMaxOpens;
    count_ = std::min(count_ + 1, kMaxOpens);
    refusing_ = false;
    return Verdict::Open;
}

// The count comes from the caller; only the run of refusals is remembered. Calls with 8, 8, 7, 8
// give RefuseAndLog, Refuse, Open, RefuseAndLog.
PopupCap::Verdict PopupCap::OnRequest(std::size_t open) {
    if (open < kMaxOpen) {
        refusing_ = false;
        return Verdict::Open;
    }
    const bool first = !refusing_;
    refusing_ = true;
    return first ? Verdict::RefuseAndLog : Verdict::Refuse;
}

}  // namespace edge
