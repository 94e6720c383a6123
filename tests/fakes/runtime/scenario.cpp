/*
 * Turns the text of a scenario into a Scenario value, one directive per line. ParseScenario cuts
 * the text into lines, tokenize splits a line into words and key=value pairs, and Fields indexes
 * them. The parser chosen by the directive word then has Fields check the keys before a Reader
 * converts the values into their targets. Order between lines matters for events: an action joins
 * the step opened most recently, so a step line must come before the actions it triggers. The
 * first error ends the whole parse, carries its line number and discards what was built so far.
 */
#include "scenario.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace runtime_double {
namespace {

// One whitespace-separated piece of a line. An empty key is the test later code uses to tell a
// bare word from a key=value pair.
struct Token {
    std::string key;    // empty for a bare word
    std::string value;  // the word itself for a bare word; raw (still escaped) for quoted values
    // Decides how decodeText reads a backslash: as the start of an escape when set, as an ordinary
    // character when not.
    bool quoted = false;
};

// One row of a name-to-code table, which parseHresult searches from the top.
struct Named {
    const char* name;
    std::uint32_t value;
};

// The symbolic codes a scenario may use in place of a number. Matching is exact and
// case-sensitive; a name not listed here falls through to parseInteger and is reported as not a
// number.
const Named kHresults[] = {
    {"S_OK", 0x00000000},          {"S_FALSE", 0x00000001},      {"E_NOTIMPL", 0x80004001},
    {"E_NOINTERFACE", 0x80004002}, {"E_POINTER", 0x80004003},    {"E_ABORT", 0x80004004},
    {"E_FAIL", 0x80004005},        {"E_UNEXPECTED", 0x8000ffff}, {"E_ACCESSDENIED", 0x80070005},
    {"E_OUTOFMEMORY", 0x8007000e}, {"E_INVALIDARG", 0x80070057},
};

std::string lineError(int line, const std::string& message) {
    return "scenario line " + std::to_string(line) + ": " + message;
}

// Splits one line into tokens; `#` outside quotes starts a comment.
errors::Result<std::vector<Token>> tokenize(const std::string& line, int number) {
    // An empty list is a valid result: it is what a blank or comment-only line yields, and
    // ParseScenario skips such lines.
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        // The # is tested only where a token would begin. In uri=page#top the value loop has
        // already taken it, so the fragment stays part of the value.
        if (i >= line.size() || line[i] == '#') break;
        Token t;
        // The word ends at whitespace or at the first =, and only that first = separates key from
        // value. uri=a?q=1 gives the key uri and the value a?q=1, because the value loop below
        // doesn't stop at another =.
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '=') ++i;
        std::string word = line.substr(start, i - start);
        if (i < line.size() && line[i] == '=') {
            t.key = word;
            ++i;
            if (i < line.size() && line[i] == '"') {
                t.quoted = true;
                ++i;
                // A backslash moves the scan on by two, so an escaped quote doesn't close the
                // value: in "a\"b" the scan ends at the last quote. A backslash as the last
                // character takes i past the end of the line, which is why the check below uses >=
                // and not ==.
                std::size_t from = i;
                while (i < line.size() && line[i] != '"') i += (line[i] == '\\') ? 2 : 1;
                if (i >= line.size())
                    return errors::Fail<std::vector<Token>>(
                        errors::Error(lineError(number, "unterminated quoted value of " + word)));
                // The escapes stay in the value as written. They were only skipped here to find
                // the closing quote; decodeText interprets them later, when a field is known to be
                // text.
                t.value = line.substr(from, i - from);
                ++i;
            } else {
                std::size_t from = i;
                while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
                t.value = line.substr(from, i - from);
            }
        } else {
            t.value = word;
        }
        if (t.key.empty() && t.value.empty())
            return errors::Fail<std::vector<Token>>(errors::Error(lineError(number, "a value without a key")));
        tokens.push_back(std::move(t));
    }
    return errors::Ok(std::move(tokens));
}

