// What every handler kind has in common: the COM objects that the WebView2
// control calls back, and the host interface behind them.
//
// A handler object is two words: the address of its kind's method table (the
// object's first word, as COM requires, so the object's own address is the
// interface pointer handed to the control) and the host that carries out its
// operations. Every entry point forwards to the host at once and unchanged;
// the host, not the object, decides what QueryInterface, AddRef and Release
// mean. The objects are not counted or freed on their own: they are parts of
// their host and live as long as it does. The main browser host (Chromium)
// counts nothing and lives until the process ends; a pop-up's host
// (PopupHost) and the views' feature components (Component) count as COM
// counts, the one that made them holding the first reference and the runtime
// one per handler it keeps, and the last Release frees them with their
// handler objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "pkg/edge/comproc.h"

namespace edge {

inline constexpr GUID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr bool SameIid(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
        return false;
    }
    for (std::size_t i = 0; i < sizeof a.Data4; ++i) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return true;
}

// The method table of every handler kind: the three IUnknown methods in COM's
// order, then the one method of a WebView2 handler interface.
struct HandlerVtbl {
    ComProc QueryInterface;  // slot 0
    ComProc AddRef;          // slot 1
    ComProc Release;         // slot 2
    ComProc Invoke;          // slot 3
};
static_assert(offsetof(HandlerVtbl, QueryInterface) / sizeof(ComProc) == 0);
static_assert(offsetof(HandlerVtbl, AddRef) / sizeof(ComProc) == 1);
static_assert(offsetof(HandlerVtbl, Release) / sizeof(ComProc) == 2);
static_assert(offsetof(HandlerVtbl, Invoke) / sizeof(ComProc) == 3);
static_assert(sizeof(HandlerVtbl) == 4 * sizeof(ComProc));

// The handler object a QueryInterface call arrived on. One host may serve
// several kinds with a single QueryInterface, so each call says which object
// is asked and which interface that object implements.
struct HandlerIdentity {
    void* object;      // the handler object: its first word is its HandlerVtbl
    const GUID* kind;  // the IID of the WebView2 handler interface it implements
};

// The IUnknown half of every kind's host interface.
class HandlerHost {
public:
    // COM's QueryInterface for `self`; `riid` and `ppvObject` are the
    // control's arguments, unchanged.
    virtual std::uintptr_t QueryInterface(const HandlerIdentity& self, const GUID* riid, void** ppvObject) = 0;
    virtual std::uintptr_t AddRef() = 0;
    virtual std::uintptr_t Release() = 0;

protected:
    ~HandlerHost() = default;
};

// COM's QueryInterface for a handler object, for a host's QueryInterface to
// return as it is: IUnknown and the object's own kind are answered with the
// object itself, after one AddRef through the object's own table (COM's rule
// for a pointer handed out); any other interface with a null out-pointer and
// E_NOINTERFACE. A null out-pointer address or a null IID address is
// E_POINTER (the out-pointer, when there is one, is set to null).
std::uintptr_t QueryHandlerInterface(const HandlerIdentity& self, const GUID* riid, void** ppvObject);

// Logged when an entry point caught an exception: the entry point, what
// was thrown, and the code it answered with.
inline constexpr char kHandlerExceptionFormat[] = "A WebView2 handler's %s failed: %s; answered %08x";

namespace detail {

// For a catch block of an entry point: logs kHandlerExceptionFormat once and
// gives the code to answer with, E_OUTOFMEMORY for std::bad_alloc and E_FAIL
// for anything else. Throws nothing, even when the log line cannot be written.
std::uintptr_t CaughtFailure(const char* entryPoint) noexcept;

template <class T>
T FromWord(std::uintptr_t word) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(word);
    } else {
        static_assert(std::is_same_v<T, std::uintptr_t>, "event arguments are pointers or pointer-sized codes");
        return word;
    }
}

template <class>
struct EventSignature;

template <class Host, class First, class Second>
struct EventSignature<std::uintptr_t (Host::*)(First, Second)> {
    using HostType = Host;
    using FirstType = First;
    using SecondType = Second;
};

// The four entry points of one kind. `Object` is the kind's object record,
// `Iid` its interface, `Event` the host operation that its Invoke calls.
template <class Object, const GUID& Iid, auto Event>
struct HandlerEntries {
    using Signature = EventSignature<decltype(Event)>;

    static Object* Self(std::uintptr_t self) { return reinterpret_cast<Object*>(self); }

    // The runtime calls these from code that knows nothing of C++
    // exceptions: one that got out would unwind through its frames. Each is
    // caught here and answered with a failure code (CaughtFailure).
    static std::uintptr_t QueryInterface(std::uintptr_t self, std::uintptr_t riid, std::uintptr_t ppvObject) noexcept {
        try {
            return Self(self)->impl->QueryInterface(HandlerIdentity{Self(self), &Iid},
                                                    reinterpret_cast<const GUID*>(riid),
                                                    reinterpret_cast<void**>(ppvObject));
        } catch (...) {
            if (ppvObject != 0) {
                *reinterpret_cast<void**>(ppvObject) = nullptr;  // COM's rule for a failed query
            }
            return CaughtFailure("QueryInterface");
        }
    }
    static std::uintptr_t AddRef(std::uintptr_t self) noexcept {
        try {
            return Self(self)->impl->AddRef();
        } catch (...) {
            return CaughtFailure("AddRef");  // a count only for diagnostics: the code tells more
        }
    }
    static std::uintptr_t Release(std::uintptr_t self) noexcept {
        try {
            return Self(self)->impl->Release();
        } catch (...) {
            return CaughtFailure("Release");
        }
    }
    static std::uintptr_t Invoke(std::uintptr_t self, std::uintptr_t first, std::uintptr_t second) noexcept {
        try {
            return (Self(self)->impl->*Event)(FromWord<typename Signature::FirstType>(first),
                                              FromWord<typename Signature::SecondType>(second));
        } catch (...) {
            return CaughtFailure("Invoke");
        }
    }
};

}  // namespace detail

// The method table of one kind, for the handler object record `Object`.
template <class Object, const GUID& Iid, auto Event>
HandlerVtbl MakeHandlerVtbl() {
    using Entries = detail::HandlerEntries<Object, Iid, Event>;
    static_assert(std::is_standard_layout_v<Object> && offsetof(Object, vtbl) == 0,
                  "a handler object's first word is its method table");
    static_assert(std::is_base_of_v<HandlerHost, typename Entries::Signature::HostType>);
    return HandlerVtbl{NewComProc(&Entries::QueryInterface), NewComProc(&Entries::AddRef),
                       NewComProc(&Entries::Release), NewComProc(&Entries::Invoke)};
}

// The handler object of one kind: `Impl` is the kind's host interface, `Iid`
// the WebView2 interface the object implements, `Event` the host operation
// its Invoke calls. Each kind is one alias of this template, declared beside
// its host interface.
template <class Impl, const GUID& Iid, auto Event>
struct Handler {
    const HandlerVtbl* const vtbl;
    Impl* const impl;

    explicit Handler(Impl* host) : vtbl(&Table()), impl(host) {}
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

private:
    // Filled on first use, so that no handler object made during another
    // source's static initialisation can see an empty table; never changed.
    static const HandlerVtbl& Table() {
        static const HandlerVtbl table = MakeHandlerVtbl<Handler, Iid, Event>();
        return table;
    }
};

}  // namespace edge
