// The COM face shared by every object of the double, its method tables, and the
// recorder that logs each call the shell makes on it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "interfaces.h"
#include "scenario.h"

namespace runtime_double {

struct Session;

// Every object of the double: the first word is the method table, as COM requires.
// Objects are never freed, even when the shell releases them to zero, so a shell
// that over-releases shows up in the log (refs=-1) instead of crashing the test.
struct ComObject {
    void* const* vtbl;
    Iface iface;
    Session* session;
    LONG refs;
    void* owner;  // the C++ object behind this face
};

void InitComObject(ComObject* com, Iface iface, Session* session, void* owner);

template <class T>
T* OwnerOf(ComObject* self) {
    return static_cast<T*>(self->owner);
}

// A method table whose slots all log themselves as unimplemented (E_NOTIMPL)
// until bound. QueryInterface, AddRef and Release are bound from the start.
class MethodTable {
public:
    explicit MethodTable(Iface iface);

    // Binds by method name, so the slot comes from the table of names alone.
    template <class F>
    MethodTable& Bind(const char* method, F* fn) {
        return bindEntry(method, reinterpret_cast<void*>(fn));
    }

    void* const* Entries() const { return entries_; }

private:
    MethodTable& bindEntry(const char* method, void* fn);
    Iface iface_;
    void* entries_[kTableSize];
};

// Records one incoming call as a "call" line, applies the scenario's failure for
// the method, writes out cells, and keeps the thread's last-error code as the
// shell left it unless the scenario sets one. The code is put in place when the
// recorder goes out of scope, so that work a method does after its line is
// written (focus, handler references) cannot disturb it.
class MethodCall {
public:
    MethodCall(ComObject* self, const char* method);
    ~MethodCall();
    MethodCall(const MethodCall&) = delete;
    MethodCall& operator=(const MethodCall&) = delete;

    MethodCall& Arg(const char* key, const std::string& value);

    // Logs the out cell's address; false when it is null or not writable (the
    // method then returns E_POINTER through Finish).
    bool OutCell(const char* key, void* cell, std::size_t size);

    // Queues a value for an out cell; `undo` gives back what producing the value
    // took (a reference, a task-allocator block) when the value is not stored.
    void Out(const char* key, void* cell, const void* value, std::size_t size, std::string shown,
             std::function<void()> undo = {});
    template <class T>
    void OutValue(const char* key, T* cell, T value, std::string shown, std::function<void()> undo = {}) {
        Out(key, cell, &value, sizeof(T), std::move(shown), std::move(undo));
    }

    // An extra field written after the out cells (for example the text behind a pointer).
    void OutNote(const char* key, std::string value);

    // Makes Finish leave this last-error code (and log it), as a failing runtime call may.
    void LastError(DWORD code);

    const Session& session() const { return *self_->session; }
    // True when the scenario makes this method fail.
    bool Failing() const { return failure_ != nullptr; }

    HRESULT Finish(HRESULT hr, const char* note = nullptr);

private:
    struct PendingOut {
        std::string key;
        void* cell;
        unsigned char bytes[32];
        std::size_t size;
        std::string shown;
        std::function<void()> undo;
    };
    ComObject* self_;
    DWORD savedLastError_;
    std::string line_;
    std::vector<PendingOut> outs_;
    std::vector<std::pair<std::string, std::string>> outNotes_;
    const Failure* failure_;
    const char* deadNote_ = nullptr;  // set when the object no longer works (see DeadReason)
    bool setsLastError_ = false;
    DWORD lastError_ = 0;
    DWORD finalLastError_;
};

// The IUnknown methods every object shares.
HRESULT STDMETHODCALLTYPE QueryInterfaceMethod(ComObject* self, const IID* riid, void** ppv);
ULONG STDMETHODCALLTYPE AddRefMethod(ComObject* self);
ULONG STDMETHODCALLTYPE ReleaseMethod(ComObject* self);

// A reference handed to the shell through an out cell; the undo takes it back.
void TakeReference(ComObject* object);
std::function<void()> GiveBackReference(ComObject* object);

// A copy of `text` from the COM task allocator, as the runtime hands texts out.
wchar_t* TaskText(const std::wstring& text);

// Common endings of getters: check the out cell, queue the value, finish.
HRESULT FinishText(MethodCall& call, const char* key, wchar_t** cell, const std::wstring& text);
HRESULT FinishObject(MethodCall& call, const char* key, void** cell, ComObject* object);
HRESULT FinishSigned(MethodCall& call, const char* key, INT32* cell, INT32 value);
HRESULT FinishUnsigned(MethodCall& call, const char* key, UINT32* cell, UINT32 value);

}  // namespace runtime_double