// Reads exactly count hex digits starting at from. Returns false when the string is too short or a
// character is not a hex digit, and writes out only on success. The 32-bit accumulator holds at
// most eight digits; the callers here pass no more than six.
bool parseHexDigits(const std::string& s, std::size_t from, std::size_t count, std::uint32_t* out) {
    if (from + count > s.size()) return false;
    std::uint32_t v = 0;
    for (std::size_t k = from; k < from + count; ++k) {
        char c = s[k];
        int d = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    *out = v;
    return true;
}

// Appends one code point as UTF-16. Values below 0x10000 become one unit as they are, surrogate
// values included; larger ones become a pair. The caller must keep cp at or below 0x10FFFF, or the
// first half would leave the high surrogate range.
void appendCodePoint(std::u16string& out, std::uint32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // For 0x1F600 the subtraction leaves 0xF600; the upper bits give 0xD800 + 0x3D = 0xD83D
        // and the low ten bits give 0xDC00 + 0x200 = 0xDE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// UTF-8 with escapes to UTF-16. `\uXXXX` is one UTF-16 unit (lone surrogates allowed),
// `\u{X...}` one code point.
errors::Result<std::u16string> decodeText(const Token& t, int line) {
    // Puts both the line number and the key in the message, so a line with several text fields
    // shows which one was refused.
    auto fail = [&](const std::string& m) {
        return errors::Fail<std::u16string>(errors::Error(lineError(line, t.key + ": " + m)));
    };
    const std::string& s = t.value;
    std::u16string out;
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Only quoted values have escapes. In an unquoted value the backslash falls through to the
        // UTF-8 branch and is copied, so path=a\n keeps a backslash followed by the letter n.
        if (c == '\\' && t.quoted) {
            if (i + 1 >= s.size()) return fail("escape at the end");
            char e = s[i + 1];
            i += 2;
            switch (e) {
            case '"': out += u'"'; break;
            case '\\': out += u'\\'; break;
            case 'n': out += u'\n'; break;
            case 'r': out += u'\r'; break;
            case 't': out += u'\t'; break;
            // Adds a real zero unit inside the text. The string carries its own length, so what
            // follows the zero is kept.
            case '0': out += u'\0'; break;
            case 'u': {
                std::uint32_t v = 0;
                if (i < s.size() && s[i] == '{') {
                    // The braces must hold one to six hex digits. The length is tested before
                    // parsing, so v can't overflow, and the value is tested afterwards because six
                    // digits can still exceed 0x10FFFF.
                    std::size_t close = s.find('}', i);
                    if (close == std::string::npos || close == i + 1 || close - i - 1 > 6 ||
                        !parseHexDigits(s, i + 1, close - i - 1, &v) || v > 0x10FFFF)
                        return fail("bad \\u{...} escape");
                    appendCodePoint(out, v);
                    i = close + 1;
                } else {
                    if (!parseHexDigits(s, i, 4, &v)) return fail("bad \\uXXXX escape");
                    out += static_cast<char16_t>(v);
                    i += 4;
                }
                break;
            }
            default: return fail(std::string("unknown escape \\") + e);
            }
            continue;
        }
        std::uint32_t cp;
        int more;
        // The lead byte tells how many continuation bytes follow and supplies the top bits. Bytes
        // 0x80 to 0xBF can't start a character, and those from 0xF8 up match no pattern, so both
        // end in the error branch.
        if (c < 0x80) {
            cp = c;
            more = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            more = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            more = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            more = 3;
        } else
            return fail("invalid UTF-8");
        // Makes sure the last continuation byte lies inside the string before the loop indexes it.
        // With more at 0 the test can't fail, since i is already below the size.
        if (i + static_cast<std::size_t>(more) >= s.size()) return fail("truncated UTF-8");
        for (int k = 1; k <= more; ++k) {
            unsigned char n = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((n & 0xC0) != 0x80) return fail("invalid UTF-8");
            // Each continuation byte adds six bits. For E2 82 AC, cp goes from 0x2 to 0x82 and
            // then to 0x20AC, the euro sign.
            cp = (cp << 6) | (n & 0x3F);
        }
        i += static_cast<std::size_t>(more) + 1;
        appendCodePoint(out, cp);
    }
    return errors::Ok(std::move(out));
}

// Accepts decimal, or hex after 0x. The whole value must be consumed, so 12abc is refused. A
// leading zero doesn't mean octal: 010 is ten.
errors::Result<std::int64_t> parseInteger(const Token& t, int line) {
    const std::string& s = t.value;
    auto fail = [&] {
        return errors::Fail<std::int64_t>(errors::Error(lineError(line, t.key + ": not a number: " + s)));
    };
    if (s.empty()) return fail();
    char* end = nullptr;
    std::int64_t v;
    // The size test leaves a lone 0x to the decimal branch, where reading stops at the x and the
    // value is refused. Hex goes through the unsigned function so that a full 64-bit pattern fits:
    // 0xFFFFFFFFFFFFFFFF becomes -1.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        v = static_cast<std::int64_t>(std::strtoull(s.c_str() + 2, &end, 16));
    } else {
        v = std::strtoll(s.c_str(), &end, 10);
    }
    if (end == nullptr || *end != '\0') return fail();
    return errors::Ok(v);
}

// Tries the symbolic names first and then any number. The cast keeps the low 32 bits, so E_FAIL
// may also be written as 0x80004005 or as the signed decimal -2147467259.
errors::Result<std::uint32_t> parseHresult(const Token& t, int line) {
    for (const Named& n : kHresults)
        if (t.value == n.name) return errors::Ok(n.value);
    auto v = parseInteger(t, line);
    if (!v.ok()) return errors::Fail<std::uint32_t>(*v.err);
    return errors::Ok(static_cast<std::uint32_t>(v.value));
}

