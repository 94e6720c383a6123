/*
 * Supplies the method tables, the call recorder and the IUnknown methods that the objects of the
 * double share. A table starts with a logging stub in every slot, and Bind then replaces those the
 * double implements. A bound method usually opens a MethodCall, which settles at once whether the
 * call must fail, then adds arguments, queues out values and ends in Finish. Finish picks the
 * final HRESULT, stores or takes back the queued values and writes the log line; the destructor
 * puts the thread's last-error code in place. AddRef and Release log by themselves, outside that
 * path.
 */
#include "com_object.h"

#include <objbase.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "log.h"
#include "objects.h"
#include "probe.h"
#include "session.h"

namespace runtime_double {
namespace {

// Empty on the session's own thread, so a thread field in a log line marks a call from elsewhere.
// An object without a session always shows the thread.
std::string threadField(const ComObject* self) {
    DWORD now = GetCurrentThreadId();
    if (self->session != nullptr && self->session->thread == now) return {};
    return UnsignedDecimal(now);
}

// Goes through MethodCall like a bound method, so a scenario failure or a closed controller still
// replaces E_NOTIMPL. A slot past the interface's named methods is logged as "slot" plus its
// number.
HRESULT reportUnimplemented(ComObject* self, Iface iface, int slot) {
    const InterfaceInfo& info = Info(iface);
    std::string name = slot < info.slotCount ? info.slots[slot] : "slot" + std::to_string(slot);
    MethodCall call(self, name.c_str());
    return call.Finish(E_NOTIMPL, "unimplemented");
}

// A call through the table does not say which slot it used, so each interface and slot pair needs
// a function of its own with both numbers compiled in.
template <int I, int S>
HRESULT STDMETHODCALLTYPE unimplementedSlot(ComObject* self) {
    // Declared with the object alone: under the x64 convention the caller cleans
    // up, so any argument list may call this entry.
    return reportUnimplemented(self, static_cast<Iface>(I), S);
}

template <int I, std::size_t... S>
void fillSlots(void** entries, std::index_sequence<S...>) {
    ((entries[S] = reinterpret_cast<void*>(&unimplementedSlot<I, static_cast<int>(S)>)), ...);
}

template <int I>
void fillInterface(void** entries) {
    // Fills all kTableSize entries, not just the named ones, so a call past the interface's last
    // method is logged instead of jumping through an unset pointer.
    fillSlots<I>(entries, std::make_index_sequence<kTableSize>{});
}

template <std::size_t... I>
std::array<void (*)(void**), sizeof...(I)> makeFillers(std::index_sequence<I...>) {
    return {&fillInterface<static_cast<int>(I)>...};
}

// Turns a runtime Iface into the matching template instance. The index is the enum value, so the
// enumerators must run from 0 to Count without gaps.
const auto kFillers = makeFillers(std::make_index_sequence<static_cast<std::size_t>(Iface::Count)>{});

// Slot number of `method`, or the N of a "slotN" name past the end of the table.
int slotNumber(Iface iface, const char* method) {
    int slot = SlotOf(iface, method);
    // Reverses the name made by reportUnimplemented: "slot30" skips four characters and gives 30.
    if (slot < 0 && std::strncmp(method, "slot", 4) == 0) slot = std::atoi(method + 4);
    return slot;
}

}  // namespace

void InitComObject(ComObject* com, Iface iface, Session* session, void* owner) {
    // The creator must set the table afterwards, as NewController does; until then no method can
    // be called through the object.
    com->vtbl = nullptr;
    com->iface = iface;
    com->session = session;
    com->refs = 1;
    com->owner = owner;
}

MethodTable::MethodTable(Iface iface) : iface_(iface) {
    // Must come before the bindings, because it overwrites every entry.
    kFillers[static_cast<std::size_t>(iface)](entries_);
    Bind("QueryInterface", &QueryInterfaceMethod);
    Bind("AddRef", &AddRefMethod);
    Bind("Release", &ReleaseMethod);
}

// Returns the table so that bindings can be chained. Binding the same name again replaces the
// earlier function.
MethodTable& MethodTable::bindEntry(const char* method, void* fn) {
    int slot = SlotOf(iface_, method);
    if (slot < 0) {
        // A misspelt binding is a defect of the double itself: stop at once.
        Error("double", std::string("no method ") + method + " in " + Info(iface_).name);
        std::abort();
    }
    entries_[slot] = fn;
    return *this;
}

// The last-error code is read before any work here can change it. It is also the initial final
// code, so a recorder that ends without Finish still restores it.
MethodCall::MethodCall(ComObject* self, const char* method)
    : self_(self), savedLastError_(GetLastError()), failure_(nullptr), finalLastError_(savedLastError_) {
    const InterfaceInfo& info = Info(self->iface);
    line_ = std::string("call ") + info.name + "." + method;
    line_ += " slot=" + std::to_string(slotNumber(self->iface, method));
    line_ += " this=" + PointerValue(self);
    std::string thread = threadField(self);
    if (!thread.empty()) line_ += " thread=" + thread;
    if (self->session != nullptr) failure_ = self->session->scenario.FailureFor(info.name, method);
    // A dead or closed object answers every call but QueryInterface with an error,
    // doing nothing, as a scenario failure would.
    static const Failure kDead = [] {
        Failure f;
        f.hr = static_cast<std::uint32_t>(kInvalidState);
        return f;
    }();
    // Runs after the scenario lookup, so a dead or closed object overrides a scenario failure.
    if (std::strcmp(method, "QueryInterface") != 0) {
        if (const char* why = DeadReason(self)) {
            failure_ = &kDead;
            deadNote_ = why;
        }
    }
}

MethodCall::~MethodCall() { SetLastError(finalLastError_); }

MethodCall& MethodCall::Arg(const char* key, const std::string& value) {
    line_ += ' ';
    line_ += key;
    line_ += '=';
    line_ += value;
    return *this;
}

bool MethodCall::OutCell(const char* key, void* cell, std::size_t size) {
    if (cell == nullptr) {
        Arg(key, "null");
        return false;
    }
    // Probes the cell before anything is written to it, so a bad pointer becomes a log entry and
    // an error result, not a crash.
    if (!Writable(cell, size)) {
        Arg(key, "badptr:" + PointerValue(cell));
        return false;
    }
    Arg(key, PointerValue(cell));
    return true;
}

// Copies the value now, so the caller may pass the address of a local. The cell itself stays
// untouched until Finish. At most 32 bytes are kept; a RECT takes 16.
void MethodCall::Out(const char* key, void* cell, const void* value, std::size_t size, std::string shown,
                     std::function<void()> undo) {
    PendingOut out;
    out.key = key;
    out.cell = cell;
    out.size = size < sizeof out.bytes ? size : sizeof out.bytes;
    std::memcpy(out.bytes, value, out.size);
    out.shown = std::move(shown);
    out.undo = std::move(undo);
    outs_.push_back(std::move(out));
}

void MethodCall::OutNote(const char* key, std::string value) { outNotes_.emplace_back(key, std::move(value)); }

void MethodCall::LastError(DWORD code) {
    setsLastError_ = true;
    lastError_ = code;
}

// Call it once per recorder: the queue is not cleared, so a second call would store the values
// again and write a second line.
HRESULT MethodCall::Finish(HRESULT hr, const char* note) {
    if (failure_ != nullptr) hr = static_cast<HRESULT>(failure_->hr);
    line_ += " -> hr=" + HresultValue(hr);
    // Depends on the scenario, not on hr: a method that fails by itself still stores its values.
    // QueryInterface relies on this to null the cell along with E_NOINTERFACE.
    bool stored = failure_ == nullptr || failure_->out == Failure::Out::Set;
    for (PendingOut& out : outs_) {
        if (stored) {
            std::memcpy(out.cell, out.bytes, out.size);
            line_ += " *" + out.key + "=" + out.shown;
            // The value now belongs to the caller, so the undo must not run.
            continue;
        }
        if (failure_->out == Failure::Out::Null) {
            std::memset(out.cell, 0, out.size);
            line_ += " *" + out.key + "=zeroed";
        }
        // Reached whether the cell was zeroed or left as it was: the caller never got the value,
        // so its reference or memory is given back.
        if (out.undo) out.undo();
    }
    if (stored)
        for (const auto& [key, value] : outNotes_) line_ += " " + key + "=" + value;
    DWORD lastError = savedLastError_;
    // The scenario's code replaces one the method set through LastError.
    if (failure_ != nullptr && failure_->setsLastError) {
        setsLastError_ = true;
        lastError_ = failure_->lastError;
    }
    if (setsLastError_) {
        lastError = lastError_;
        line_ += " lasterror=" + UnsignedDecimal(lastError_);
    }
    // Only one note is written: the dead reason first, then the scenario failure, then the
    // method's own.
    if (deadNote_ != nullptr)
        line_ += std::string(" note=") + deadNote_;
    else if (failure_ != nullptr)
        line_ += " note=scenario-failure";
    else if (note != nullptr)
        line_ += std::string(" note=") + note;
    WriteLogLine(line_);
    finalLastError_ = lastError;
    return hr;
}

HRESULT STDMETHODCALLTYPE QueryInterfaceMethod(ComObject* self, const IID* riid, void** ppv) {
    MethodCall call(self, "QueryInterface");
    call.Arg("riid", IidValue(riid));
    // The cell is checked before riid, because the later refusals store null in it.
    if (!call.OutCell("ppvObject", ppv, sizeof(void*))) return call.Finish(E_POINTER);
    if (riid == nullptr || !Readable(riid, sizeof(IID))) {
        call.OutValue<void*>("ppvObject", ppv, nullptr, "0x0");
        return call.Finish(E_INVALIDARG, "bad-argument");
    }
    IID own = IidOf(self->iface);
    IID unknown{};
    ParseIid("00000000-0000-0000-c000-000000000046", &unknown);
    IID controller2{};
    ParseIid(kController2IidText, &controller2);
    const bool asController2 = self->iface == Iface::Controller && IsEqualIID(*riid, controller2);
    // The later faces of the same object: the view's ICoreWebView2_2 to _4, a
    // failure's arguments 2 and 3 when the scenario offers them.
    const int level = self->iface == Iface::ProcessFailedEventArgs ? OwnerOf<ProcessFailedArgs>(self)->level : 1;
    if (IsEqualIID(*riid, own) || IsEqualIID(*riid, unknown) || AnswersLaterFace(self->iface, *riid, level) ||
        asController2) {
        // The reference is taken before the value is queued, and its undo drops it again if a
        // scenario failure keeps the pointer from the caller.
        TakeReference(self);
        call.OutValue<void*>("ppvObject", ppv, self, PointerValue(self), GiveBackReference(self));
        return call.Finish(S_OK);
    }
    call.OutValue<void*>("ppvObject", ppv, nullptr, "0x0");
    return call.Finish(E_NOINTERFACE);
}

// Uses no MethodCall, so neither a scenario failure nor a closed controller affects counting. The
// last-error code is saved and restored by hand instead.
ULONG STDMETHODCALLTYPE AddRefMethod(ComObject* self) {
    DWORD saved = GetLastError();
    LONG refs = InterlockedIncrement(&self->refs);
    LogLine line("call", std::string(Info(self->iface).name) + ".AddRef");
    line.Field("slot", "1").Field("this", PointerValue(self));
    std::string thread = threadField(self);
    if (!thread.empty()) line.Field("thread", thread);
    line.Arrow().Field("refs", Decimal(refs)).Write();
    SetLastError(saved);
    return static_cast<ULONG>(refs);
}

ULONG STDMETHODCALLTYPE ReleaseMethod(ComObject* self) {
    DWORD saved = GetLastError();
    LONG refs = InterlockedDecrement(&self->refs);
    LogLine line("call", std::string(Info(self->iface).name) + ".Release");
    line.Field("slot", "2").Field("this", PointerValue(self));
    std::string thread = threadField(self);
    if (!thread.empty()) line.Field("thread", thread);
    line.Arrow().Field("refs", Decimal(refs));
    if (refs < 0) line.Field("note", "over-released");
    line.Write();
    SetLastError(saved);
    // The stored count keeps falling, but the caller sees no less than 0: releasing at 0 logs
    // refs=-1 and returns 0, where a plain cast would give 4294967295.
    return static_cast<ULONG>(refs < 0 ? 0 : refs);
}

// Writes no log line, since this is the double's own counting and not a call by the shell.
void TakeReference(ComObject* object) { InterlockedIncrement(&object->refs); }

std::function<void()> GiveBackReference(ComObject* object) {
    return [object] { InterlockedDecrement(&object->refs); };
}

wchar_t* TaskText(const std::wstring& text) {
    // The extra character is the terminator: a text of 5 characters takes 12 bytes. The receiver
    // frees the block with CoTaskMemFree.
    auto* p = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (p == nullptr) return nullptr;
    std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return p;
}

}  // namespace runtime_double

