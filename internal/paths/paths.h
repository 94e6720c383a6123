// Windows path rules, kept free of Windows headers so they are tested natively.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace shell {

// Lexical clean of a Windows path: '/' becomes '\', repeated separators and
// "." elements go, ".." removes the element before it where there is one,
// a trailing separator goes (but a root stays), and the empty path is ".".
// A drive ("C:") or UNC prefix ("\\server\share") is kept as it stands.
std::string CleanPath(std::string_view path);

// Joins the non-empty elements with '\' and cleans the result; no non-empty
// element gives the empty text.
std::string JoinPath(std::initializer_list<std::string_view> elements);

}  // namespace shell
