// Owning types for what the shell gets from Windows and COM: an interface
// reference, a task-memory text, a kernel handle and a registry key. Each
// gives its resource back in its destructor, so no line has to remember to.
// The interfaces are the shell's own method-table records (a `vtbl` first
// word with QueryInterface, AddRef and Release as ComProc entries), which is
// why these are written here rather than taken from a library.
#pragma once

#include "internal/errors/ignore.h"
#include "internal/w32/w32.h"

#include <utility>

namespace w32 {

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

// One counted reference to a COM object, released when the ComRef goes.
// Move-only: a second owner needs a second AddRef (AddRefFrom).
template <class T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() { Reset(); }
    ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other) {
            Reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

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

    // For a method's out parameter: gives back what is held, then lends the
    // cell that the method fills with a reference this ComRef then owns.
    T** Put() {
        Reset();
        return &p_;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // Gives the reference back now.
    void Reset() {
        if (T* p = std::exchange(p_, nullptr)) {
            errors::IgnoreResult(p->vtbl->Release.Call(p), "a count going down has nothing to report");
        }
    }
    // Hands the reference to the caller, who now owns its Release.
    T* Detach() { return std::exchange(p_, nullptr); }

    // Keeps the reference until the process ends: it is never released.
    KeptForTheRun<T> KeepForRun() && { return KeptForTheRun<T>(std::exchange(p_, nullptr)); }

private:
    explicit ComRef(T* p) : p_(p) {}

    T* p_ = nullptr;
};

// A text the callee allocated with CoTaskMemAlloc (a WebView2 LPWSTR* out
// value), freed with CoTaskMemFree.
class CoTaskMemText {
public:
    CoTaskMemText() = default;
    ~CoTaskMemText() { Reset(); }
    CoTaskMemText(CoTaskMemText&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    CoTaskMemText& operator=(CoTaskMemText&& other) noexcept {
        if (this != &other) {
            Reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    CoTaskMemText(const CoTaskMemText&) = delete;
    CoTaskMemText& operator=(const CoTaskMemText&) = delete;

    // For the out parameter. A failing call may still have stored a text, so
    // whatever lands in the cell is freed, whatever the call returned.
    wchar_t** Put() {
        Reset();
        return &p_;
    }
    const wchar_t* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    void Reset() {
        if (wchar_t* p = std::exchange(p_, nullptr)) {
            w32::CoTaskMemFree(p);
        }
    }

private:
    wchar_t* p_ = nullptr;
};

// A kernel handle, closed with CloseHandle. Null and INVALID_HANDLE_VALUE
// (what CreateFile gives on failure) both mean none.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE h) : h_(h) {}
    ~OwnedHandle() { Reset(); }
    OwnedHandle(OwnedHandle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            h_ = std::exchange(other.h_, nullptr);
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    explicit operator bool() const { return valid(); }
    HANDLE get() const { return h_; }

    void Reset(HANDLE h = nullptr) {
        const HANDLE old = std::exchange(h_, h);
        if (old != nullptr && old != INVALID_HANDLE_VALUE) {
            errors::IgnoreResult(::CloseHandle(old), "a handle that will not close is one the process keeps");
        }
    }
    HANDLE Detach() { return std::exchange(h_, nullptr); }

private:
    HANDLE h_ = nullptr;
};

// An open registry key, closed with RegCloseKey.
class RegKey {
public:
    RegKey() = default;
    ~RegKey() { Reset(); }
    RegKey(RegKey&& other) noexcept : k_(std::exchange(other.k_, nullptr)) {}
    RegKey& operator=(RegKey&& other) noexcept {
        if (this != &other) {
            Reset();
            k_ = std::exchange(other.k_, nullptr);
        }
        return *this;
    }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // For RegCreateKeyExW's or RegOpenKeyExW's out parameter.
    HKEY* Put() {
        Reset();
        return &k_;
    }
    HKEY get() const { return k_; }
    explicit operator bool() const { return k_ != nullptr; }

    void Reset() {
        if (HKEY k = std::exchange(k_, nullptr)) {
            errors::IgnoreResult(::RegCloseKey(k), "a key that will not close is one the process keeps");
        }
    }

private:
    HKEY k_ = nullptr;
};

}  // namespace w32
