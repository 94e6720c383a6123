/*
 * Turns the text of a call log into records that tests can query, and lists what is wrong with
 * such a log. Log::Parse cuts the bytes at line feeds, ParseRecord makes a record of each line,
 * and Tokens finds the blanks that separate its parts. Field values stay as written, quotes and
 * escapes included, until a caller passes one to DecodeText. One malformed line fails the whole
 * parse. The queries hand out pointers into the log's own records, so the log must outlive them.
 */
#include "tests/e2e/runtime_double_log.h"

#include <cstdint>

namespace e2e::doublelog {

namespace {

using errors::Error;

// Splits at blanks that are outside quotes; a backslash inside quotes takes
// the next character with it, so an escaped quote does not end the text.
errors::Result<std::vector<std::string_view>> Tokens(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ' ') {
            // Two blanks in a row, or one at the start, give an empty token, which ParseRecord
            // then rejects.
            tokens.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    // Also true when a backslash inside quotes is the last character: the skip runs past the end
    // and quoted stays set.
    if (quoted) {
        return errors::Fail<std::vector<std::string_view>>(Error("unterminated quotes"));
    }
    tokens.push_back(line.substr(start));
    return errors::Ok(std::move(tokens));
}

// With a repeated key the first field wins. An absent key gives nullopt, while a field written as
// key= gives an empty string.
std::optional<std::string> Find(const std::vector<Field>& fields, std::string_view key) {
    for (const Field& f : fields) {
        if (f.key == key) {
            return f.value;
        }
    }
    return std::nullopt;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Relies on a 16-bit wchar_t, as on Windows, so a code point from 0x10000 up becomes a surrogate
// pair: 0x1F600 less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
void AppendCodePoint(std::wstring& out, std::uint32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<wchar_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    }
}

// One UTF-8 sequence starting at text[i]; advances i past it.
errors::Status DecodeUtf8(std::string_view text, std::size_t& i, std::wstring& out) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    if (lead < 0x80) {
        length = 1;
        cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return Error("invalid UTF-8 lead byte");
    }
    if (i + length > text.size()) {
        return Error("truncated UTF-8 sequence");
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            return Error("invalid UTF-8 continuation byte");
        }
        // Each continuation byte adds six bits: for C3 AA the lead byte leaves 3, and 3 * 64 +
        // 0x2A gives 0xEA.
        cp = (cp << 6) | (b & 0x3F);
    }
    AppendCodePoint(out, cp);
    i += length;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Record::In(std::string_view key) const { return Find(in, key); }
std::optional<std::string> Record::Out(std::string_view key) const { return Find(out, key); }

errors::Result<Record> ParseRecord(std::string_view line) {
    auto tokens = Tokens(line);
    if (!tokens.ok()) {
        return errors::Fail<Record>(*tokens.err);
    }
    const auto& t = tokens.value;
    if (t.size() < 2 || t[0].empty() || t[1].empty()) {
        return errors::Fail<Record>(Error("a record needs a kind and a name"));
    }
    Record r;
    r.kind = std::string(t[0]);
    r.name = std::string(t[1]);
    bool after = false;
    for (std::size_t i = 2; i < t.size(); ++i) {
        if (t[i] == "->") {
            if (after) {
                return errors::Fail<Record>(Error("two arrows in one record"));
            }
            after = true;
            continue;
        }
        const std::size_t eq = t[i].find('=');
        // Only the first = splits, so a value may contain more of them. An empty value is
        // accepted, an empty key is not.
        if (eq == std::string_view::npos || eq == 0) {
            return errors::Fail<Record>(Error("field without key=value: " + std::string(t[i])));
        }
        // Copies key and value, because the tokens are only views into the caller's line.
        Field f{std::string(t[i].substr(0, eq)), std::string(t[i].substr(eq + 1))};
        (after ? r.out : r.in).push_back(std::move(f));
    }
    return errors::Ok(std::move(r));
}

errors::Result<std::wstring> DecodeText(std::string_view value) {
    using R = errors::Result<std::wstring>;
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
        return errors::Fail<std::wstring>(Error("not a quoted text: " + std::string(value)));
    }
    const std::string_view body = value.substr(1, value.size() - 2);
    std::wstring out;
    // The loop header has no step: DecodeUtf8 or the escape handling moves i by as much as it has
    // consumed.
    for (std::size_t i = 0; i < body.size();) {
        if (body[i] != '\\') {
            if (auto err = DecodeUtf8(body, i, out)) {
                return R{{}, err};
            }
            continue;
        }
        // Reached when the closing quote is itself escaped, as in "abc\": without the outer marks
        // the body ends in the backslash.
        if (i + 1 >= body.size()) {
            return errors::Fail<std::wstring>(Error("lone backslash at the end of a text"));
        }
        const char e = body[i + 1];
        i += 2;
        switch (e) {
        case '"': out += L'"'; continue;
        case '\\': out += L'\\'; continue;
        case 'n': out += L'\n'; continue;
        case 'r': out += L'\r'; continue;
        case 't': out += L'\t'; continue;
        // Leaves the switch with i on the first hex digit; the other known escapes go straight on
        // with the for loop.
        case 'u': break;
        default: return errors::Fail<std::wstring>(Error(std::string("unknown escape \\") + e));
        }
        if (i + 4 > body.size()) {
            return errors::Fail<std::wstring>(Error("short \\u escape"));
        }
        unsigned unit = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int d = HexDigit(body[i + k]);
            if (d < 0) {
                return errors::Fail<std::wstring>(Error("bad hex digit in \\u escape"));
            }
            unit = unit * 16 + static_cast<unsigned>(d);
        }
        out += static_cast<wchar_t>(unit);
        i += 4;
    }
    return errors::Ok(std::move(out));
}