// The key=value tokens of one line, each used at most once.
class Fields {
public:
    // Sorts the tokens into bare words, kept in order, and keyed fields. A constructor can't
    // return an error, so a repeated key is only noted here and reported by Check. Until then the
    // map holds the first occurrence, because emplace doesn't replace an entry.
    Fields(std::vector<Token> tokens, int line) : line_(line) {
        for (Token& t : tokens) {
            if (t.key.empty()) {
                bare_.push_back(t.value);
            } else {
                if (!fields_.emplace(t.key, t).second) duplicate_ = t.key;
            }
        }
    }
    // Must run before the fields are read, since it is the only place where repeated, misspelt and
    // surplus tokens are refused. bareWords counts the directive word itself, so a directive with
    // no further bare words passes 1.
    errors::Status Check(std::initializer_list<const char*> allowed, std::size_t bareWords) const {
        if (!duplicate_.empty()) return errors::Error(lineError(line_, duplicate_ + " given twice"));
        // When there are too many words, the index bareWords is the first surplus one, and that
        // word is named in the message.
        if (bare_.size() != bareWords)
            return errors::Error(lineError(
                line_, bare_.size() > bareWords ? "unexpected word " + bare_[bareWords] : "a word is missing"));
        // The map is ordered by key, so with several unknown keys the one reported is the first
        // alphabetically, not the first on the line.
        for (const auto& [key, token] : fields_) {
            bool ok = false;
            for (const char* a : allowed) ok = ok || key == a;
            if (!ok) return errors::Error(lineError(line_, "unknown key " + key));
        }
        return std::nullopt;
    }
    // Returns null when the key is absent. The pointer leads into this object's map and is valid
    // only as long as the Fields lives.
    const Token* Get(const char* key) const {
        auto it = fields_.find(key);
        return it == fields_.end() ? nullptr : &it->second;
    }
    // The directive word is at index 0; parseFailure reads its target from index 1 after Check has
    // confirmed that two words are there.
    const std::vector<std::string>& Bare() const { return bare_; }

private:
    int line_;
    std::map<std::string, Token> fields_;
    std::vector<std::string> bare_;
    std::string duplicate_;
};

// Reads optional typed fields into their targets; remembers the first error.
class Reader {
public:
    // Keeps a reference to the Fields, which must outlive the Reader.
    Reader(const Fields& f, int line) : f_(f), line_(line) {}
    // Shares its contract with Integer and Text: an absent key leaves out and given untouched, so
    // the target's default stands. A bad value also leaves them untouched and records an error,
    // which the caller has to collect through Error().
    void Hresult(const char* key, std::uint32_t* out, bool* given = nullptr) {
        if (const Token* t = f_.Get(key)) {
            auto v = parseHresult(*t, line_);
            if (!v.ok()) return keep(*v.err);
            *out = v.value;
            if (given) *given = true;
        }
    }
    // The target's type is deduced from the pointer, and the 64-bit result is cast to it. Range
    // limits are the caller's business and are checked after this returns.
    template <class T>
    void Integer(const char* key, T* out, bool* given = nullptr) {
        if (const Token* t = f_.Get(key)) {
            auto v = parseInteger(*t, line_);
            if (!v.ok()) return keep(*v.err);
            *out = static_cast<T>(v.value);
            if (given) *given = true;
        }
    }
    // The given flag lets a caller tell text="" from a missing text=, which the resulting empty
    // string couldn't show.
    void Text(const char* key, std::u16string* out, bool* given = nullptr) {
        if (const Token* t = f_.Get(key)) {
            auto v = decodeText(*t, line_);
            if (!v.ok()) return keep(*v.err);
            *out = std::move(v.value);
            if (given) *given = true;
        }
    }
    // Maps a fixed set of words to values, comparing the raw token text exactly. T can be an enum
    // or a bool, as in for=string giving true.
    template <class T>
    void Choice(const char* key, T* out, std::initializer_list<std::pair<const char*, T>> options) {
        if (const Token* t = f_.Get(key)) {
            for (const auto& [name, value] : options)
                if (t->value == name) {
                    *out = value;
                    return;
                }
            keep(errors::Error(lineError(line_, std::string(key) + ": unknown value " + t->value)));
        }
    }
    // delay=<ms>|never
    void Delay(const char* key, int* out, bool* given) {
        // given is set as soon as the key is present, before the value is checked. ParseScenario
        // relies on it at the end, where a delay the scenario chose must not be overwritten.
        if (const Token* t = f_.Get(key)) {
            *given = true;
            // The word never must be caught before the number is read, since parseInteger would
            // refuse it. It also returns ahead of the negative check, so that check applies only
            // to numbers written in the file.
            if (t->value == "never") {
                *out = kNever;
                return;
            }
            Integer(key, out);
            if (*out < 0) keep(errors::Error(lineError(line_, std::string(key) + ": negative")));
        }
    }
    errors::Status Error() const { return error_; }
    // Later errors are dropped, so the message concerns the first bad field in the order the
    // parser reads them, which need not be their order on the line.
    void keep(errors::Error e) {
        if (!error_) error_ = std::move(e);
    }

private:
    const Fields& f_;
    int line_;
    errors::Status error_;
};

