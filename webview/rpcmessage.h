// The call message a page posts through the bridge script, its decoder, and
// the reply script that settles the page's pending call. Portable: no Windows
// headers, so the decoder is tested natively under sanitizers and fuzzed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/errors/errors.h"

namespace webview {

// The elements of a call's "params" array, each as its exact JSON text
// (whitespace inside it kept, whitespace around it left out). The list views
// the decoded text instead of copying each element, so that a message of
// millions of one-character parameters costs no more memory than its own
// text: the text must outlive the list. Strings() copies the elements for a
// function that keeps them.
class paramList {
public:
    // Walks the elements in order, finding each one as it goes.
    class iterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        std::string_view operator*() const { return element_; }
        iterator& operator++();
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator& other) const { return left_ == other.left_; }

    private:
        friend class paramList;
        iterator(std::string_view rest, std::size_t left);
        std::string_view rest_;     // the text after the current element
        std::string_view element_;  // the current element
        std::size_t left_ = 0;      // elements from the current one to the end
    };

    paramList() = default;
    // `elements` is the text between the brackets of a valid JSON array of
    // `count` elements; the decoder is the one that knows it is valid.
    paramList(std::string_view elements, std::size_t count) : elements_(elements), count_(count) {}

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    iterator begin() const { return iterator(elements_, count_); }
    iterator end() const { return iterator(); }
    std::vector<std::string> Strings() const;

    // Equal when the elements' texts are, wherever the texts live.
    bool operator==(const paramList& other) const;

private:
    std::string_view elements_;
    std::size_t count_ = 0;
};

// A page call: {"id": <integer>, "method": <string>, "params": [<any>...]}.
// Params views the decoded text (see paramList).
struct rpcMessage {
    std::int64_t ID = 0;
    std::string Method;
    paramList Params;

    bool operator==(const rpcMessage&) const = default;
};

// Deepest nesting of arrays and objects in a call message, the message's own
// object counting as the first level. A hostile page must not be able to make
// the host recurse without bound; the decoder does not recurse at all, and
// this limit keeps its bookkeeping small.
inline constexpr std::size_t kMaxNestingDepth = 10000;

// Decodes a call message into `out`. `out.Params` views `text`, which must
// outlive it.
//
// The text must be exactly one JSON value (RFC 8259, strictly: no comments,
// no trailing commas, no leading zeros, no control characters or invalid
// UTF-8 inside strings, no byte order mark), with optional whitespace around
// it. A top-level null gives the all-zero message.
//
// Keys are compared after their escapes are decoded: a key equal to "id",
// "method" or "params" matches that member, and otherwise a key equal to one
// of them up to ASCII letter case matches it ("ID", "Method"). Non-ASCII
// characters never fold, so the Kelvin sign or a long s does not stand in for
// a 'k' or an 's'. When a member occurs more than once its last occurrence
// wins, a later null included: null is the member's zero value.
//
// "id" must be an integer in the signed 64-bit range written without fraction
// or exponent ("-0" is 0). "method" must be a string; its escapes are decoded,
// and a \u escape naming an unpaired surrogate becomes U+FFFD. "params" must be
// an array; each element is kept as its exact text, whitespace inside it
// included and whitespace around it left out. Other keys are ignored, though
// their values must still be valid JSON.
//
// A member of the wrong type does not stop the reading: the rest of the text
// is still checked, and the first type error is returned unless a syntax
// error comes later, which then wins. On any error `out` is left unchanged.
errors::Status DecodeRpcMessage(std::string_view text, rpcMessage& out);

// A temporary string would leave the parameters viewing freed memory; refuse
// it at compile time.
template <class T>
requires std::is_same_v<std::remove_cvref_t<T>, std::string> &&(!std::is_lvalue_reference_v<T>)errors::Status
    DecodeRpcMessage(T&& text, rpcMessage& out) = delete;

// What went wrong, the first part of every decoder error text. The full text
// is DecodeErrorText(what, offset): "<what> at offset <byte offset>".
inline constexpr std::string_view kErrNoValue = "no JSON value";
inline constexpr std::string_view kErrUnexpectedEnd = "unexpected end of JSON text";
inline constexpr std::string_view kErrUnexpectedChar = "unexpected character";
inline constexpr std::string_view kErrTextAfterValue = "text after the JSON value";
inline constexpr std::string_view kErrControlChar = "control character in string";
inline constexpr std::string_view kErrBadEscape = "invalid escape in string";
inline constexpr std::string_view kErrBadUtf8 = "invalid UTF-8 in string";
inline constexpr std::string_view kErrBadNumber = "invalid number";
inline constexpr std::string_view kErrTooDeep = "nesting deeper than 10000 levels";
inline constexpr std::string_view kErrNotObject = "message is not a JSON object";
inline constexpr std::string_view kErrIdNotInteger = "\"id\" is not an integer";
inline constexpr std::string_view kErrIdOutOfRange = "\"id\" is outside the signed 64-bit range";
inline constexpr std::string_view kErrMethodNotString = "\"method\" is not a string";
inline constexpr std::string_view kErrParamsNotArray = "\"params\" is not an array";

// "<what> at offset <offset>", the offset counted in bytes from the start of
// the text. The texts never quote the page's input, so a hostile page cannot
// put its own bytes into the log.
std::string DecodeErrorText(std::string_view what, std::size_t offset);

// The call number in decimal: a minus sign for negative numbers, no plus
// sign, no leading zeros.
std::string CallNumberText(std::int64_t id);

// The script that settles the page's pending call `idText` with `valueJson`:
//   window._rpc[<id>].resolve(<value>); window._rpc[<id>] = undefined
std::string ReplyScript(std::string_view idText, std::string_view valueJson);

}  // namespace webview
