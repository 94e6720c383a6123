// A second, independent reading of a call message for the fuzz target to
// compare the decoder with: plain recursive descent with a depth counter,
// code points decoded and re-encoded, the number checked by std::from_chars.
// It shares nothing with the decoder but the limits and the rules.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace rpcmodel {

// Parses a call message by recursive descent over the text and gives back either the decoded call
// or the one reason for refusing it. Each text gets a fresh reader, whose position i_ only moves
// forward. Message sends the id, method and params values to their own methods and other values to
// Value, which checks them and keeps nothing. Bad syntax returns false up the whole chain, while a
// wrong type is only noted in typeError_ and parsing goes on. The verdict falls at the end of the
// text: syntax first, then the first type error, then acceptance.
inline constexpr int kMaxDepth = 10000;

enum class outcome { accepted, syntax, notObject, idNotInteger, idOutOfRange, methodNotString, paramsNotArray };

// The defaults are also a result: the text "null" is accepted as id 0, an empty method and no
// parameters. A refused text carries the same defaults beside its outcome.
struct call {
    outcome result = outcome::accepted;
    std::int64_t id = 0;
    std::string method;
    std::vector<std::pair<std::size_t, std::size_t>> params;  // offset and length of each element
};

// Good for one Read: position, depth and noted type error are not reset between calls.
class reader {
public:
    explicit reader(std::string_view s) : s_(s) {}