// Fills the caller's Creation in place, so keys that are not given keep what is already there. A
// second environment line therefore changes only the keys it names.
errors::Status parseCreation(const Fields& f, int line, Creation* c) {
    if (auto e = f.Check({"hr", "returns", "delay", "object", "tries"}, 1)) return e;
    Reader r(f, line);
    r.Integer("tries", &c->tries);
    if (f.Get("tries") && c->tries < 0) return errors::Error(lineError(line, "tries: negative"));
    r.Hresult("hr", &c->completion);
    r.Hresult("returns", &c->returns);
    r.Delay("delay", &c->delayMs, &c->delayGiven);
    r.Choice<Creation::Object>("object", &c->object, {{"yes", Creation::Object::Yes}, {"no", Creation::Object::No}});
    return r.Error();
}

// Handles a line such as "fail Interface.Method hr=E_FAIL". The known callback decides whether
// that pair exists, so a misspelt method is an error here and not a failure entry that nothing
// would match.
errors::Status parseFailure(const Fields& f, int line, MethodCheck known, Failure* out) {
    if (auto e = f.Check({"hr", "lasterror", "out"}, 2)) return e;
    const std::string& target = f.Bare()[1];
    // Splits at the first dot; any later dot becomes part of the method name.
    std::size_t dot = target.find('.');
    if (dot == std::string::npos) return errors::Error(lineError(line, "fail needs Interface.Method, got " + target));
    out->interfaceName = target.substr(0, dot);
    out->method = target.substr(dot + 1);
    if (!known(out->interfaceName.c_str(), out->method.c_str()))
        return errors::Error(lineError(line, "unknown method " + target));
    Reader r(f, line);
    r.Hresult("hr", &out->hr);
    // A given lasterror= also raises setsLastError, which keeps lasterror=0 distinct from no
    // lasterror= at all.
    r.Integer("lasterror", &out->lastError, &out->setsLastError);
    r.Choice<Failure::Out>("out", &out->out,
                           {{"keep", Failure::Out::Keep}, {"null", Failure::Out::Null}, {"set", Failure::Out::Set}});
    return r.Error();
}

errors::Status parseTrigger(const Fields& f, int line, Step* step) {
    if (auto e = f.Check({"after"}, 1)) return e;
    const Token* t = f.Get("after");
    // after= is optional; without it the step keeps the trigger and delay it was constructed with.
    if (t == nullptr) return std::nullopt;
    const std::string& v = t->value;
    if (v == "ready")
        step->trigger = Trigger::Ready;
    else if (v == "previous")
        step->trigger = Trigger::Previous;
    else if (v == "together")
        step->trigger = Trigger::Together;
    else if (v == "navigate")
        step->trigger = Trigger::Navigate;
    else if (v == "new-window")
        step->trigger = Trigger::NewWindows;
    else if (v.size() > 2 && v.compare(v.size() - 2, 2, "ms") == 0) {
        // For 250ms the suffix is cut off and 250 goes to parseInteger through a temporary token.
        // A bare ms is too short for this branch and is reported as an unknown trigger. The error
        // below quotes the whole value with its suffix, not the cut number.
        Token number{t->key, v.substr(0, v.size() - 2), false};
        auto ms = parseInteger(number, line);
        if (!ms.ok() || ms.value < 0) return errors::Error(lineError(line, "after: bad delay " + v));
        step->trigger = Trigger::Delay;
        step->delayMs = static_cast<int>(ms.value);
    } else {
        return errors::Error(lineError(line, "after: unknown trigger " + v));
    }
    return std::nullopt;
}

