// Feeds arbitrary bytes to the call decoder. Beyond "never crashes, never
// overflows the stack", it checks what a decoded call promises:
// - an independent model (rpcmessage_model.h) reads the same text to the
//   same outcome: accepted or not, syntax or which type error, the number,
//   the method's bytes and each parameter's exact place in the text;
// - decoding is deterministic and whitespace around the text changes nothing;
// - an error leaves the message as it was;
// - the method is valid UTF-8 (escapes decoded, lone surrogates replaced);
// - a call written back out canonically decodes to the same call.
// The seeds (rpcmessage_seeds.py) include nesting at the depth limit and
// texts of a mebibyte, which the fuzzer does not reach by itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/fuzz/rpcmessage_model.h"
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
    std::string s = "{\"id\":" + webview::CallNumberText(m.ID) + ",\"method\":" + Quote(m.Method) + ",\"params\":[";
    bool first = true;
    for (std::string_view p : m.Params) {
        if (!first) s += ',';
        s += p;
        first = false;
    }
    return s + "]}";
}

// The decoder's error text for each of the model's type errors.
std::string_view TypeErrorWhat(rpcmodel::outcome o) {
    switch (o) {
    case rpcmodel::outcome::notObject: return webview::kErrNotObject;
    case rpcmodel::outcome::idNotInteger: return webview::kErrIdNotInteger;
    case rpcmodel::outcome::idOutOfRange: return webview::kErrIdOutOfRange;
    case rpcmodel::outcome::methodNotString: return webview::kErrMethodNotString;
    case rpcmodel::outcome::paramsNotArray: return webview::kErrParamsNotArray;
    default: return {};
    }
}

bool IsTypeError(std::string_view message) {
    for (auto o : {rpcmodel::outcome::notObject, rpcmodel::outcome::idNotInteger, rpcmodel::outcome::idOutOfRange,
                   rpcmodel::outcome::methodNotString, rpcmodel::outcome::paramsNotArray}) {
        if (message.substr(0, TypeErrorWhat(o).size()) == TypeErrorWhat(o)) return true;
    }
    return false;
}

void CompareWithModel(std::string_view text, const errors::Status& err, const webview::rpcMessage& got) {
    const rpcmodel::call want = rpcmodel::Read(text);
    switch (want.result) {
    case rpcmodel::outcome::accepted: Check(!err, "the model accepts what the decoder accepts"); break;
    case rpcmodel::outcome::syntax:
        Check(err && !IsTypeError(err->message), "the model sees a syntax error where the decoder does");
        return;
    default:
        Check(err && err->message.substr(0, TypeErrorWhat(want.result).size()) == TypeErrorWhat(want.result),
              "the model sees the same first type error");
        return;
    }
    Check(got.ID == want.id, "the model reads the same number");
    Check(got.Method == want.method, "the model reads the same method");
    Check(got.Params.size() == want.params.size(), "the model reads as many parameters");
    std::size_t i = 0;
    for (std::string_view p : got.Params) {
        // Each parameter is exactly the piece of the text the model found.
        Check(p.data() >= text.data() && p.data() + p.size() <= text.data() + text.size(),
              "a parameter views the text");
        Check(static_cast<std::size_t>(p.data() - text.data()) == want.params[i].first &&
                  p.size() == want.params[i].second,
              "a parameter is the model's piece of the text");
        ++i;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const webview::rpcMessage sentinel{-1, "sentinel", webview::paramList("0", 1)};
    webview::rpcMessage first = sentinel;
    const errors::Status err = webview::DecodeRpcMessage(text, first);
    CompareWithModel(text, err, first);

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

    webview::rpcMessage round;
    const std::string canonical = Canonical(first);
    const errors::Status e = webview::DecodeRpcMessage(canonical, round);
    Check(!e, "the canonical form decodes");
    Check(round == first, "the canonical form gives the same call");
    return 0;
}
