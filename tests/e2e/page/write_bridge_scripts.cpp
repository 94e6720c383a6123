// Writes the shell's bridge script and the reply script for one call number
// to files, for the page test:
//   write_bridge_scripts BRIDGE_FILE REPLY_FILE CALL_NUMBER
// The texts come from the same constants and builder the window uses.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "webview/bridgetext.h"
#include "webview/rpcmessage.h"

namespace {

bool WriteFile(const char* path, std::string_view text) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s BRIDGE_FILE REPLY_FILE CALL_NUMBER\n", argv[0]);
        return 2;
    }
    const char* number = argv[3];
    const char* end = number + std::strlen(number);
    std::int64_t id = 0;
    const auto parsed = std::from_chars(number, end, id);
    if (parsed.ec != std::errc() || parsed.ptr != end) {
        std::fprintf(stderr, "not a signed 64-bit call number: %s\n", number);
        return 2;
    }
    const std::string reply = webview::ReplyScript(webview::CallNumberText(id), webview::kNoValueJson);
    if (!WriteFile(argv[1], webview::kBridgeScript) || !WriteFile(argv[2], reply)) {
        std::perror("write_bridge_scripts");
        return 1;
    }
    return 0;
}