// Builds one event action from its directive word. Each branch sets the kind, lets Check refuse
// foreign keys, tests for required keys and then reads the values. Conversion errors collect in
// the Reader until the end, while missing keys and range errors return at once. With kind=x args=9
// on a process-failed line, the range error for args is therefore the one reported.
errors::Result<Action> parseAction(const std::string& word, const Fields& f, int line) {
    Action a;
    a.line = line;
    Reader r(f, line);
    auto fail = [](errors::Error e) { return errors::Fail<Action>(std::move(e)); };
    if (word == "post") {
        a.kind = ActionKind::Post;
        if (auto e = f.Check({"text", "json", "source"}, 1)) return fail(*e);
        // Presence is tracked apart from content: post text="" is a valid post of an empty string,
        // while a post with neither text= nor json= is refused.
        bool hasText = false;
        r.Text("text", &a.text, &hasText);
        r.Text("json", &a.json, &a.hasJson);
        r.Text("source", &a.source, &a.hasSource);
        if (!hasText && !a.hasJson) return fail(errors::Error(lineError(line, "post needs text= or json=")));
        a.isString = hasText;
    } else if (word == "permission") {
        a.kind = ActionKind::Permission;
        if (auto e = f.Check({"kind", "uri", "user"}, 1)) return fail(*e);
        if (!f.Get("kind") || !f.Get("uri"))
            return fail(errors::Error(lineError(line, "permission needs kind= and uri=")));
        r.Integer("kind", &a.permissionKind);
        r.Text("uri", &a.uri);
        r.Integer("user", &a.userInitiated);
    } else if (word == "resource") {
        a.kind = ActionKind::Resource;
        if (auto e = f.Check({"uri", "method", "context", "request", "hr", "lasterror"}, 1)) return fail(*e);
        if (!f.Get("uri")) return fail(errors::Error(lineError(line, "resource needs uri=")));
        r.Text("uri", &a.uri);
        r.Text("method", &a.method);
        r.Integer("context", &a.context);
        r.Choice<Action::Request>(
            "request", &a.request,
            {{"object", Action::Request::Object}, {"null", Action::Request::Null}, {"fail", Action::Request::Fail}});
        r.Hresult("hr", &a.requestHr);
        r.Integer("lasterror", &a.requestLastError, &a.requestSetsLastError);
    } else if (word == "navigation-completed") {
        a.kind = ActionKind::NavigationCompleted;
        if (auto e = f.Check({"success", "status", "id"}, 1)) return fail(*e);
        r.Integer("success", &a.success);
        r.Integer("status", &a.webErrorStatus);
        r.Integer("id", &a.navigationId);
    } else if (word == "accelerator") {
        a.kind = ActionKind::Accelerator;
        if (auto e = f.Check({"key", "kind", "lparam", "scancode"}, 1)) return fail(*e);
        if (!f.Get("key")) return fail(errors::Error(lineError(line, "accelerator needs key=")));
        r.Integer("key", &a.virtualKey);
        r.Integer("kind", &a.keyEventKind);
        r.Integer("lparam", &a.lParam);
        r.Integer("scancode", &a.scanCode);
    } else if (word == "close") {
        a.kind = ActionKind::Close;
        // Only a plain close gets this far. ParseScenario takes close at=... itself, since that
        // form changes a creation and is not an event in a step.
        if (auto e = f.Check({}, 1)) return fail(*e);
        // ---- new windows, window close requests and process failures ----
    } else if (word == "new-window") {
        a.kind = ActionKind::NewWindow;
        if (auto e = f.Check({"uri", "user", "left", "top", "width", "height"}, 1)) return fail(*e);
        if (!f.Get("uri")) return fail(errors::Error(lineError(line, "new-window needs uri=")));
        r.Text("uri", &a.uri);
        r.Integer("user", &a.userInitiated);
        bool left = false, top = false, width = false, height = false;
        r.Integer("left", &a.left, &left);
        r.Integer("top", &a.top, &top);
        r.Integer("width", &a.width, &width);
        r.Integer("height", &a.height, &height);
        // One coordinate is enough to count as a position, and one dimension as a size. The one
        // left out keeps the default of its field.
        a.hasPosition = left || top;
        a.hasSize = width || height;
    } else if (word == "window-close-request") {
        a.kind = ActionKind::WindowCloseRequest;
        if (auto e = f.Check({}, 1)) return fail(*e);
    } else if (word == "process-failed") {
        a.kind = ActionKind::ProcessFailed;
        if (auto e = f.Check({"kind", "repeat", "every", "args", "reason", "exit-code", "description", "module"}, 1))
            return fail(*e);
        if (!f.Get("kind")) return fail(errors::Error(lineError(line, "process-failed needs kind=")));
        r.Integer("kind", &a.processFailedKind);
        r.Integer("args", &a.argsLevel);
        r.Integer("reason", &a.reason);
        // Remembers whether exit-code= was written, so an explicit value equal to the default can
        // still be told from none.
        r.Integer("exit-code", &a.exitCode, &a.exitCodeGiven);
        r.Text("description", &a.description);
        r.Text("module", &a.module);
        if (a.argsLevel < 1 || a.argsLevel > 3) return fail(errors::Error(lineError(line, "args: 1 to 3")));
        r.Integer("repeat", &a.repeat);
        r.Integer("every", &a.everyMs);
        if (a.repeat < 1 || a.repeat > 100 || a.everyMs < 0)
            return fail(errors::Error(lineError(line, "process-failed: repeat 1 to 100, every not negative")));
    } else if (word == "page-navigation") {
        a.kind = ActionKind::PageNavigation;
        if (auto e = f.Check({"uri", "success", "status", "download", "delay", "user", "redirects"}, 1))
            return fail(*e);
        if (!f.Get("uri")) return fail(errors::Error(lineError(line, "page-navigation needs uri=")));
        r.Integer("redirects", &a.redirects);
        if (a.redirects < 0 || a.redirects > 20) return fail(errors::Error(lineError(line, "redirects: 0 to 20")));
        r.Text("uri", &a.uri);
        r.Integer("success", &a.success);
        r.Integer("status", &a.webErrorStatus);
        r.Integer("user", &a.userInitiated);
        // Read as a number first and then reduced to yes or no, so any nonzero value means a
        // download.
        std::int32_t download = 0;
        r.Integer("download", &download);
        a.download = download != 0;
        r.Integer("delay", &a.delayMs);
        if (a.delayMs < 0) return fail(errors::Error(lineError(line, "delay: negative")));
    } else if (word == "frame-navigation") {
        a.kind = ActionKind::FrameNavigation;
        if (auto e = f.Check({"uri", "user"}, 1)) return fail(*e);
        if (!f.Get("uri")) return fail(errors::Error(lineError(line, "frame-navigation needs uri=")));
        r.Text("uri", &a.uri);
        r.Integer("user", &a.userInitiated);
    } else if (word == "end-session") {
        a.kind = ActionKind::EndSession;
        if (auto e = f.Check({"cancel", "wait"}, 1)) return fail(*e);
        std::int32_t cancel = 0;
        r.Integer("cancel", &cancel);
        a.cancelEnd = cancel != 0;
        r.Integer("wait", &a.waitMs);
        if (a.waitMs < 0 || a.waitMs > 60000) return fail(errors::Error(lineError(line, "wait: 0 to 60000")));
    } else if (word == "beforeunload") {
        a.kind = ActionKind::BeforeUnload;
        if (auto e = f.Check({"answer", "status"}, 1)) return fail(*e);
        if (!f.Get("answer")) return fail(errors::Error(lineError(line, "beforeunload needs answer=stay|leave")));
        r.Choice<bool>("answer", &a.beforeUnloadStays, {{"stay", true}, {"leave", false}});
        // Has to come before the read below: Integer leaves its target alone when status= is
        // absent, so this value stands unless the line gives another.
        a.webErrorStatus = 14;  // not documented; OPERATION_CANCELED unless the line says otherwise
        r.Integer("status", &a.webErrorStatus);
    } else if (word == "new-browser-version") {
        a.kind = ActionKind::NewBrowserVersion;
        if (auto e = f.Check({"text"}, 1)) return fail(*e);
        if (!f.Get("text")) return fail(errors::Error(lineError(line, "new-browser-version needs text=")));
        r.Text("text", &a.text);
    }
    // ---- the shell's window, driven from inside its process ----
    else if (word == "modal-loop") {
        a.kind = ActionKind::ModalLoop;
        if (auto e = f.Check({"ms"}, 1)) return fail(*e);
        if (!f.Get("ms")) return fail(errors::Error(lineError(line, "modal-loop needs ms=")));
        r.Integer("ms", &a.ms);
    } else if (word == "window-move") {
        a.kind = ActionKind::WindowMove;
        if (auto e = f.Check({"x", "y"}, 1)) return fail(*e);
        if (!f.Get("x") || !f.Get("y")) return fail(errors::Error(lineError(line, "window-move needs x= and y=")));
        r.Integer("x", &a.x);
        r.Integer("y", &a.y);
    } else if (word == "window-size") {
        a.kind = ActionKind::WindowSize;
        if (auto e = f.Check({"width", "height"}, 1)) return fail(*e);
        if (!f.Get("width") || !f.Get("height"))
            return fail(errors::Error(lineError(line, "window-size needs width= and height=")));
        r.Integer("width", &a.windowWidth);
        r.Integer("height", &a.windowHeight);
    } else if (word == "window-show") {
        a.kind = ActionKind::WindowShow;
        if (auto e = f.Check({"state"}, 1)) return fail(*e);
        if (!f.Get("state")) return fail(errors::Error(lineError(line, "window-show needs state=")));
        r.Choice<Action::Show>("state", &a.show,
                               {{"maximize", Action::Show::Maximize},
                                {"minimize", Action::Show::Minimize},
                                {"restore", Action::Show::Restore}});
    } else if (word == "window-activate") {
        a.kind = ActionKind::WindowActivate;
        if (auto e = f.Check({}, 1)) return fail(*e);
    } else if (word == "window-dpi") {
        a.kind = ActionKind::WindowDpi;
        if (auto e = f.Check({"dpi", "left", "top", "right", "bottom"}, 1)) return fail(*e);
        // All five values are required, and the loop names the first missing one in the order
        // listed here.
        for (const char* k : {"dpi", "left", "top", "right", "bottom"})
            if (!f.Get(k)) return fail(errors::Error(lineError(line, std::string("window-dpi needs ") + k + "=")));
        r.Integer("dpi", &a.dpi);
        r.Integer("left", &a.suggestedLeft);
        r.Integer("top", &a.suggestedTop);
        r.Integer("right", &a.suggestedRight);
        r.Integer("bottom", &a.suggestedBottom);
    } else if (word == "window-report") {
        a.kind = ActionKind::WindowReport;
        if (auto e = f.Check({"tag"}, 1)) return fail(*e);
        // The tag is taken as raw token text without going through decodeText, so backslashes
        // inside a quoted tag stay as written.
        if (const Token* t = f.Get("tag")) a.tag = t->value;
    } else if (word == "pointer-down") {
        a.kind = ActionKind::PointerDown;
        if (auto e = f.Check({"at"}, 1)) return fail(*e);
        // Both a missing at= and any value other than caption end in the same message. The value
        // selects nothing, so it is not stored.
        if (!f.Get("at") || f.Get("at")->value != "caption")
            return fail(errors::Error(lineError(line, "pointer-down needs at=caption")));
    } else if (word == "pointer-move") {
        a.kind = ActionKind::PointerMove;
        if (auto e = f.Check({"dx", "dy"}, 1)) return fail(*e);
        r.Integer("dx", &a.dx);
        r.Integer("dy", &a.dy);
    } else if (word == "pointer-up") {
        a.kind = ActionKind::PointerUp;
        if (auto e = f.Check({}, 1)) return fail(*e);
    } else {
        return fail(errors::Error(lineError(line, "unknown directive " + word)));
    }
    // Collects what the Reader recorded in the branch above. Without this check an action with an
    // unreadable value would be accepted with its default in that field.
    if (auto e = r.Error()) return fail(*e);
    return errors::Ok(std::move(a));
}

