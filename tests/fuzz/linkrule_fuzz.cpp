// Feeds arbitrary bytes to the link rule (ResolveLink) as a link. A link it
// takes must have been short, printable ASCII of the shell's scheme; the
// address it stands for must lie under the application's address, be
// printable ASCII without blanks or backslashes, hold no empty, "." or ".."
// segment in its path (decoded or not) but a trailing one, and be its own
// normal form: the link written from it stands for the same address.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rules/linkrule.h"
#include "tests/native/rules/percentdecoded.h"

namespace {

constexpr std::string_view kApp = "https://www.tamberlyn.com/ls/";

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

using rulestest::Decoded;

// Every segment of `path` (no leading '/') is a name; only the last may be empty.
bool SegmentsAreNames(std::string_view path) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment = path.substr(start, slash - start);
        const bool last = slash == std::string_view::npos;
        if ((segment.empty() && !last) || segment == "." || segment == "..") {
            return false;
        }
        if (last) {
            return true;
        }
        start = slash + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view link(reinterpret_cast<const char*>(data), size);
    const shell::LinkTarget target = shell::ResolveLink(link, kApp);
    if (!target.address) {
        Check(target.refusal != shell::LinkRefusal::None, "a refused link has a reason");
        return 0;
    }
    Check(target.refusal == shell::LinkRefusal::None, "a taken link has no refusal");
    Check(link.size() <= shell::kMaxLinkLength, "a taken link is at most the limit");
    for (const char c : link) {
        const auto u = static_cast<unsigned char>(c);
        Check(u > 0x20 && u < 0x7f && c != '\\', "a taken link is printable ASCII without blanks or backslashes");
    }
    const std::string& address = *target.address;
    Check(address.starts_with(kApp), "the address lies under the application's");
    Check(address.size() <= kApp.size() + shell::kMaxLinkLength, "the address is no longer than the link allows");
    for (const char c : address) {
        const auto u = static_cast<unsigned char>(c);
        Check(u > 0x20 && u < 0x7f && c != '\\', "the address is printable ASCII without blanks or backslashes");
    }
    const std::string_view rest = std::string_view(address).substr(kApp.size());
    const std::string_view path = rest.substr(0, rest.find_first_of("?#"));
    Check(path.empty() || SegmentsAreNames(path), "the path holds names only");
    const std::string decoded = Decoded(path);
    Check(decoded.find('\\') == std::string::npos, "no backslash once decoded");
    Check(decoded.empty() || SegmentsAreNames(decoded), "the decoded path holds names only");
    // Its own normal form.
    const shell::LinkTarget again = shell::ResolveLink("loomstead://open/" + std::string(rest), kApp);
    Check(again.address.has_value() && *again.address == address, "the address is its own normal form");
    return 0;
}
