// How the shell calls WebView2 interface methods, and how a wrapped call
// decides that it failed.
//
// A WebView2 object's first word points at its method table; entry N of that
// table is method N. The shell keeps each entry as a ComProc, a pointer-sized
// address, and calls it with the object first and every argument widened to
// one pointer-sized word, which is what the x64 calling convention does with
// integers, enumerations, BOOLs and pointers anyway.
#pragma once

#include <cstdint>
#include <type_traits>

#include "internal/errors/errors.h"
#include "internal/w32/w32.h"

namespace edge {

// What a method call gave back. Every result is looked at or dropped by name
// (errors::IgnoreResult, with the reason): a call whose failure matters is
// never silently passed over.
struct [[nodiscard]] CallResult {
    // The method's return register as it came back. Only the low 32 bits are
    // the HRESULT: a method declared to return HRESULT leaves the upper half
    // undefined.
    std::uintptr_t raw = 0;
    // The thread's last-error code, read straight after the call.
    std::uint32_t lastError = 0;

    HRESULT Hresult() const { return static_cast<HRESULT>(static_cast<std::uint32_t>(raw)); }
    bool Failed() const { return Hresult() < 0; }
};

namespace detail {

template <class>
using Word = std::uintptr_t;

template <class T>
inline constexpr bool kIsWordArgument =
    std::is_pointer_v<T> || std::is_null_pointer_v<T> || std::is_integral_v<T> || std::is_enum_v<T>;

// One argument as the word the callee finds in its register or stack slot:
// addresses as they are, booleans as 1 or 0, integers and enumerations
// zero-extended.
template <class T>
std::uintptr_t ToWord(T value) {
    static_assert(kIsWordArgument<T>,
                  "COM arguments are pointers, integers or enumerations; pass a record by its address");
    if constexpr (std::is_null_pointer_v<T>) {
        return 0;
    } else if constexpr (std::is_pointer_v<T>) {
        static_assert(!std::is_function_v<std::remove_pointer_t<T>>, "pass a method as a ComProc, not a function");
        return reinterpret_cast<std::uintptr_t>(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? 1 : 0;
    } else if constexpr (std::is_enum_v<T>) {
        static_assert(sizeof(T) <= sizeof(std::uintptr_t));
        return static_cast<std::uintptr_t>(static_cast<std::make_unsigned_t<std::underlying_type_t<T>>>(value));
    } else {
        static_assert(sizeof(T) <= sizeof(std::uintptr_t));
        return static_cast<std::uintptr_t>(static_cast<std::make_unsigned_t<T>>(value));
    }
}

template <class T>
inline constexpr bool kIsWordSized = (kIsWordArgument<T> && sizeof(T) <= sizeof(std::uintptr_t));

}  // namespace detail

// The address of a native method: an entry of an interface's method table, or
// one made by NewComProc. A zero ComProc is an empty table slot.
struct ComProc {
    std::uintptr_t addr = 0;

    // Calls the method with `args` (the object first). The thread's last-error
    // code is cleared just before the call and read just after it, so a code
    // left over from earlier work never reaches the caller.
    template <class... Args>
    CallResult Call(Args... args) const {
        using Method = std::uintptr_t (*)(detail::Word<Args>...);
        const auto method = reinterpret_cast<Method>(addr);
        ::SetLastError(0);
        const std::uintptr_t raw = method(detail::ToWord(args)...);
        const DWORD lastError = ::GetLastError();
        return CallResult{raw, static_cast<std::uint32_t>(lastError)};
    }
};

static_assert(sizeof(ComProc) == sizeof(void*), "a method table is an array of addresses");
static_assert(std::is_standard_layout_v<ComProc> && std::is_trivially_copyable_v<ComProc>);

// A method table entry for `fn`, which must take and return only values that
// fit one register (pointers, integers, enumerations), as every COM method the
// shell implements or fakes does.
template <class R, class... Params>
ComProc NewComProc(R (*fn)(Params...)) {
    static_assert(detail::kIsWordSized<R>, "a COM method returns one pointer-sized value");
    static_assert((detail::kIsWordSized<Params> && ...), "a COM method takes pointer-sized values");
    return ComProc{reinterpret_cast<std::uintptr_t>(fn)};
}

// ---- the error rule of the wrapped calls ----
//
// COM methods report through their HRESULT, so that alone decides: a failure
// code is an error, any other code is success. The last-error code that Call
// reads is not consulted, because an inner Windows call may leave one behind
// on a successful method, and a failing method need not set one at all.

// An error carrying `hresult` and the system's message for it.
errors::Error ComError(std::uint32_t hresult);

// The error of a wrapper that was handed no object to call (E_POINTER).
errors::Error NullPointerError();

// No error when the call succeeded, otherwise ComError of its HRESULT.
errors::Status CheckCall(const CallResult& result);

// The object a successful call stored in its out cell. A failed call, or a
// successful one that stored no object, is an error (E_POINTER for the
// latter), so a caller never holds a null interface pointer it believes good.
template <class T>
errors::Result<T*> CheckObject(const CallResult& result, T* object) {
    if (auto err = CheckCall(result)) {
        return errors::Fail<T*>(std::move(*err));
    }
    if (object == nullptr) {
        return errors::Fail<T*>(NullPointerError());
    }
    return errors::Ok(object);
}

}  // namespace edge