    call Read() {
        call c;
        Space();
        bool ok;
        if (Next('{')) {
            ok = Message(c);
        } else if (Word("null")) {
            ok = true;
        } else {
            // The value is still parsed to its end, because "[1]" must give notObject but "[1"
            // must give syntax.
            ok = Value();
            Type(outcome::notObject);
        }
        Space();
        // Syntax is tested before the type error, so {"id":"a" without its closing brace is a
        // syntax error although idNotInteger was noted. Text left over after the value counts as
        // syntax too. Both branches reset the call so that fields read before the error do not
        // show.
        if (!ok || i_ != s_.size()) {
            c = call{};
            c.result = outcome::syntax;
        } else if (typeError_ != outcome::accepted) {
            c = call{};
            c.result = typeError_;
        }
        return c;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
    int depth_ = 0;
    // Here accepted means that no type error has been noted so far.
    outcome typeError_ = outcome::accepted;

    bool More() const { return i_ < s_.size(); }
    // The cast matters where char is signed: without it, bytes from 0x80 up would compare as
    // negative. Callers check the bounds.
    unsigned char At(std::size_t k) const { return static_cast<unsigned char>(s_[k]); }
    bool Is(char c) const { return More() && s_[i_] == c; }
    bool Next(char c) {
        if (!Is(c)) return false;
        ++i_;
        return true;
    }
    bool Word(std::string_view w) {
        // i_ never passes the end of the text, so substr cannot throw; near the end it gives a
        // shorter piece, which does not match.
        if (s_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }
    void Space() {
        while (More() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    void Type(outcome what) {
        // Later type errors are dropped, because the fuzz target compares the first one:
        // {"id":"a","params":1} gives idNotInteger.
        if (typeError_ == outcome::accepted) typeError_ = what;
    }

    static std::string Fold(std::string_view key) {
        std::string k(key);
        for (char& ch : k) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + ('a' - 'A'));
        }
        return k;
    }

    bool Message(call& c) {
        // The outer object is level 1 and a params array level 2, so both count towards the limit.
        // The check comes before any deeper call and so bounds the recursion; going over the limit
        // is reported as syntax.
        if (++depth_ > kMaxDepth) return false;
        Space();
        if (Next('}')) return true;
        do {
            Space();
            std::string key;
            // After a comma a key is required, so a trailing comma as in {"id":1,} fails here.
            if (!Next('"') || !String(&key)) return false;
            Space();
            if (!Next(':')) return false;
            Space();
            const std::string name = Fold(key);
            bool ok;
            if (name == "id") {
                ok = Id(c);
            } else if (name == "method") {
                ok = Method(c);
            } else if (name == "params") {
                ok = Params(c);
            } else {
                ok = Value();
            }
            if (!ok) return false;
            Space();
        } while (Next(','));
        --depth_;
        return Next('}');
    }

    bool Id(call& c) {
        if (Word("null")) {
            // A repeated key overwrites the earlier one, and null counts as a value:
            // {"id":5,"id":null} ends with 0.
            c.id = 0;
            return true;
        }
        const std::size_t start = i_;
        if (!Is('-') && !(More() && s_[i_] >= '0' && s_[i_] <= '9')) {
            Type(outcome::idNotInteger);
            return Value();
        }
        bool integral = false;
        if (!Number(&integral)) return false;
        // The spelling decides, not the value: 1.0 and 1e3 are refused although both are whole
        // numbers.
        if (!integral) {
            Type(outcome::idNotInteger);
            return true;
        }
        std::int64_t n = 0;
        // Number has already checked the shape, so from_chars sees an optional minus and digits.
        // 9223372036854775807 fits; one more is out of range, which is a type error and lets
        // parsing go on.
        const auto [end, ec] = std::from_chars(s_.data() + start, s_.data() + i_, n);
        if (ec == std::errc::result_out_of_range) {
            Type(outcome::idOutOfRange);
        } else if (ec != std::errc() || end != s_.data() + i_) {
            return false;
        } else {
            c.id = n;
        }
        return true;
    }

    bool Method(call& c) {
        if (Word("null")) {
            c.method.clear();
            return true;
        }
        if (Next('"')) {
            // String appends, so without this a repeated method key would join both texts.
            c.method.clear();
            return String(&c.method);
        }
        Type(outcome::methodNotString);
        return Value();
    }

    bool Params(call& c) {
        if (Word("null")) {
            c.params.clear();
            return true;
        }
        if (!Next('[')) {
            Type(outcome::paramsNotArray);
            return Value();
        }
        if (++depth_ > kMaxDepth) return false;
        // The last params array wins; elements of an earlier one must not remain.
        c.params.clear();
        Space();
        if (Next(']')) {
            --depth_;
            return true;
        }
        do {
            Space();
            const std::size_t start = i_;
            if (!Value()) return false;
            // Space has run before start was taken, and Value stops right after the element, so
            // the piece has no blanks around it. In {"params":[ 1, "a" ]} the pieces are (12, 1)
            // and (15, 3).
            c.params.emplace_back(start, i_ - start);
            Space();
        } while (Next(','));
        --depth_;
        return Next(']');
    }

    bool Value() {
        if (!More()) return false;
        switch (s_[i_]) {
        case '{': ++i_; return Object();
        case '[': ++i_; return Array();
        case '"': ++i_; return String(nullptr);
        case 't': return Word("true");
        case 'f': return Word("false");
        case 'n': return Word("null");
        // Any other character goes to Number, which fails unless a number starts there. This is
        // also how the missing element in [1,] is refused.
        default: {
            bool integral = false;
            return Number(&integral);
        }
        }
    }

    // Keys are checked but not compared with the field names, so an "id" inside a parameter does
    // not touch the call.
    bool Object() {
        if (++depth_ > kMaxDepth) return false;
        Space();
        if (Next('}')) {
            --depth_;
            return true;
        }
        do {
            Space();
            if (!Next('"') || !String(nullptr)) return false;
            Space();
            if (!Next(':')) return false;
            Space();
            if (!Value()) return false;
            Space();
        } while (Next(','));
        --depth_;
        return Next('}');
    }

    bool Array() {
        if (++depth_ > kMaxDepth) return false;
        Space();
        if (Next(']')) {
            --depth_;
            return true;
        }
        do {
            Space();
            if (!Value()) return false;
            Space();
        } while (Next(','));
        --depth_;
        return Next(']');
    }

    bool Digits() {
        const std::size_t start = i_;
        while (More() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        return i_ > start;
    }

    bool Number(bool* integral) {
        *integral = true;
        Next('-');
        // A leading zero stands alone: for 01 the number ends after the 0, and the caller then
        // fails on the 1 where it wants a comma or a closing bracket.
        if (Next('0')) {
        } else if (!(More() && s_[i_] >= '1' && s_[i_] <= '9') || !Digits()) {
            return false;
        }
        if (Next('.')) {
            *integral = false;
            if (!Digits()) return false;
        }
        if (Is('e') || Is('E')) {
            ++i_;
            *integral = false;
            // Takes at most one sign; in 1e+-5 the minus is left over and Digits fails.
            if (!Next('+')) Next('-');
            if (!Digits()) return false;
        }
        return true;
    }

    static void Put(std::string* out, char32_t cp) {
        if (!out) return;
        if (cp < 0x80) {
            *out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            *out += static_cast<char>(0xC0 | (cp >> 6));
            *out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *out += static_cast<char>(0xE0 | (cp >> 12));
            *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *out += static_cast<char>(0xF0 | (cp >> 18));
            *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Four hex digits at `at`, or -1.
    long Hex4(std::size_t at) const {
        if (at + 4 > s_.size()) return -1;
        long v = 0;
        for (std::size_t k = at; k < at + 4; ++k) {
            const char h = s_[k];
            int d;
            if (h >= '0' && h <= '9')
                d = h - '0';
            else if (h >= 'a' && h <= 'f')
                d = h - 'a' + 10;
            else if (h >= 'A' && h <= 'F')
                d = h - 'A' + 10;
            else
                return -1;
            v = v * 16 + d;
        }
        return v;
    }

    // One UTF-8 character at i_ (lead byte >= 0x80), decoded and checked by
    // its code point: the shortest form, no surrogate, at most U+10FFFF.
    bool Utf8(std::string* out) {
        const unsigned lead = At(i_);
        std::size_t n;
        char32_t cp;
        if (lead >= 0xC0 && lead < 0xE0) {
            n = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            n = 3;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead < 0xF8) {
            n = 4;
            cp = lead & 0x07;
        } else
            return false;
        // Must come before the loop, which reads the following bytes without a bounds check.
        if (i_ + n > s_.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            const unsigned b = At(i_ + k);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Catches what the lead byte test lets through: C0 80 decodes to 0, below 0x80, and is
        // refused as too long a form; ED A0 80 gives the surrogate D800; F5 80 80 80 is past
        // 10FFFF. E2 82 AC gives 20AC and passes.
        const char32_t shortest = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
        if (cp < shortest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (out) out->append(s_.substr(i_, n));
        i_ += n;
        return true;
    }

    // After the opening quote; leaves i_ after the closing one.
    bool String(std::string* out) {
        for (;;) {
            if (!More()) return false;
            const unsigned c = At(i_);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                if (!Utf8(out)) return false;
                continue;
            }
            if (c != '\\') {
                if (out) *out += static_cast<char>(c);
                ++i_;
                continue;
            }
            if (i_ + 1 >= s_.size()) return false;
            const char e = s_[i_ + 1];
            i_ += 2;
            const std::string_view simple = "\"\\/bfnrt";
            const std::string_view meant = "\"\\/\b\f\n\r\t";
            // The two strings run in parallel: n is at index 5 in the first, and index 5 of the
            // second is the line feed.
            if (const auto k = simple.find(e); k != std::string_view::npos) {
                if (out) *out += meant[k];
                continue;
            }
            if (e != 'u') return false;
            const long unit = Hex4(i_);
            if (unit < 0) return false;
            i_ += 4;
            char32_t cp = static_cast<char32_t>(unit);
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                const long low = s_.substr(i_, 2) == "\\u" ? Hex4(i_ + 2) : -1;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
                    i_ += 6;
                } else {
                    cp = 0xFFFD;
                }
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                cp = 0xFFFD;
            }
            Put(out, cp);
        }
    }
};

inline call Read(std::string_view text) { return reader(text).Read(); }

}  // namespace rpcmodel
