// The one error type of the shell: a message text, the Windows or COM code where
// there is one, and an optional cause. Operations return it beside their result;
// nothing in the shell throws across Win32 or COM callbacks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace errors {

struct Error {
    std::string message;
    std::optional<std::uint32_t> code;   // HRESULT or Win32 error code, when there is one
    std::shared_ptr<const Error> cause;  // the error this one wraps, when there is one

    Error() = default;
    explicit Error(std::string text) : message(std::move(text)) {}
    Error(std::string text, std::uint32_t c) : message(std::move(text)), code(c) {}

    // A new error whose text is `text` and whose cause is `inner`.
    static Error Wrap(std::string text, Error inner) {
        Error e(std::move(text));
        e.cause = std::make_shared<const Error>(std::move(inner));
        return e;
    }

    const std::string& Text() const { return message; }
    const Error* Cause() const { return cause.get(); }
};

// No error means success. An optional error that may not be dropped: a call
// whose status nothing acts on says so (errors::IgnoreResult, with why).
class [[nodiscard]] Status : public std::optional<Error> {
public:
    using std::optional<Error>::optional;
    Status() = default;
    Status(std::optional<Error> e) : std::optional<Error>(std::move(e)) {}  // NOLINT: converts, as optional does
};

// A value beside an optional error; `value` is meaningful only when `err` is
// empty. Not to be dropped either, as Status.
template <class T>
struct [[nodiscard]] Result {
    T value{};
    std::optional<Error> err;

    bool ok() const { return !err.has_value(); }
};

template <class T>
Result<T> Ok(T v) {
    return Result<T>{std::move(v), std::nullopt};
}

template <class T>
Result<T> Fail(Error e) {
    return Result<T>{T{}, std::move(e)};
}

}  // namespace errors