errors::Result<Log> Log::Parse(std::string_view bytes) {
    Log log;
    std::size_t start = 0;
    // Empty input gives an empty log, but an empty line is an error, since ParseRecord finds no
    // kind in it.
    for (std::size_t nl; (nl = bytes.find('\n', start)) != std::string_view::npos; start = nl + 1) {
        auto record = ParseRecord(bytes.substr(start, nl - start));
        if (!record.ok()) {
            // Each earlier line added exactly one record, so the count plus one is this line's
            // number, from 1.
            return errors::Fail<Log>(Error("log line " + std::to_string(log.records_.size() + 1) + ": " +
                                           record.err->Text() + ": " + std::string(bytes.substr(start, nl - start))));
        }
        record.value.index = log.records_.size();
        log.records_.push_back(std::move(record.value));
    }
    return errors::Ok(std::move(log));
}

std::vector<const Record*> Log::All(std::string_view kind, std::string_view name) const {
    std::vector<const Record*> found;
    for (const Record& r : records_) {
        if (r.Is(kind, name)) {
            found.push_back(&r);
        }
    }
    return found;
}

const Record* Log::First(std::string_view kind, std::string_view name, std::size_t from) const {
    for (std::size_t i = from; i < records_.size(); ++i) {
        if (records_[i].Is(kind, name)) {
            return &records_[i];
        }
    }
    return nullptr;
}

const Record* Log::FirstWith(std::string_view kind, std::string_view name, std::string_view key,
                             std::string_view value) const {
    for (const Record& r : records_) {
        // Compares the value as written, so a text must be given with its quotes. A record without
        // the key does not match, even for an empty value.
        if (r.Is(kind, name) && r.In(key) == value) {
            return &r;
        }
    }
    return nullptr;
}

std::vector<const Record*> Log::Between(std::size_t after, std::size_t before) const {
    std::vector<const Record*> found;
    // Positions 2 and 5 give records 3 and 4. A before past the end stops at the last record.
    for (std::size_t i = after + 1; i < before && i < records_.size(); ++i) {
        found.push_back(&records_[i]);
    }
    return found;
}

bool Matches(const Record& r, const std::string& pattern) {
    const std::size_t blank = pattern.find(' ');
    const std::string kind = pattern.substr(0, blank);
    const std::string name = pattern.substr(blank + 1);
    if (r.kind != kind) {
        return false;
    }
    // The dot is part of the prefix, so "ICoreWebView2." fits ICoreWebView2.Navigate but not
    // ICoreWebView2Environment.CreateCoreWebView2Controller.
    return name.back() == '.' ? r.name.rfind(name, 0) == 0 : r.name == name;
}

std::string RecordProblems(const Log& log, const std::vector<std::string>& present,
                           const std::vector<std::string>& absent) {
    std::string problems;
    for (const std::string& wanted : present) {
        bool found = false;
        for (const Record& r : log.Records()) {
            found = found || Matches(r, wanted);
        }
        if (!found) {
            problems += "no " + wanted + "\n";
        }
    }
    for (const Record& r : log.Records()) {
        if (r.kind == "error") {
            problems += "error " + r.name + "\n";
        }
        // A record is listed once for each pattern it fits, so an error record that is also
        // unwanted gets both lines.
        for (const std::string& unwanted : absent) {
            if (Matches(r, unwanted)) {
                problems += "unwanted " + r.kind + " " + r.name + "\n";
            }
        }
    }
    return problems;
}

}  // namespace e2e::doublelog
