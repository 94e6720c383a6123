// The navigation rule: which addresses a view of the shell may go to. A view
// shows the application (and, in a pop-up, the few origins the product names)
// and the shell's own pages; every other web address leaves for the user's
// browser when the user asked for it, and every other scheme is refused.
// Portable, so that native tests check it with tables; the Windows side is
// the navigation guard of every view.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace edge {

enum class NavigationAction {
    Allow,           // the view goes there
    OpenExternally,  // cancelled in the view, handed to the user's browser or mail program
    Refuse,          // cancelled, nothing opens
};

// The navigations the shell starts itself in one view (the application's
// address, its offline page, a blank page before a close), told by the code
// that starts them before it calls the view, and recognised when their
// NavigationStarting arrives: the rule lets them pass whatever their address.
class OwnNavigations {
public:
    // At most this many wait for their start; an older one that never
    // started is forgotten.
    static constexpr std::size_t kMaxWaiting = 8;

    // Navigate(address) is about to be called.
    void Expect(std::string_view address);
    // NavigateToString is about to be called: its document has no address of
    // its own (the runtime reports about:blank, or a data: address).
    void ExpectDocument();
    // The navigation starting now, to `uri`, is one the shell announced:
    // true once for each announcement. What the user started is never the
    // shell's own.
    bool Take(std::string_view uri, bool userInitiated);

private:
    std::vector<std::string> waiting_;  // oldest first; kDocument for a document
};

// What the rule is told about one top-level navigation of a view.
struct NavigationFacts {
    std::string_view uri;  // where it goes (the runtime's canonical form)
    bool userInitiated;    // the runtime's IsUserInitiated
    bool shellOwn;         // OwnNavigations::Take said so
};

// The decision for a navigation of a view's top-level document:
//  - the shell's own: Allow;
//  - http(s) of the application's origin, or of one of `moreOrigins` (the
//    origins a pop-up may show besides it): Allow;
//  - any other http(s), and mailto: OpenExternally when user-initiated and
//    the address has a form to leave in (AddressForHandler), else Refuse;
//  - everything else (file:, ms-msdt:, search-ms:, javascript:, data:, a
//    page's own about:blank, malformed addresses): Refuse.
NavigationAction DecideNavigation(const NavigationFacts& facts, std::string_view appAddress,
                                  std::span<const std::string_view> moreOrigins = {});

// The decision for a navigation of a frame inside the page: the page's
// frames show what the page puts in them (http, https, about:, data:,
// blob:), and no frame starts anything outside the browser control: every
// other scheme (the ones the runtime hands to the system, file:) is refused.
NavigationAction DecideFrameNavigation(std::string_view uri);

}  // namespace edge
