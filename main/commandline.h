// The shell's command line: empty, or one link of the shell's own scheme
// (rules/linkrule.h), which is how Windows starts it for a link opened
// anywhere on the system.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace shell {

// The arguments after the program's name, as Windows splits the command
// line (CommandLineToArgvW), in UTF-8; an argument that is no valid UTF-16
// keeps a replacement character in its place, so that it is refused.
std::vector<std::string> CommandLineArguments();

// The link the shell was started with, as given, and the address it stands
// for, when it is one the rule takes; any other argument is logged in one
// line, and the shell starts as without it.
struct StartingLink {
    std::string link;
    std::string address;
};
std::optional<StartingLink> StartLink();

}  // namespace shell
