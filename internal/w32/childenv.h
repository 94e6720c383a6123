// The environment of a program started with text from a page on its command
// line. The system's URL handler expands "%NAME%" in the address it is given
// (measured under Wine: "?d=%DATE%" arrived with the date in it), and no
// form of an address can keep a name from standing between two of its
// escapes ("%DA" is one, "%E6%97" holds "E6"). Leaving exactly those names
// out of the started program's environment leaves the address as it is and
// gives the expansion nothing to put in. Portable: tested natively.
#pragma once

#include <string>
#include <string_view>

namespace w32 {

// `block` is an environment block as the system hands it out: "NAME=value"
// entries, each ended by a NUL, the block by one more NUL. The result is the
// same block without each variable whose name (compared without regard to
// ASCII case, as the system compares names) stands between two consecutive
// '%' of `commandLine`. The entries of the per-drive folders ("=C:=C:\...")
// are no one's to expand and stay.
std::wstring EnvironmentWithout(std::wstring_view block, std::wstring_view commandLine);

}  // namespace w32
