#include "webview/rpcmessage.h"

#include <array>
#include <charconv>
#include <optional>
#include <utility>

#include "internal/w32/utf16.h"
#include "webview/bridgetext.h"

namespace webview {
namespace {

enum class member { none, id, method, params };

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The three names differ even without regard to case, so an exact match and a
// case-blind one always pick the same member; one comparison serves both.
member MatchKey(std::string_view key) {
    if (EqualIgnoringAsciiCase(key, "id")) return member::id;
    if (EqualIgnoringAsciiCase(key, "method")) return member::method;
    if (EqualIgnoringAsciiCase(key, "params")) return member::params;
    return member::none;
}

// The bytes a string may hold as they are: printable ASCII apart from the
// quote and the backslash. Anything else needs a closer look.
constexpr auto kPlainInString = [] {
    std::array<bool, 256> plain{};
    for (unsigned c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the well-formed UTF-8 sequence (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF) that starts with a byte >= 0x80 at
// `pos`, or 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t pos) {
    const auto byte = [&](std::size_t i) -> unsigned {
        return pos + i < s.size() ? static_cast<unsigned char>(s[pos + i]) : 0u;
    };
    const auto inRange = [&](std::size_t i, unsigned lo, unsigned hi) {
        unsigned b = byte(i);
        return b >= lo && b <= hi;
    };
    const unsigned lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF) return inRange(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        unsigned lo = lead == 0xE0 ? 0xA0 : 0x80;
        unsigned hi = lead == 0xED ? 0x9F : 0xBF;
        return inRange(1, lo, hi) && inRange(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        unsigned lo = lead == 0xF0 ? 0x90 : 0x80;
        unsigned hi = lead == 0xF4 ? 0x8F : 0xBF;
        return inRange(1, lo, hi) && inRange(2, 0x80, 0xBF) && inRange(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// Reads one call message in a single pass. Syntax errors stop the reading at
// once; type errors are remembered (the first one only) and the reading goes
// on, so that a later syntax error still wins. Nothing recurses: nested
// values are skipped with an explicit stack of open brackets.
class reader {
public:
    explicit reader(std::string_view text) : text_(text) {}

    errors::Status Decode(rpcMessage& out) {
        rpcMessage msg;
        if (!ReadTop(msg)) return std::move(syntaxErr_);
        if (typeErr_) return std::move(typeErr_);
        out = std::move(msg);
        return std::nullopt;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::optional<errors::Error> syntaxErr_;
    std::optional<errors::Error> typeErr_;
    std::string open_;  // brackets opened by SkipValue and not yet closed
    std::string key_;   // the decoded key of the current member

    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek() const { return text_[pos_]; }

    void SkipSpace() {
        std::size_t i = pos_;
        while (i < text_.size()) {
            const char c = text_[i];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++i;
        }
        pos_ = i;
    }

    bool Fail(std::string_view what) { return FailAt(what, pos_); }
    bool FailAt(std::string_view what, std::size_t at) {
        syntaxErr_ = errors::Error(DecodeErrorText(what, at));
        return false;
    }
    // The character at pos_ does not belong here; at the end of the text
    // that means the text was cut short.
    bool FailHere() { return Fail(AtEnd() ? kErrUnexpectedEnd : kErrUnexpectedChar); }

    void TypeError(std::string_view what, std::size_t at) {
        if (!typeErr_) typeErr_ = errors::Error(DecodeErrorText(what, at));
    }

    bool Expect(char c) {
        if (AtEnd() || Peek() != c) return FailHere();
        ++pos_;
        return true;
    }

    bool ReadTop(rpcMessage& msg) {
        SkipSpace();
        if (AtEnd()) return Fail(kErrNoValue);
        const std::size_t start = pos_;
        if (Peek() == '{') {
            if (!ReadObject(msg)) return false;
        } else if (Peek() == 'n') {
            if (!ScanLiteral("null")) return false;
        } else {
            if (!SkipValue(0)) return false;
            TypeError(kErrNotObject, start);
        }
        SkipSpace();
        if (!AtEnd()) return Fail(kErrTextAfterValue);
        return true;
    }

    // The message's own object, the first level of nesting.
    bool ReadObject(rpcMessage& msg) {
        ++pos_;
        SkipSpace();
        if (!AtEnd() && Peek() == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            SkipSpace();
            if (AtEnd() || Peek() != '"') return FailHere();
            key_.clear();
            if (!ScanString(&key_)) return false;
            SkipSpace();
            if (!Expect(':')) return false;
            SkipSpace();
            bool ok = false;
            switch (MatchKey(key_)) {
            case member::id: ok = ReadId(msg.ID); break;
            case member::method: ok = ReadMethod(msg.Method); break;
            case member::params: ok = ReadParams(msg.Params); break;
            case member::none: ok = SkipValue(1); break;
            }
            if (!ok) return false;
            SkipSpace();
            if (AtEnd()) return Fail(kErrUnexpectedEnd);
            if (Peek() == ',') {
                ++pos_;
                continue;
            }
            return Expect('}');
        }
    }

    // A member's value that is null: the member's zero value, so that a later
    // null overrides an earlier occurrence like any other later value.
    bool AtNull() const { return !AtEnd() && Peek() == 'n'; }

    bool ReadId(std::int64_t& id) {
        const std::size_t start = pos_;
        if (AtNull()) {
            id = 0;
            return ScanLiteral("null");
        }
        if (AtEnd() || (Peek() != '-' && (Peek() < '0' || Peek() > '9'))) {
            if (!SkipValue(1)) return false;
            TypeError(kErrIdNotInteger, start);
            return true;
        }
        bool integral = false;
        if (!ScanNumber(integral)) return false;
        if (!integral) {
            TypeError(kErrIdNotInteger, start);
            return true;
        }
        std::string_view digits = text_.substr(start, pos_ - start);
        const bool negative = digits.front() == '-';
        if (negative) digits.remove_prefix(1);
        // The magnitude of the most negative value is one more than the
        // largest positive one; accumulate unsigned and compare once per digit.
        const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
        std::uint64_t magnitude = 0;
        for (char c : digits) {
            const auto d = static_cast<std::uint64_t>(c - '0');
            if (magnitude > (limit - d) / 10) {
                TypeError(kErrIdOutOfRange, start);
                return true;
            }
            magnitude = magnitude * 10 + d;
        }
        if (negative) {
            // 0 - magnitude in unsigned arithmetic is the two's complement
            // bit pattern, which also covers INT64_MIN without overflow.
            id = static_cast<std::int64_t>(std::uint64_t{0} - magnitude);
        } else {
            id = static_cast<std::int64_t>(magnitude);
        }
        return true;
    }

    bool ReadMethod(std::string& method) {
        const std::size_t start = pos_;
        if (AtNull()) {
            method.clear();
            return ScanLiteral("null");
        }
        if (!AtEnd() && Peek() == '"') {
            method.clear();
            return ScanString(&method);
        }
        if (!SkipValue(1)) return false;
        TypeError(kErrMethodNotString, start);
        return true;
    }

    // The parameter array is the second level of nesting. Its elements are
    // only counted here; paramList finds them again when they are wanted.
    bool ReadParams(paramList& params) {
        const std::size_t start = pos_;
        if (AtNull()) {
            params = paramList();
            return ScanLiteral("null");
        }
        if (AtEnd() || Peek() != '[') {
            if (!SkipValue(1)) return false;
            TypeError(kErrParamsNotArray, start);
            return true;
        }
        ++pos_;
        const std::size_t elementsStart = pos_;
        SkipSpace();
        if (!AtEnd() && Peek() == ']') {
            params = paramList();
            ++pos_;
            return true;
        }
        for (std::size_t count = 1;; ++count) {
            SkipSpace();
            if (!SkipValue(2)) return false;
            SkipSpace();
            if (AtEnd()) return Fail(kErrUnexpectedEnd);
            if (Peek() == ',') {
                ++pos_;
                continue;
            }
            if (!Expect(']')) return false;
            params = paramList(text_.substr(elementsStart, pos_ - 1 - elementsStart), count);
            return true;
        }
    }

    // Checks one value of any kind and moves past it. `depth` is the number of
    // arrays and objects around it; no bracket may open beyond
    // kMaxNestingDepth.
    bool SkipValue(std::size_t depth) {
        open_.clear();
        for (;;) {
            // A value starts here.
            SkipSpace();
            if (AtEnd()) return Fail(kErrUnexpectedEnd);
            const char c = Peek();
            if (c == '[' || c == '{') {
                if (depth + open_.size() + 1 > kMaxNestingDepth) return Fail(kErrTooDeep);
                open_ += c;
                ++pos_;
                SkipSpace();
                const char close = c == '[' ? ']' : '}';
                if (AtEnd() || Peek() != close) {
                    if (c == '{' && !ScanKeyAndColon()) return false;
                    continue;
                }
                ++pos_;
                open_.pop_back();
            } else if (!ScanScalar()) {
                return false;
            }
            // A value ended here: close what ends with it, then find the
            // start of the next value, if any.
            for (;;) {
                if (open_.empty()) return true;
                SkipSpace();
                if (AtEnd()) return Fail(kErrUnexpectedEnd);
                const char inside = open_.back();
                if (Peek() == ',') {
                    ++pos_;
                    if (inside == '{') {
                        SkipSpace();
                        if (!ScanKeyAndColon()) return false;
                    }
                    break;
                }
                if (!Expect(inside == '[' ? ']' : '}')) return false;
                open_.pop_back();
            }
        }
    }

    bool ScanKeyAndColon() {
        if (AtEnd() || Peek() != '"') return FailHere();
        if (!ScanString(nullptr)) return false;
        SkipSpace();
        return Expect(':');
    }

    bool ScanScalar() {
        switch (Peek()) {
        case '"': return ScanString(nullptr);
        case 't': return ScanLiteral("true");
        case 'f': return ScanLiteral("false");
        case 'n': return ScanLiteral("null");
        default: break;
        }
        if (Peek() == '-' || (Peek() >= '0' && Peek() <= '9')) {
            bool integral = false;
            return ScanNumber(integral);
        }
        return Fail(kErrUnexpectedChar);
    }

    bool ScanLiteral(std::string_view word) {
        for (char c : word) {
            if (AtEnd() || Peek() != c) return FailHere();
            ++pos_;
        }
        return true;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?; `integral` tells whether
    // it had neither fraction nor exponent.
    bool ScanNumber(bool& integral) {
        const auto isDigit = [this] { return !AtEnd() && Peek() >= '0' && Peek() <= '9'; };
        const auto digits = [&] {
            if (!isDigit()) return FailHere();
            while (isDigit()) ++pos_;
            return true;
        };
        integral = true;
        if (Peek() == '-') ++pos_;
        if (!AtEnd() && Peek() == '0') {
            ++pos_;
        } else if (!digits()) {
            return false;
        }
        if (!AtEnd() && Peek() == '.') {
            integral = false;
            ++pos_;
            if (!digits()) return false;
        }
        if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
            integral = false;
            ++pos_;
            if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++pos_;
            if (!digits()) return false;
        }
        return true;
    }

    // Reads four hex digits after "\u" at pos_ (which points at the 'u').
    bool ScanHex4(char32_t& unit) {
        unit = 0;
        for (std::size_t i = 1; i <= 4; ++i) {
            if (pos_ + i >= text_.size()) return FailAt(kErrUnexpectedEnd, text_.size());
            const int v = HexValue(text_[pos_ + i]);
            if (v < 0) return FailAt(kErrBadEscape, pos_ - 1);
            unit = unit * 16 + static_cast<char32_t>(v);
        }
        pos_ += 5;
        return true;
    }

    // A string starting at the quote under pos_. With `decoded`, its
    // characters are appended there with their escapes decoded.
    bool ScanString(std::string* decoded) {
        ++pos_;
        std::size_t run = pos_;  // start of the characters not yet appended
        const auto flush = [&] {
            if (decoded) decoded->append(text_.substr(run, pos_ - run));
        };
        for (;;) {
            // Runs of printable ASCII, the common case, need only this test.
            std::size_t i = pos_;
            const std::size_t size = text_.size();
            const char* const data = text_.data();
            while (i < size && kPlainInString[static_cast<unsigned char>(data[i])]) ++i;
            pos_ = i;
            if (AtEnd()) return Fail(kErrUnexpectedEnd);
            const auto c = static_cast<unsigned char>(Peek());
            if (c == '"') {
                flush();
                ++pos_;
                return true;
            }
            if (c == '\\') {
                flush();
                if (!ScanEscape(decoded)) return false;
                run = pos_;
                continue;
            }
            if (c < 0x20) return Fail(kErrControlChar);
            const std::size_t n = Utf8SequenceLength(text_, pos_);
            if (n == 0) return Fail(kErrBadUtf8);
            pos_ += n;
        }
    }

    bool ScanEscape(std::string* decoded) {
        const std::size_t backslash = pos_;
        ++pos_;
        if (AtEnd()) return Fail(kErrUnexpectedEnd);
        char simple = 0;
        switch (Peek()) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': break;
        default: return FailAt(kErrBadEscape, backslash);
        }
        if (simple != 0) {
            if (decoded) *decoded += simple;
            ++pos_;
            return true;
        }
        char32_t unit = 0;
        if (!ScanHex4(unit)) return false;
        char32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // Pair it with a directly following low-surrogate escape; anything
            // else leaves it unpaired, and the following text is read anew.
            cp = 0xFFFD;
            if (text_.substr(pos_, 2) == "\\u") {
                const std::size_t save = pos_;
                ++pos_;
                char32_t low = 0;
                if (!ScanHex4(low)) {
                    // Not four hex digits: the main loop reports it there.
                    syntaxErr_.reset();
                    pos_ = save;
                } else if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                } else {
                    pos_ = save;
                }
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (decoded) w32::AppendUtf8(*decoded, cp);
        return true;
    }
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first element of `rest`, the text of a valid array from an element's
// start (or whitespace before it) to the closing bracket; `rest` moves past
// it and its comma. The text is known to be valid, so only strings and
// brackets need following to find the comma that ends the element.
std::string_view TakeElement(std::string_view& rest) {
    std::size_t i = 0;
    while (i < rest.size() && IsSpace(rest[i])) ++i;
    const std::size_t start = i;
    std::size_t depth = 0;
    for (; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '"') {
            for (++i; i < rest.size() && rest[i] != '"'; ++i) {
                if (rest[i] == '\\') ++i;
            }
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 0) {
            break;
        }
    }
    // A backslash or quote at the very end steps past it; on a valid text
    // that cannot happen, and on any other it must still stay inside.
    if (i > rest.size()) i = rest.size();
    std::size_t end = i;
    while (end > start && IsSpace(rest[end - 1])) --end;
    const std::string_view element = rest.substr(start, end - start);
    rest.remove_prefix(i < rest.size() ? i + 1 : i);
    return element;
}

}  // namespace

paramList::iterator::iterator(std::string_view rest, std::size_t left) : rest_(rest), left_(left) {
    if (left_ > 0) element_ = TakeElement(rest_);
}

paramList::iterator& paramList::iterator::operator++() {
    if (--left_ > 0) {
        element_ = TakeElement(rest_);
    } else {
        element_ = {};
        rest_ = {};
    }
    return *this;
}

std::vector<std::string> paramList::Strings() const {
    std::vector<std::string> out;
    out.reserve(count_);
    for (std::string_view element : *this) out.emplace_back(element);
    return out;
}

bool paramList::operator==(const paramList& other) const {
    if (count_ != other.count_) return false;
    for (auto a = begin(), b = other.begin(); a != end(); ++a, ++b) {
        if (*a != *b) return false;
    }
    return true;
}

errors::Status DecodeRpcMessage(std::string_view text, rpcMessage& out) { return reader(text).Decode(out); }

std::string DecodeErrorText(std::string_view what, std::size_t offset) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, offset).ptr;
    std::string text(what);
    text += " at offset ";
    text.append(digits, end);
    return text;
}

std::string CallNumberText(std::int64_t id) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, id).ptr;
    return std::string(digits, end);
}

std::string ReplyScript(std::string_view idText, std::string_view valueJson) {
    std::string script;
    script.reserve(kReplyOpen.size() + kReplyResolve.size() + kReplyClear.size() + kReplyClose.size() +
                   2 * idText.size() + valueJson.size());
    script += kReplyOpen;
    script += idText;
    script += kReplyResolve;
    script += valueJson;
    script += kReplyClear;
    script += idText;
    script += kReplyClose;
    return script;
}

}  // namespace webview
