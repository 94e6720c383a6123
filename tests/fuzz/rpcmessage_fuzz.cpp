// Feeds arbitrary bytes to the call decoder. Beyond "never crashes, never
// overflows the stack", it checks what a decoded call promises:
// - decoding is deterministic and whitespace around the text changes nothing;
// - an error leaves the message as it was;
// - the method is valid UTF-8 (escapes decoded, lone surrogates replaced);
// - each parameter is one valid JSON value on its own, kept byte for byte;
// - a call written back out canonically decodes to the same call.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "webview/rpcmessage.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool ValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return false;
        }
        i += n;
    }
    return true;
}

// A JSON string for UTF-8 text: quotes, backslashes and control characters
// escaped, everything else as it is.
std::string Quote(std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    std::string q = "\"";
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            q += '\\';
            q += c;
        } else if (u < 0x20) {
            q += "\\u00";
            q += hex[u >> 4];
            q += hex[u & 15];
        } else {
            q += c;
        }
    }
    return q + "\"";
}

std::string Canonical(const webview::rpcMessage& m) {
    std::string s = "{\"id\":" + webview::CallNumberText(m.ID) + ",\"method\":" + Quote(m.Method) +
                    ",\"params\":[";
    bool first = true;
    for (std::string_view p : m.Params) {
        if (!first) s += ',';
        s += p;
        first = false;
    }
    return s + "]}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const webview::rpcMessage sentinel{-1, "sentinel", webview::paramList("0", 1)};
    webview::rpcMessage first = sentinel;
    const errors::Status err = webview::DecodeRpcMessage(text, first);

    webview::rpcMessage again = sentinel;
    const errors::Status errAgain = webview::DecodeRpcMessage(text, again);
    Check(err.has_value() == errAgain.has_value(), "same text, same outcome");
    Check(!err || err->message == errAgain->message, "same text, same error");
    Check(first == again, "same text, same message");

    webview::rpcMessage padded = sentinel;
    // Decoded parameters view the text, so every text stays alive.
    const std::string paddedText = " \n" + std::string(text) + "\t\r ";
    const errors::Status errPadded = webview::DecodeRpcMessage(paddedText, padded);
    Check(err.has_value() == errPadded.has_value(), "whitespace around changes nothing");
    Check(first == padded, "whitespace around keeps the message");

    if (err) {
        Check(!err->message.empty(), "an error has a text");
        Check(first == sentinel, "an error decodes nothing");
        return 0;
    }

    Check(ValidUtf8(first.Method), "method is valid UTF-8");
    for (std::string_view p : first.Params) {
        Check(!p.empty(), "a parameter is not empty");
        Check(p.front() != ' ' && p.back() != ' ' && p.front() != '\n' && p.back() != '\n',
              "a parameter carries no surrounding whitespace");
        Check(text.find(p) != std::string_view::npos, "a parameter is a piece of the text");
        webview::rpcMessage one;
        const std::string alone = "{\"params\":[" + std::string(p) + "]}";
        const errors::Status e = webview::DecodeRpcMessage(alone, one);
        Check(!e, "a parameter is one valid JSON value");
        Check(one.Params.size() == 1 && *one.Params.begin() == p, "a parameter is kept exactly");
    }

    webview::rpcMessage round;
    const std::string canonical = Canonical(first);
    const errors::Status e = webview::DecodeRpcMessage(canonical, round);
    Check(!e, "the canonical form decodes");
    Check(round == first, "the canonical form gives the same call");
    return 0;
}
