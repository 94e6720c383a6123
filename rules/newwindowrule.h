// The rule for a page's request to open a new window: which addresses go to
// the user's own browser or mail program, which open in a Loomstead pop-up and
// which are refused, and the last check an address passes before it is handed
// to the system's URL handler. Portable, so that native tests check it with
// tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace edge {

// The longest address handed to the system's URL handler, in characters (of
// the page's address for SafeToOpen; of its encoded, ASCII form for
// AddressForHandler, whose characters are bytes).
inline constexpr std::size_t kMaxOpenedAddress = 2048;

enum class NewWindowAction {
    OpenExternally,  // the default browser (http, https) or mail program (mailto)
    PopUp,           // a Loomstead pop-up window
    Refuse,          // handled, nothing opens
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
// given whether the user's action started it (the runtime's IsUserInitiated),
// the application's address, whose origin is the app's own, and the further
// origins a pop-up may show (the product's list; the navigation rule lets a
// pop-up show exactly these and the app's):
//  - nothing the user did not ask for opens: Refuse without the user's action;
//  - http(s) of the app's origin or of `popupOrigins`: PopUp;
//  - other http(s), and mailto: OpenExternally when AddressForHandler gives
//    the address a form to leave in (a size or position the page asked for
//    changes nothing: a Loomstead window never shows another site);
//  - everything else (other schemes, malformed or empty addresses): Refuse.
// The popup blocker is off in the browser control, so this is the only thing
// between a script in any frame and a stream of windows, browser tabs and
// mail windows.
NewWindowAction DecideNewWindow(std::string_view address, bool userInitiated, std::string_view appAddress,
                                std::span<const std::string_view> popupOrigins = {});

// True when `address` may be handed to the system's URL handler as one
// argument: it starts with "http://", "https://" or "mailto:" (ASCII, any
// case), is at most kMaxOpenedAddress characters long (UTF-8 decoded), and
// holds no quote, blank or control character (C0, DEL or C1).
bool SafeToOpen(std::string_view address);

// The address as it is handed to the system's URL handler, or nothing when it
// must not be handed over. The handler's entry takes its command line in the
// ANSI code page, converted with best-fit mapping (U+FF02 becomes a quote,
// U+3000 a blank), and text between two '%' may be expanded as an
// environment variable; so what leaves the process is printable ASCII that
// means the same address:
//  - every byte of 0x80 and above (of the UTF-8) becomes %XX (upper-case hex);
//  - every '%' that does not start a %XX escape becomes %25; valid escapes
//    stay as they are;
//  - everything else stays as it is.
// A mail link leaves rebuilt (RebuildMailto): its recipients and its to, cc,
// bcc, subject and body fields only.
// Refused: whatever SafeToOpen refuses, an http(s) address without an ASCII
// host (OriginOf has none), a mail link RebuildMailto refuses, and an address whose encoded form is longer than
// kMaxOpenedAddress (cutting it would open another address). The result is
// its own encoding: AddressForHandler(*AddressForHandler(a)) == AddressForHandler(a).
//
// What no form of the address can prevent: a handler that expands
// environment variables still sees a name between two escapes ("%DATE%25"
// holds "%DATE%", "%E6%97" holds "%E6%"), since '%' is the only escape an
// address has and re-encoding an escape's '%' names other bytes. Wine's
// ShellExecute, behind url.dll, expands them (measured: with DATE set in the
// shell's environment, "?d=%DATE%" arrived as "?d=<its value>25"); only
// variables whose names start with two hex digits can match. The opener
// therefore starts the handler without any variable the address names
// (internal/w32/childenv.h).

std::optional<std::string> AddressForHandler(std::string_view address);

// How many pages the user's browser and mail program are handed in a short
// time, even with a user action each: a page that gets one click can otherwise
// turn it into a burst. The caller passes a monotonic clock's milliseconds.
class ExternalOpenLimiter {
public:
    static constexpr std::size_t kMaxOpens = 5;
    static constexpr std::uint64_t kWindowMs = 10000;

    enum class Verdict {
        Open,          // open it; it counts against the limit
        RefuseAndLog,  // refuse it, and say so: the first refusal of a burst
        Refuse,        // refuse it quietly: its burst has been logged
    };

    // At most kMaxOpens opens in any kWindowMs; refusals do not count. A
    // burst of refusals ends with the next open. A clock that went backwards
    // counts as standing still, so that it cannot free the limit early.
    Verdict OnOpen(std::uint64_t nowMs);

private:
    std::array<std::uint64_t, kMaxOpens> opens_{};  // a ring of the latest opens' times
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    std::uint64_t latest_ = 0;
    bool refusing_ = false;
};

// How many Loomstead pop-ups may be open at once: each is a window with a
// browser control of its own, and a page that may open one may otherwise
// open them until the machine runs out of memory.
class PopupCap {
public:
    static constexpr std::size_t kMaxOpen = 8;

    enum class Verdict {
        Open,          // open it
        RefuseAndLog,  // refuse it, and say so: the first refusal of a burst
        Refuse,        // refuse it quietly: its burst has been logged
    };

    // `open` is how many pop-ups are open now. A burst of refusals ends with
    // the next pop-up that opens.
    Verdict OnRequest(std::size_t open);

private:
    bool refusing_ = false;
};

}  // namespace edge