// ---- navigation results and the browser version ----

// navigation-result [for=navigate|string] [success=0|1] [status=<n>] [count=<n>]
errors::Status parseNavigationResult(const Fields& f, int line, Scenario* s) {
    if (auto e = f.Check({"for", "success", "status", "count", "download", "delay", "redirects"}, 1)) return e;
    // Built in full and checked before it is added to the scenario, because count= may copy it
    // many times.
    NavigationResult result;
    result.line = line;
    bool forString = false;
    std::int64_t count = 1;
    std::int32_t download = 0;
    Reader r(f, line);
    r.Choice<bool>("for", &forString, {{"navigate", false}, {"string", true}});
    r.Integer("success", &result.success);
    r.Integer("status", &result.webErrorStatus);
    r.Integer("count", &count);
    r.Integer("download", &download);
    r.Integer("delay", &result.delayMs);
    r.Integer("redirects", &result.redirects);
    if (auto e = r.Error()) return e;
    if (result.redirects < 0 || result.redirects > 20) return errors::Error(lineError(line, "redirects: 0 to 20"));
    if (result.delayMs < 0) return errors::Error(lineError(line, "delay: negative"));
    // A download ends the navigation as the runtime reports it: not a
    // success, CONNECTION_ABORTED, and the page that was there stays.
    result.download = download != 0;
    // The test is for presence, not value: success=0 beside download=1 is refused although it
    // agrees with what is set below. With download=0 both keys are allowed.
    if (result.download && (f.Get("success") || f.Get("status")))
        return errors::Error(lineError(line, "download= sets success and status itself"));
    if (result.download) {
        result.success = 0;
        result.webErrorStatus = 9;
    }
    if (count < 1 || count > 1000) return errors::Error(lineError(line, "count: 1 to 1000"));
    std::vector<NavigationResult>& list = forString ? s->stringResults : s->navigateResults;
    // Appends count equal copies at the end, so results keep the order of the lines: count=3
    // followed by a line without count= gives four entries, the last from the second line. The
    // range check above keeps the cast from seeing a negative number.
    list.insert(list.end(), static_cast<std::size_t>(count), result);
    s->completesNavigations = true;
    return std::nullopt;
}

