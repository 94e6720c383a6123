// The shell's lock in the native build, where only the portable code's tests
// run: the C++ library's shared mutex.
#include "internal/lock/lock.h"

namespace locks {

void Lock::Acquire() noexcept { mutex_.lock(); }
void Lock::Release() noexcept { mutex_.unlock(); }
void Lock::AcquireShared() noexcept { mutex_.lock_shared(); }
void Lock::ReleaseShared() noexcept { mutex_.unlock_shared(); }
bool Lock::TryAcquire() noexcept { return mutex_.try_lock(); }
bool Lock::TryAcquireShared() noexcept { return mutex_.try_lock_shared(); }

}  // namespace locks
