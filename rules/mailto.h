// The one form of a mail link that leaves for the user's mail program: its
// recipients and the fields a mail is written from, nothing a mail program
// could take as a file to attach or as a header of its own. Portable, tested
// natively with a table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace edge {

// `address` ("mailto:" in any case, then RFC 6068's recipients and fields)
// rebuilt from its recipients and only its `to`, `cc`, `bcc`, `subject` and
// `body` fields (names compared without case, after their escapes are
// decoded; written in lower case), in their order; every other field
// (`attach`, `attachment`, `from`, ...) and the fragment are left out, and a
// field without '=' too. Values and recipients stay as they were written
// (escapes included). Refused (nothing) when the address holds a backslash
// anywhere, written or escaped (a Windows or UNC path), or when the recipients or a
// field other than `body` hold an escaped line break (%0D, %0A), which a mail
// program would take as the start of another header; and when `address` is
// no mail link.
std::optional<std::string> RebuildMailto(std::string_view address);

}  // namespace edge
