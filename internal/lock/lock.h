// The lock for data that several threads share: one writer (an exclusive
// hold) or any number of readers (shared holds) at a time. On Windows it is
// the system's slim reader/writer lock (lock_win.cpp), so that loomstead.exe
// carries no POSIX threads layer for its locks; the native build, which only
// tests the portable code, uses std::shared_mutex (lock_std.cpp). This header
// needs nothing of Windows either way.
//
// Not recursive: a thread that holds the lock never asks for it again, in
// either mode, before it lets go. Holds are taken through Hold and
// SharedHold, which let go however their scope is left.
#pragma once

#if !defined(_WIN32)
#include <shared_mutex>
#endif

namespace locks {

class Lock {
public:
    // On Windows a constant: a Lock at namespace scope or a function's static
    // one is ready before any code runs, and its first use needs no guard.
    Lock() noexcept = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void Acquire() noexcept;
    void Release() noexcept;
    void AcquireShared() noexcept;
    void ReleaseShared() noexcept;
    // True when the hold was taken without waiting; false when another
    // thread holds the lock in a mode that excludes it.
    bool TryAcquire() noexcept;
    bool TryAcquireShared() noexcept;

private:
#if defined(_WIN32)
    void* state_ = nullptr;  // an SRWLOCK, one pointer; SRWLOCK_INIT is null
#else
    std::shared_mutex mutex_;
#endif
};

// An exclusive hold on a Lock for the scope it is made in.
class [[nodiscard]] Hold {
public:
    explicit Hold(Lock& lock) noexcept : lock_(lock) { lock_.Acquire(); }
    ~Hold() { lock_.Release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    Lock& lock_;
};

// A shared (reader's) hold on a Lock for the scope it is made in.
class [[nodiscard]] SharedHold {
public:
    explicit SharedHold(Lock& lock) noexcept : lock_(lock) { lock_.AcquireShared(); }
    ~SharedHold() { lock_.ReleaseShared(); }
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;

private:
    Lock& lock_;
};

}  // namespace locks
