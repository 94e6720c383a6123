/*
 * Decides whether a view's document or a frame may go to an address, and keeps the list of
 * navigations the shell has announced. An announcement is added before the view is called and
 * taken off when that navigation starts; the answer reaches DecideNavigation as `shellOwn`, which
 * outranks the address checks. DecideFrameNavigation looks at the scheme alone.
 */
#include "rules/navigationrule.h"

#include <algorithm>

#include "rules/newwindowrule.h"
#include "rules/origin.h"

namespace edge {

namespace {

// What ExpectDocument waits for: no address can be this.
constexpr std::string_view kDocument = "\x01document";

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// A document given as text starts as about:blank (the double, and the
// reference's origin of such a document) or as a data: address.
bool IsDocumentAddress(std::string_view uri) { return uri == "about:blank" || StartsWith(uri, "data:text/html"); }

}  // namespace

void OwnNavigations::Expect(std::string_view address) {
    // Makes room before adding, so the list never grows past kMaxWaiting.
    if (waiting_.size() == kMaxWaiting) {
        waiting_.erase(waiting_.begin());
    }
    waiting_.emplace_back(address);
}

void OwnNavigations::ExpectDocument() { Expect(kDocument); }

bool OwnNavigations::Take(std::string_view uri, bool userInitiated) {
    // Leaves before the search, so a user's navigation to an announced address does not use up the
    // announcement.
    if (userInitiated) {
        return false;
    }
    // Addresses must match character for character. The oldest match is taken, and only that one,
    // so an address announced twice passes twice.
    const auto it = std::find_if(waiting_.begin(), waiting_.end(), [uri](const std::string& w) {
        return w == kDocument ? IsDocumentAddress(uri) : w == uri;
    });
    if (it == waiting_.end()) {
        return false;
    }
    waiting_.erase(it);
    return true;
}

NavigationAction DecideNavigation(const NavigationFacts& facts, std::string_view appAddress,
                                  std::span<const std::string_view> moreOrigins) {
    if (facts.shellOwn) {
        return NavigationAction::Allow;
    }
    const std::string scheme = SchemeOf(facts.uri);
    if (scheme == "http" || scheme == "https") {
        const auto origin = OriginOf(facts.uri);
        if (!origin) {
            return NavigationAction::Refuse;
        }
        if (SameOrigin(facts.uri, appAddress)) {
            return NavigationAction::Allow;
        }
        for (std::string_view more : moreOrigins) {
            // An entry that has no origin is skipped; `allowed` is tested before it is read.
            if (const auto allowed = OriginOf(more); allowed && *allowed == *origin) {
                return NavigationAction::Allow;
            }
        }
    } else if (scheme != "mailto") {
        return NavigationAction::Refuse;
    }
    // Web addresses of other origins and mail links get here. Only whether AddressForHandler has a
    // result counts; the encoded address itself is not passed on.
    return facts.userInitiated && AddressForHandler(facts.uri) ? NavigationAction::OpenExternally
                                                               : NavigationAction::Refuse;
}

NavigationAction DecideFrameNavigation(std::string_view uri) {
    // An address without a colon has an empty scheme, which matches nothing below and is refused.
    const std::string scheme = SchemeOf(uri);
    for (std::string_view shown : {"http", "https", "about", "data", "blob"}) {
        if (scheme == shown) {
            return NavigationAction::Allow;
        }
    }
    return NavigationAction::Refuse;
}

}  // namespace edge
