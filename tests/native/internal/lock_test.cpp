// The shell's lock (internal/lock): which holds exclude which, that holds let
// go however their scope is left, and that exclusive holds keep threads'
// changes apart. Built in both trees: natively against std::shared_mutex,
// and on Windows (internal_lock_test, under Wine) against the slim
// reader/writer lock that loomstead.exe uses.
#include "internal/lock/lock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

#if defined(_WIN32)
// A Lock is a constant on Windows: a static one needs no guard and is ready
// before any code runs (the log's and the loader's are).
[[maybe_unused]] constinit locks::Lock constantLock;
#endif

enum class Mode { kNone, kExclusive, kShared };

const char* Name(Mode mode) {
    switch (mode) {
    case Mode::kNone: return "no hold";
    case Mode::kExclusive: return "an exclusive hold";
    case Mode::kShared: return "a shared hold";
    }
    return "?";
}

void Take(locks::Lock& lock, Mode mode) {
    if (mode == Mode::kExclusive) lock.Acquire();
    if (mode == Mode::kShared) lock.AcquireShared();
}

void Let(locks::Lock& lock, Mode mode) {
    if (mode == Mode::kExclusive) lock.Release();
    if (mode == Mode::kShared) lock.ReleaseShared();
}

// Tries `mode` on another thread (a lock is never asked for twice by one
// thread), letting go again when it was granted.
bool GrantedElsewhere(locks::Lock& lock, Mode mode) {
    bool granted = false;
    std::thread other([&] {
        granted = mode == Mode::kExclusive ? lock.TryAcquire() : lock.TryAcquireShared();
        if (granted) Let(lock, mode);
    });
    other.join();
    return granted;
}

TEST(Lock, HoldsExcludeEachOtherAsReadersAndWritersDo) {
    struct Case {
        Mode held;
        Mode asked;
        bool granted;
    };
    const Case cases[] = {
        {Mode::kNone, Mode::kExclusive, true},       {Mode::kNone, Mode::kShared, true},
        {Mode::kExclusive, Mode::kExclusive, false}, {Mode::kExclusive, Mode::kShared, false},
        {Mode::kShared, Mode::kExclusive, false},    {Mode::kShared, Mode::kShared, true},
    };
    for (const Case& c : cases) {
        locks::Lock lock;
        Take(lock, c.held);
        EXPECT_EQ(GrantedElsewhere(lock, c.asked), c.granted)
            << Name(c.asked) << " while this thread has " << Name(c.held);
        Let(lock, c.held);
        // Let go, the lock grants both kinds again.
        EXPECT_TRUE(GrantedElsewhere(lock, Mode::kExclusive)) << "after " << Name(c.held);
        EXPECT_TRUE(GrantedElsewhere(lock, Mode::kShared)) << "after " << Name(c.held);
    }
}

TEST(Lock, HoldsLetGoWhenTheirScopeIsLeftByAThrow) {
    locks::Lock lock;
    EXPECT_THROW(
        {
            locks::Hold hold(lock);
            EXPECT_FALSE(GrantedElsewhere(lock, Mode::kShared));
            throw std::runtime_error("leaves the scope");
        },
        std::runtime_error);
    EXPECT_TRUE(GrantedElsewhere(lock, Mode::kExclusive));
    EXPECT_THROW(
        {
            locks::SharedHold hold(lock);
            EXPECT_FALSE(GrantedElsewhere(lock, Mode::kExclusive));
            EXPECT_TRUE(GrantedElsewhere(lock, Mode::kShared));
            throw std::runtime_error("leaves the scope");
        },
        std::runtime_error);
    EXPECT_TRUE(GrantedElsewhere(lock, Mode::kExclusive));
}

TEST(Lock, ExclusiveHoldsKeepEveryThreadsChangesWhole) {
    // A plain counter, read and written in two steps with a yield between:
    // without the lock, threads would overwrite each other's increments.
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    locks::Lock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                locks::Hold hold(lock);
                const long seen = counter;
                if (i % 64 == 0) std::this_thread::yield();
                counter = seen + 1;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

}  // namespace
