// Who may use the page call bridge: documents of the application's origin
// (the origin the permissions are granted to), nothing else; and how often a
// refusal is logged. Portable, tested natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace edge {

// True when `source` (the message's get_Source: the address of the document
// that posted it) is of the application's origin, that of `appAddress`.
bool BridgeAccepts(std::string_view source, std::string_view appAddress);

// The refusals logged: once for each document (a navigation of the view,
// named by the host's count of them) and address that posted, for at most
// kMaxLogged of them in a run; the rest are refused without a line.
class RefusedSenders {
public:
    static constexpr std::size_t kMaxLogged = 16;

    // True when this refusal is the first of its document and address, and
    // the cap is not reached: it is the one to log.
    bool FirstOf(std::uint64_t document, std::string_view source);

private:
    struct Sender {
        std::uint64_t document;
        std::string source;
    };
    std::vector<Sender> logged_;
};

}  // namespace edge
