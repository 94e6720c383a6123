// Links of the shell's own URL scheme. Mail, chat and documents carry links of
// the form loomstead://open/<path>[?<query>][#<fragment>]; Windows starts the
// shell with one as its only argument, and a second start hands its link to
// the running shell. A link stands for the application address with that
// path, <application address><path>[?<query>][#<fragment>], and is taken only
// when that address stays inside the application. A link is outside input
// that decides what the window loads: everything that is not plainly such a
// link is refused. Portable: tested natively.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The scheme and the one kind of link it has ("open").
inline constexpr std::string_view kLinkScheme = "loomstead";
inline constexpr std::string_view kLinkAuthority = "open";
// The longest link taken, in characters (a link is ASCII, so in bytes too).
inline constexpr std::size_t kMaxLinkLength = 2048;

// Why a link was refused.
enum class LinkRefusal {
    None,                // taken
    Empty,               // an empty argument
    TooLong,             // more than kMaxLinkLength characters
    NotAscii,            // a byte above 0x7f: anything else must come percent-encoded
    ControlCharacter,    // C0 controls (CR, LF, NUL, tab ...) and DEL, as written
    Backslash,           // a backslash, as written
    UnsafeCharacter,     // a blank, quote, <, >, [, ], ^, `, {, |, } as written: no path or query holds them
    OtherScheme,         // not a loomstead: link (any other argument)
    NotOpenLink,         // loomstead: but not loomstead://open (another host, a port, no //)
    UserInfo,            // an '@' in the authority
    BadEscape,           // a '%' without two hexadecimal digits after it
    EncodedControl,      // the path decodes to a control character or NUL
    EncodedBackslash,    // the path decodes to a backslash
    EncodedPercent,      // the path decodes to '%': an address encoded twice
    OutsideApplication,  // the normalised path leaves the application's folder
};

// A word or two for the log line.
std::string_view LinkRefusalText(LinkRefusal refusal);

// What a link stands for: the address, or why there is none.
struct LinkTarget {
    std::optional<std::string> address;
    LinkRefusal refusal = LinkRefusal::None;
};

// The address `link` stands for under `appAddress` (the application's
// address, "https://host/ls/", ending in '/'). The link must be ASCII
// printable without blanks, backslashes or the characters no address holds,
// at most kMaxLinkLength characters, of the scheme (any case) with the
// authority "open" (any case) and nothing else in it. Its path is
// percent-decoded once (a malformed escape, a control character, a backslash
// or a '%' after decoding refuse it), split at '/' (so an encoded slash
// separates too), then normalised: empty and "." segments go, ".." takes the
// segment before it back, and a ".." with nothing left to take back (or a
// "..;" segment) leaves the application and refuses the link. The address is
// the application's with the normalised path, each segment percent-encoded
// again, a trailing '/' kept, and the query and fragment exactly as written.
LinkTarget ResolveLink(std::string_view link, std::string_view appAddress);

// The log line of a refused link (the link capped as page texts are).
inline constexpr char kLinkRefusedPrefix[] = "link refused";
std::string LinkRefusedLine(LinkRefusal refusal, std::string_view link);

// The shell's command line after the program's name: empty, or one link.
// `address` is the linked address to start on; `logLine`, when not empty,
// is the one line that says what was refused (then the shell starts as it
// would with no argument).
struct StartArguments {
    std::optional<std::string> address;
    std::string logLine;
};
inline constexpr char kArgumentsRefusedPrefix[] = "command line refused";
StartArguments ReadStartArguments(const std::vector<std::string>& arguments, std::string_view appAddress);

}  // namespace shell
