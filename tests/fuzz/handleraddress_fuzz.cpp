// Feeds arbitrary bytes to the encoding of an address for the system's URL
// handler (AddressForHandler). What it hands over must be printable ASCII
// without blanks or quotes, every '%' in it must start an escape, it must
// name the same bytes as the page's address (a mail link: as RebuildMailto's
// form of it), fit the limit, and be its own
// encoding; an address it refuses must be one the handler may not get as it is.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "rules/mailto.h"
#include "rules/newwindowrule.h"
#include "tests/native/rules/percentdecoded.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

using rulestest::Decoded;
using rulestest::IsHex;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks a scheme, so that most inputs get past it.
    static const char* const kStarts[] = {"https://e.example/", "http://e.example/", "mailto:", ""};
    if (size == 0) {
        return 0;
    }
    std::string address = kStarts[data[0] % 4];
    address.append(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto out = edge::AddressForHandler(address);
    if (!out) {
        return 0;
    }
    Check(edge::SafeToOpen(address), "handed over what SafeToOpen refuses");
    Check(out->size() <= edge::kMaxOpenedAddress, "longer than the limit");
    for (std::size_t i = 0; i < out->size(); ++i) {
        const char c = (*out)[i];
        Check(c > 0x20 && c < 0x7f && c != '"', "not printable ASCII, or a blank or quote");
        if (c == '%') {
            Check(i + 2 < out->size() && IsHex((*out)[i + 1]) && IsHex((*out)[i + 2]), "a '%' that starts no escape");
        }
    }
    // A mail link leaves rebuilt from the fields a mail is written from.
    bool mail = address.size() >= 7;
    for (std::size_t i = 0; mail && i < 7; ++i) {
        const char c = address[i];
        mail = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == "mailto:"[i];
    }
    const std::optional<std::string> meant = mail ? edge::RebuildMailto(address) : address;
    Check(meant.has_value(), "handed over a mail link that cannot be rebuilt");
    Check(Decoded(*out) == Decoded(*meant), "names other bytes than the page's address");
    Check(edge::AddressForHandler(*out) == out, "not its own encoding");
    return 0;
}