// browser-version text="<text>"
errors::Status parseBrowserVersion(const Fields& f, int line, Scenario* s) {
    if (auto e = f.Check({"text"}, 1)) return e;
    if (!f.Get("text")) return errors::Error(lineError(line, "browser-version needs text="));
    Reader r(f, line);
    r.Text("text", &s->browserVersion);
    return r.Error();
}

// process-exit delay=<ms>
errors::Status parseProcessExit(const Fields& f, int line, Scenario* s) {
    if (auto e = f.Check({"delay"}, 1)) return e;
    if (!f.Get("delay")) return errors::Error(lineError(line, "process-exit needs delay="));
    Reader r(f, line);
    r.Integer("delay", &s->exitDelayMs);
    if (auto e = r.Error()) return e;
    // The value is already stored in the scenario at this point. That does no harm, because an
    // error makes ParseScenario drop the whole object.
    if (s->exitDelayMs < 0 || s->exitDelayMs > 60000) return errors::Error(lineError(line, "delay: 0 to 60000"));
    return std::nullopt;
}

}  // namespace

// An explicit object= wins over the code, so a scenario can pair a success with no object or a
// failure with one. Otherwise the top bit of the HRESULT decides: S_FALSE (0x00000001) hands an
// object over, E_ABORT (0x80004004) doesn't.
bool HandsObject(const Creation& c) {
    if (c.object == Creation::Object::Yes) return true;
    if (c.object == Creation::Object::No) return false;
    return (c.completion & 0x80000000u) == 0;  // not a failure code
}

// Returns the first match in file order, so a later fail line for the same method has no effect on
// this lookup. The result is null when there is none; otherwise it points into failures and
// becomes invalid if that vector is changed or destroyed.
const Failure* Scenario::FailureFor(const char* interfaceName, const char* method) const {
    for (const Failure& f : failures)
        if (f.interfaceName == interfaceName && f.method == method) return &f;
    return nullptr;
}

