// The shell's lock on Windows: a slim reader/writer lock, called in kernel32
// directly (not through the w32 function table, whose binding logs, and the
// log takes this lock).
#include "internal/lock/lock.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace locks {

namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && alignof(SRWLOCK) == alignof(void*),
              "Lock keeps the SRWLOCK in one pointer");

PSRWLOCK Srw(void*& state) { return reinterpret_cast<PSRWLOCK>(&state); }

}  // namespace

void Lock::Acquire() noexcept { ::AcquireSRWLockExclusive(Srw(state_)); }
void Lock::Release() noexcept { ::ReleaseSRWLockExclusive(Srw(state_)); }
void Lock::AcquireShared() noexcept { ::AcquireSRWLockShared(Srw(state_)); }
void Lock::ReleaseShared() noexcept { ::ReleaseSRWLockShared(Srw(state_)); }
bool Lock::TryAcquire() noexcept { return ::TryAcquireSRWLockExclusive(Srw(state_)) != 0; }
bool Lock::TryAcquireShared() noexcept { return ::TryAcquireSRWLockShared(Srw(state_)) != 0; }

}  // namespace locks