namespace runtime_double {

// The copy is made only once the cell has passed, so the early return has nothing to free. If
// Finish does not store the pointer, the undo frees the copy.
HRESULT FinishText(MethodCall& call, const char* key, wchar_t** cell, const std::wstring& text) {
    if (!call.OutCell(key, cell, sizeof(wchar_t*))) return call.Finish(E_POINTER, "bad-argument");
    wchar_t* copy = TaskText(text);
    if (copy == nullptr) return call.Finish(E_OUTOFMEMORY);
    call.OutValue<wchar_t*>(key, cell, copy, Quote(text.c_str(), text.size()), [copy] { CoTaskMemFree(copy); });
    return call.Finish(S_OK);
}

HRESULT FinishObject(MethodCall& call, const char* key, void** cell, ComObject* object) {
    if (!call.OutCell(key, cell, sizeof(void*))) return call.Finish(E_POINTER, "bad-argument");
    // Having no object is a success with a null pointer, not an error.
    if (object == nullptr) {
        call.OutValue<void*>(key, cell, nullptr, "0x0");
        return call.Finish(S_OK);
    }
    TakeReference(object);
    call.OutValue<void*>(key, cell, object, PointerValue(object), GiveBackReference(object));
    return call.Finish(S_OK);
}

// Serves BOOL getters too, since BOOL is a 32-bit int; get_IsVisible uses it that way.
HRESULT FinishSigned(MethodCall& call, const char* key, INT32* cell, INT32 value) {
    if (!call.OutCell(key, cell, sizeof *cell)) return call.Finish(E_POINTER, "bad-argument");
    call.OutValue<INT32>(key, cell, value, Decimal(value));
    return call.Finish(S_OK);
}

HRESULT FinishUnsigned(MethodCall& call, const char* key, UINT32* cell, UINT32 value) {
    if (!call.OutCell(key, cell, sizeof *cell)) return call.Finish(E_POINTER, "bad-argument");
    call.OutValue<UINT32>(key, cell, value, UnsignedDecimal(value));
    return call.Finish(S_OK);
}

}  // namespace runtime_double