// Returns either a complete Scenario or the first error. Empty text is valid and yields the
// defaults.
errors::Result<Scenario> ParseScenario(const std::string& text, MethodCheck knownMethod) {
    Scenario s;
    auto fail = [](errors::Error e) { return errors::Fail<Scenario>(std::move(e)); };
    int line = 0;
    std::size_t at = 0;
    // The <= lets the loop see the empty piece after a final newline, and one empty line for empty
    // text; both give no tokens and are skipped. Setting at to end + 1 takes it past the size
    // after the last piece, which ends the loop.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string content = text.substr(at, end - at);
        at = end + 1;
        // Counted before anything can skip the line, so blank and comment lines count too and the
        // numbers match the file.
        ++line;
        auto tokens = tokenize(content, line);
        if (!tokens.ok()) return fail(*tokens.err);
        if (tokens.value.empty()) continue;
        if (!tokens.value[0].key.empty())
            return fail(errors::Error(lineError(line, "a line starts with a directive word")));
        // A copy, not a reference: the token list is modified below and then moved into Fields,
        // while word is still needed to choose the parser.
        const std::string word = tokens.value[0].value;
        // Every event action may name the view it is raised on: view=<n>, by
        // creation order. Taken out here, so each action's own keys stay its own.
        std::size_t view = 0;
        for (auto it = tokens.value.begin(); it != tokens.value.end(); ++it) {
            if (it->key != "view") continue;
            Token number = *it;
            auto n = parseInteger(number, line);
            if (!n.ok() || n.value < 0) return fail(errors::Error(lineError(line, "view: not a view number")));
            view = static_cast<std::size_t>(n.value);
            // Erasing invalidates the iterator, so the loop must be left without advancing it, as
            // the break below does. Only the first view= is removed; a second one reaches Fields
            // and is refused by Check as an unknown key.
            tokens.value.erase(it);
            // For close only a nonzero view is refused, because 0 is also what view holds when the
            // key is absent.
            if (word == "environment" || word == "controller" || word == "popup-controller" || word == "fail" ||
                word == "process-exit" || word == "step" || word == "scripts" || word == "end-session" ||
                word == "new-browser-version" || word == "query-handlers" || (word == "close" && view != 0))
                return fail(errors::Error(lineError(line, "view= belongs to events only")));
            break;
        }
        Fields f(std::move(tokens.value), line);

        if (word == "popup-controller") {
            if (auto e = parseCreation(f, line, &s.popupController)) return fail(*e);
            continue;
        }
        if (word == "environment" || word == "controller") {
            Creation& c = word == "environment" ? s.environment : s.controller;
            if (auto e = parseCreation(f, line, &c)) return fail(*e);
        } else if (word == "fail") {
            Failure failure;
            if (auto e = parseFailure(f, line, knownMethod, &failure)) return fail(*e);
            s.failures.push_back(std::move(failure));
        } else if (word == "query-handlers") {
            if (auto e = f.Check({}, 1)) return fail(*e);
            s.queryHandlers = true;
        } else if (word == "close" && f.Get("at") != nullptr) {
            if (auto e = f.Check({"at"}, 1)) return fail(*e);
            const std::string& point = f.Get("at")->value;
            if (point == "environment")
                s.environment.closeWindowFirst = true;
            else if (point == "controller")
                s.controller.closeWindowFirst = true;
            else
                return fail(errors::Error(lineError(line, "close: unknown point " + point)));
        } else if (word == "navigation-result") {
            if (auto e = parseNavigationResult(f, line, &s)) return fail(*e);
        } else if (word == "browser-version") {
            if (auto e = parseBrowserVersion(f, line, &s)) return fail(*e);
        } else if (word == "scripts") {
            if (auto e = f.Check({"delay", "hr"}, 1)) return fail(*e);
            Reader r(f, line);
            r.Integer("delay", &s.scriptDelayMs);
            r.Hresult("hr", &s.scriptHr);
            if (auto e = r.Error()) return fail(*e);
            if (s.scriptDelayMs < 0) return fail(errors::Error(lineError(line, "delay: negative")));
        } else if (word == "process-exit") {
            if (auto e = parseProcessExit(f, line, &s)) return fail(*e);
        } else if (word == "step") {
            Step step;
            step.line = line;
            if (auto e = parseTrigger(f, line, &step)) return fail(*e);
            // Opens a new step; the actions on the following lines attach to it until the next
            // step line.
            s.steps.push_back(std::move(step));
        } else {
            auto action = parseAction(word, f, line);
            if (!action.ok()) return fail(*action.err);
            // Actions may come before any step line. They go into an implicit first step with the
            // Ready trigger, which takes the number of the first such action's line. This also
            // guarantees that back() below has an element.
            if (s.steps.empty()) {
                Step first;
                first.trigger = Trigger::Ready;
                first.line = line;
                s.steps.push_back(std::move(first));
            }
            action.value.view = view;
            s.steps.back().actions.push_back(std::move(action.value));
        }
    }
    // Closing while a creation is pending means its completion has not come yet
    // when the shell's loop takes the quit message: hold it back unless told otherwise.
    for (Creation* c : {&s.environment, &s.controller})
        if (c->closeWindowFirst && !c->delayGiven) c->delayMs = kNever;
    return errors::Ok(std::move(s));
}

}  // namespace runtime_double
