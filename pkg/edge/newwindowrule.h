// The rule for a page's request to open a new window: which addresses go to
// the user's own browser or mail program, which open in a Loomstead pop-up and
// which are refused, and the last check an address passes before it is handed
// to the system's URL handler. Portable, so that native tests check it with
// tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace edge {

// The longest address handed to the system's URL handler, in characters.
inline constexpr std::size_t kMaxOpenedAddress = 2048;

enum class NewWindowAction {
    OpenExternally,  // the default browser (http, https) or mail program (mailto)
    PopUp,           // a Loomstead pop-up window
    Refuse,          // handled, nothing opens
};

// What the page asked for with the address, from the request's window features.
struct RequestedPlacement {
    bool hasPosition = false;
    bool hasSize = false;
};

// The page's window features for a pop-up, as the request carries them: a
// position is the window's top-left corner on the screen, a size is its client
// area. The pop-up window places itself from them.
struct PopupFeatures {
    bool hasPosition = false;
    bool hasSize = false;
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The decision for a request to open `address` (the runtime's canonical form),
// given the application's address, whose origin is the app's own.
//  - http(s) of the app's origin, or any http(s) with a size or position: PopUp;
//  - other http(s), and mailto: OpenExternally, if SafeToOpen allows it;
//  - everything else (other schemes, malformed or empty addresses): Refuse.
NewWindowAction DecideNewWindow(std::string_view address, RequestedPlacement placement, std::string_view appAddress);

// True when `address` may be handed to the system's URL handler as one
// argument: it starts with "http://", "https://" or "mailto:" (ASCII, any
// case), is at most kMaxOpenedAddress characters long (UTF-8 decoded), and
// holds no quote, blank or control character (C0, DEL or C1).
bool SafeToOpen(std::string_view address);

}  // namespace edge
