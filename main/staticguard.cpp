// The guards of local statics (C++'s thread-safe first use of a function's
// static variable), defined for GCC's C++ library with Windows' own slim
// reader/writer lock and condition variable. The library's own guard.o waits
// through the POSIX threads layer (its condition variable, once and thread
// code, about 20 KB of loomstead.exe); with these three functions defined
// here that member, and what it brings, stays out of the link. Linked into
// the executable (and tests/windows/main/staticguard_test.cpp).
//
// The scheme is the library's own single-lock one. A guard is 64 bits; its
// first byte is the flag that the compiler's inline test reads (non-zero:
// initialised, nothing to do), the second says that a thread is running the
// initialiser. One lock and one condition variable serve every guard:
// - acquire: 0 when the variable is initialised; otherwise 1 and "in
//   progress" set, for the caller to run the initialiser; a caller that finds
//   another one's initialisation in progress sleeps until it ends;
// - release: the initialiser finished; "initialised" set, waiters woken;
// - abort: the initialiser threw; "in progress" cleared, waiters woken, and
//   the next of them (or the next caller) tries again.
// The lock is held only while the bytes are looked at and changed, never
// while an initialiser runs: an initialiser may use other statics for the
// first time, on its own thread or on another one it waits for.
//
// These call kernel32 directly, not through the w32 function table: binding a
// table entry may log, and the log's lock and destinations are local statics.
#include <atomic>

#if defined(__GLIBCXX__)

#include <cxxabi.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

SRWLOCK gate = SRWLOCK_INIT;
CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;

class GateHold {
public:
    GateHold() noexcept { ::AcquireSRWLockExclusive(&gate); }
    ~GateHold() { ::ReleaseSRWLockExclusive(&gate); }
    GateHold(const GateHold&) = delete;
    GateHold& operator=(const GateHold&) = delete;
};

// The flag the compiler tests inline, without the lock: set last, with
// release order, so that a thread that sees it also sees the variable.
std::atomic_ref<unsigned char> Initialised(__cxxabiv1::__guard* g) {
    return std::atomic_ref<unsigned char>(reinterpret_cast<unsigned char*>(g)[0]);
}

// Read and written only under the lock.
unsigned char& InProgress(__cxxabiv1::__guard* g) { return reinterpret_cast<unsigned char*>(g)[1]; }

}  // namespace

namespace __cxxabiv1 {

extern "C" int __cxa_guard_acquire(__guard* g) {
    if (Initialised(g).load(std::memory_order_acquire) != 0) return 0;
    GateHold hold;
    for (;;) {
        if (Initialised(g).load(std::memory_order_relaxed) != 0) return 0;
        if (InProgress(g) == 0) {
            InProgress(g) = 1;
            return 1;
        }
        // INFINITE: returns when woken (or spuriously), holding the lock again.
        ::SleepConditionVariableSRW(&changed, &gate, INFINITE, 0);
    }
}

extern "C" void __cxa_guard_release(__guard* g) noexcept {
    {
        GateHold hold;
        InProgress(g) = 0;
        Initialised(g).store(1, std::memory_order_release);
    }
    ::WakeAllConditionVariable(&changed);
}

extern "C" void __cxa_guard_abort(__guard* g) noexcept {
    {
        GateHold hold;
        InProgress(g) = 0;
    }
    ::WakeAllConditionVariable(&changed);
}

}  // namespace __cxxabiv1

#endif
