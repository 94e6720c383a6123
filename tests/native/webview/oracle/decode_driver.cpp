// Runs the shell's call decoder over a batch of texts for the reference
// comparison (reference.py): reads length-prefixed texts on stdin, writes one
// line per text on stdout.
//
// Input: for each text, its length as 4 bytes little-endian, then its bytes.
// Output, one line per text:
//   A <id> <method> <param>...   accepted; method and each parameter in hex,
//                                each behind a one-letter tag (m:, p:)
//   S <error text>               a syntax error (the text is not a valid call)
//   T <kind> <error text>        a type error: notobject, id, idrange, method, params
//   ? <error text>               an error text of no known kind
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "webview/rpcmessage.h"

namespace {

struct kindName {
    std::string_view what;
    const char* name;
};

// Every type error names a member, or the message as a whole.
constexpr kindName kTypeErrors[] = {
    {webview::kErrNotObject, "notobject"},   {webview::kErrIdNotInteger, "id"},
    {webview::kErrIdOutOfRange, "idrange"},  {webview::kErrMethodNotString, "method"},
    {webview::kErrParamsNotArray, "params"},
};

constexpr std::string_view kSyntaxErrors[] = {
    webview::kErrNoValue,        webview::kErrUnexpectedEnd, webview::kErrUnexpectedChar,
    webview::kErrTextAfterValue, webview::kErrControlChar,   webview::kErrBadEscape,
    webview::kErrBadUtf8,        webview::kErrBadNumber,     webview::kErrTooDeep,
};

bool StartsWithWhat(std::string_view text, std::string_view what) {
    // "<what> at offset <n>"
    return text.substr(0, what.size()) == what && text.substr(what.size(), 11) == " at offset ";
}

void PutHex(std::string_view tag, std::string_view bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out(tag);
    out.reserve(tag.size() + 2 * bytes.size());
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        out += hex[u >> 4];
        out += hex[u & 15];
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

void Report(std::string_view text) {
    webview::rpcMessage msg;
    const errors::Status err = webview::DecodeRpcMessage(text, msg);
    if (!err) {
        std::printf("A %lld ", static_cast<long long>(msg.ID));
        PutHex("m:", msg.Method);
        for (std::string_view p : msg.Params) {
            std::fputc(' ', stdout);
            PutHex("p:", p);
        }
        std::fputc('\n', stdout);
        return;
    }
    const std::string& e = err->message;
    for (const kindName& k : kTypeErrors) {
        if (StartsWithWhat(e, k.what)) {
            std::printf("T %s %s\n", k.name, e.c_str());
            return;
        }
    }
    for (std::string_view what : kSyntaxErrors) {
        if (StartsWithWhat(e, what)) {
            std::printf("S %s\n", e.c_str());
            return;
        }
    }
    std::printf("? %s\n", e.c_str());
}

bool ReadExactly(std::vector<char>& buf, std::size_t n) {
    buf.resize(n);
    return n == 0 || std::fread(buf.data(), 1, n, stdin) == n;
}

}  // namespace

int main() {
    std::vector<char> buf;
    for (;;) {
        unsigned char len[4];
        const std::size_t got = std::fread(len, 1, 4, stdin);
        if (got == 0) break;
        if (got != 4) {
            std::fprintf(stderr, "decode_driver: input cut short in a length\n");
            return 2;
        }
        const std::size_t n =
            std::size_t{len[0]} | std::size_t{len[1]} << 8 | std::size_t{len[2]} << 16 | std::size_t{len[3]} << 24;
        if (!ReadExactly(buf, n)) {
            std::fprintf(stderr, "decode_driver: input cut short in a text\n");
            return 2;
        }
        Report(std::string_view(buf.data(), buf.size()));
    }
    return std::fflush(stdout) == 0 ? 0 : 2;
}
