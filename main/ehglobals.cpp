// Each thread's exception records (the exceptions it has caught and not yet
// finished with, and how many it throws that nobody has caught yet), defined
// for GCC's C++ library with Windows' own fiber-local storage. The library's
// eh_globals.o keeps them in a thread_local variable, which MinGW's GCC
// builds on its emulated thread-local storage, and that waits through the
// POSIX threads layer (its once, keys and thread code, about 20 KB of
// loomstead.exe, the same that main/staticguard.cpp keeps out). Linked into
// the executable (and tests/windows/main/ehglobals_test.cpp).
//
// A thread's record is made, zeroed, the first time the thread throws or
// catches, and freed when the thread ends (the slot's callback). The calls
// leave the thread's last-error value as they found it: a throw may come
// between a Windows call and the GetLastError that reads its failure, and the
// POSIX layer's thread-local storage kept it too.
//
// These call kernel32 directly, not through the w32 function table, whose
// binding may log, and logging may throw.
#include <cstdlib>

#if defined(__GLIBCXX__)

#include <cxxabi.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace __cxxabiv1 {

// The library's own record (its unwind-cxx.h, which is not installed): the
// caught exceptions' chain and the count of uncaught ones.
struct __cxa_eh_globals {
    __cxa_exception* caughtExceptions;
    unsigned int uncaughtExceptions;
};

}  // namespace __cxxabiv1

namespace {

INIT_ONCE slotOnce = INIT_ONCE_STATIC_INIT;
DWORD slot = FLS_OUT_OF_INDEXES;

void WINAPI FreeRecord(void* record) {
    if (record != nullptr) ::HeapFree(::GetProcessHeap(), 0, record);
}

BOOL CALLBACK MakeSlot(PINIT_ONCE, void*, void**) {
    slot = ::FlsAlloc(&FreeRecord);
    return slot != FLS_OUT_OF_INDEXES;
}

// Without a slot or the memory for a record no exception can be thrown or
// caught on this thread: the process ends, as the library's own code does
// when its thread-local storage fails.
__cxxabiv1::__cxa_eh_globals* ThreadRecord() noexcept {
    const DWORD lastError = ::GetLastError();
    if (!::InitOnceExecuteOnce(&slotOnce, &MakeSlot, nullptr, nullptr)) std::abort();
    auto* record = static_cast<__cxxabiv1::__cxa_eh_globals*>(::FlsGetValue(slot));
    if (record == nullptr) {
        record = static_cast<__cxxabiv1::__cxa_eh_globals*>(
            ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(__cxxabiv1::__cxa_eh_globals)));
        if (record == nullptr || !::FlsSetValue(slot, record)) std::abort();
    }
    ::SetLastError(lastError);
    return record;
}

}  // namespace

namespace __cxxabiv1 {

extern "C" __cxa_eh_globals* __cxa_get_globals() noexcept { return ThreadRecord(); }
extern "C" __cxa_eh_globals* __cxa_get_globals_fast() noexcept { return ThreadRecord(); }

}  // namespace __cxxabiv1

#endif
