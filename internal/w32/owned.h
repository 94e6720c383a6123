// Owning types for what the shell gets from Windows and COM: an interface
// reference, a task-memory text, a kernel handle and a registry key. They are
// one move-only holder, Owned, told by a traits type how its resource is given
// back and which values mean none; each gives its resource back in its
// destructor, so no line has to remember to. The interfaces are the shell's
// own method-table records (a `vtbl` first word with QueryInterface, AddRef
// and Release as ComProc entries), which is why these are written here rather
// than taken from a library.
#pragma once

#include "internal/errors/ignore.h"
#include "internal/w32/w32.h"

#include <utility>

namespace w32 {

// One resource of the kind `Traits` describes, given back (Traits::Release)
// when the holder goes. Traits gives the stored type (`Type`), the value that
// means none (`None()`), whether a value is one (`Valid`) and how to give it
// back (`Release`, only ever called with a valid value). Move-only: a second
// owner needs a second resource.
template <class Traits>
class Owned {
public:
    using Type = typename Traits::Type;

    Owned() = default;
    // Takes over `value`, which the caller owned.
    explicit Owned(Type value) : v_(value) {}
    ~Owned() { Reset(); }
    Owned(Owned&& other) noexcept : v_(std::exchange(other.v_, Traits::None())) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.v_, Traits::None()));
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    // For a call's out parameter: gives back what is held, then lends the cell
    // the call fills with a value this holder then owns. A failing call may
    // still have stored one, so whatever lands in the cell is given back,
    // whatever the call returned.
    Type* Put() {
        Reset();
        return &v_;
    }

    Type get() const { return v_; }
    bool valid() const { return Traits::Valid(v_); }
    explicit operator bool() const { return valid(); }

    // Gives back what is held now, and holds `value` instead.
    void Reset(Type value = Traits::None()) {
        const Type old = std::exchange(v_, value);
        if (Traits::Valid(old)) {
            Traits::Release(old);
        }
    }
    // Hands the value to the caller, who now owns giving it back.
    Type Detach() { return std::exchange(v_, Traits::None()); }

private:
    Type v_ = Traits::None();
};

// ---- the resources ----

// A text the callee allocated with CoTaskMemAlloc (a WebView2 LPWSTR* out
// value), freed with CoTaskMemFree.
struct CoTaskMemTextTraits {
    using Type = wchar_t*;
    static constexpr Type None() { return nullptr; }
    static bool Valid(Type p) { return p != nullptr; }
    static void Release(Type p) { w32::CoTaskMemFree(p); }
};

// A kernel handle, closed with CloseHandle. Null and INVALID_HANDLE_VALUE
// (what CreateFile gives on failure) both mean none.
struct HandleTraits {
    using Type = HANDLE;
    static Type None() { return nullptr; }
    static bool Valid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Release(Type h) {
        errors::IgnoreResult(::CloseHandle(h), "a handle that will not close is one the process keeps");
    }
};

// An open registry key (RegCreateKeyExW's or RegOpenKeyExW's out value),
// closed with RegCloseKey.
struct RegKeyTraits {
    using Type = HKEY;
    static Type None() { return nullptr; }
    static bool Valid(Type k) { return k != nullptr; }
    static void Release(Type k) {
        errors::IgnoreResult(::RegCloseKey(k), "a key that will not close is one the process keeps");
    }
};

// One counted reference to a COM object of the shell's own records, given
// back with its Release.
template <class T>
struct ComTraits {
    using Type = T*;
    static constexpr Type None() { return nullptr; }
    static bool Valid(Type p) { return p != nullptr; }
    static void Release(Type p) {
        errors::IgnoreResult(p->vtbl->Release.Call(p), "a count going down has nothing to report");
    }
};

using CoTaskMemText = Owned<CoTaskMemTextTraits>;
using OwnedHandle = Owned<HandleTraits>;
using RegKey = Owned<RegKeyTraits>;

// ---- COM references ----

// A reference the shell deliberately never gives back: the main window's
// environment, controller and view live as long as the process, and the
// runtime is never told otherwise. Copyable, and usable as the plain pointer,
// since nothing is counted: it owns nothing that could be given back twice.
template <class T>
class KeptForTheRun {
public:
    KeptForTheRun() = default;

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    operator T*() const { return p_; }

private:
    template <class>
    friend class ComRef;
    explicit KeptForTheRun(T* p) : p_(p) {}

    T* p_ = nullptr;
};

// The COM reference: the holder with what a reference adds to it (a second
// reference to a borrowed pointer, the member access, keeping it for the run).
template <class T>
class ComRef : public Owned<ComTraits<T>> {
    using Base = Owned<ComTraits<T>>;

public:
    ComRef() = default;

    // A reference of its own to an object someone else holds (an argument of a
    // callback, say): one AddRef now, one Release later. Null stays null.
    static ComRef AddRefFrom(T* p) {
        if (p != nullptr) {
            errors::IgnoreResult(p->vtbl->AddRef.Call(p), "the count is only for diagnostics");
        }
        return ComRef(p);
    }
    // Takes over a reference the caller already holds (a method's out value).
    static ComRef Attach(T* p) { return ComRef(p); }

    T* operator->() const { return this->get(); }

    // Keeps the reference until the process ends: it is never released.
    KeptForTheRun<T> KeepForRun() && { return KeptForTheRun<T>(this->Detach()); }

private:
    explicit ComRef(T* p) : Base(p) {}
};

}  // namespace w32
