// Reading the WebView2 runtime double's call log (tests/fakes/runtime/README.md
// gives the grammar): one record per line,
//
//     <kind> <name> [<key>=<value>]... [-> [<key>=<value>]...]
//
// with values that hold a blank only inside quotes. The end-to-end tests look
// at what the shell did to the runtime through these records.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errors/errors.h"

namespace e2e::doublelog {

struct Field {
    std::string key;    // "hr", "*settings", "bounds" ...
    std::string value;  // as written: "\"...\"", "0x1a2b", "{0,0,1366,860}" ...
};

struct Record {
    std::size_t index = 0;   // position in the log, from 0
    std::string kind;        // call, invoke, return, note, error
    std::string name;        // "ICoreWebView2.Navigate", "step-end" ...
    std::vector<Field> in;   // before "->"
    std::vector<Field> out;  // after "->"

    bool Is(std::string_view k, std::string_view n) const { return kind == k && name == n; }
    // The value of a field before, respectively after, "->".
    std::optional<std::string> In(std::string_view key) const;
    std::optional<std::string> Out(std::string_view key) const;
};

// One line, without its line feed.
errors::Result<Record> ParseRecord(std::string_view line);

// A quoted text value decoded to UTF-16, lone surrogates kept as they were
// written (\udXXX). "null" and anything unquoted is an error.
errors::Result<std::wstring> DecodeText(std::string_view value);

// The complete lines of a log, in order. A last line without its line feed is
// still being written and is left out.
class Log {
public:
    static errors::Result<Log> Parse(std::string_view bytes);

    const std::vector<Record>& Records() const { return records_; }
    std::size_t Size() const { return records_.size(); }
    const Record& operator[](std::size_t i) const { return records_[i]; }

    // Every record of that kind and name, in log order.
    std::vector<const Record*> All(std::string_view kind, std::string_view name) const;
    // Shorthand for All("call", name).
    std::vector<const Record*> Calls(std::string_view name) const { return All("call", name); }
    // The first record of that kind and name at or after `from`.
    const Record* First(std::string_view kind, std::string_view name, std::size_t from = 0) const;
    // The first record of that kind and name whose field `key` (before "->")
    // has `value`.
    const Record* FirstWith(std::string_view kind, std::string_view name, std::string_view key,
                            std::string_view value) const;
    // Every record strictly between two positions.
    std::vector<const Record*> Between(std::size_t after, std::size_t before) const;

private:
    std::vector<Record> records_;
};

// Whether a record fits "<kind> <name>"; a name ending in '.' stands for every
// method of that interface ("call ICoreWebView2.").
bool Matches(const Record& r, const std::string& pattern);

// What is wrong with a log that must have a record fitting each of `present`,
// none fitting any of `absent`, and no error record: one line per fault,
// empty when there is none.
std::string RecordProblems(const Log& log, const std::vector<std::string>& present,
                           const std::vector<std::string>& absent);

}  // namespace e2e::doublelog
