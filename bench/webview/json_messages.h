// The page-call messages the JSON benchmarks read: a typical call, a very
// long one and a deeply nested one. Each is a valid call with an "id", a
// "method" and a "params" array, so every parser reads the same three fields.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bench {

// A 200-byte call with the usual mix: nested object, strings with escapes,
// numbers of each form, literals.
inline constexpr std::string_view kCall =
    R"({"id":1234567,"method":"documents.save","params":[{"title":"Quarterly report 2024",)"
    R"("folder":"/shared/finance","tags":["draft","q3"]},"autosave:on",42000,true,null,)"
    R"([1.5,-2,3e2],"caf\u00e9 \"quoted\""]})";
static_assert(kCall.size() == 200);

inline constexpr std::size_t kLongMessageBytes = 10u << 20;

// {"id":1,"method":"m","params":[1,1,1,...]}: 10 MiB of one-character parameters.
inline std::string OneCharacterParams() {
    std::string s = R"({"id":1,"method":"m","params":[1)";
    s.reserve(kLongMessageBytes + 16);
    while (s.size() + 4 < kLongMessageBytes) s += ",1";
    return s + "]}";
}

// {"id":1,"method":"m","params":[[[...[1]...]],2]}: the first parameter nested
// `levels` arrays deep (the message's object and the params array come on top).
inline std::string NestedParams(std::size_t levels) {
    std::string s = R"({"id":1,"method":"m","params":[)";
    s.append(levels, '[');
    s += '1';
    s.append(levels, ']');
    return s + ",2]}";
}

// Deep, and within every parser's limit as the benchmark sets it up.
inline constexpr std::size_t kNestedLevels = 5000;

}  // namespace bench
