// The guards of local statics as loomstead.exe has them (main/staticguard.cpp
// linked in, in place of the C++ library's): the guard's bytes through the
// three calls, concurrent first use, an initialiser that throws, and
// initialisers that use other statics for the first time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cxxabi.h>
#include <stdexcept>
#include <thread>
#include <vector>

#include <windows.h>

namespace {

using Guard = __cxxabiv1::__guard;

unsigned char Byte(const Guard& g, int n) { return reinterpret_cast<const unsigned char*>(&g)[n]; }

TEST(StaticGuard, CallsKeepTheFlagsTheCompilerAndOtherCallersRead) {
    enum class Step { kAcquire, kRelease, kAbort };
    struct Case {
        const char* name;
        std::vector<Step> before;
        int acquired;  // what a further acquire answers
    };
    const Case cases[] = {
        {"a fresh guard", {}, 1},
        {"initialised", {Step::kAcquire, Step::kRelease}, 0},
        {"an initialiser that threw", {Step::kAcquire, Step::kAbort}, 1},
        {"initialised on the second try", {Step::kAcquire, Step::kAbort, Step::kAcquire, Step::kRelease}, 0},
    };
    for (const Case& c : cases) {
        Guard g = 0;
        for (Step step : c.before) {
            if (step == Step::kAcquire) {
                ASSERT_EQ(__cxxabiv1::__cxa_guard_acquire(&g), 1) << c.name;
                EXPECT_EQ(Byte(g, 0), 0) << c.name << ": initialised while in progress";
                EXPECT_NE(Byte(g, 1), 0) << c.name << ": in progress";
            } else if (step == Step::kRelease) {
                __cxxabiv1::__cxa_guard_release(&g);
                EXPECT_NE(Byte(g, 0), 0) << c.name << ": the compiler's flag";
                EXPECT_EQ(Byte(g, 1), 0) << c.name;
            } else {
                __cxxabiv1::__cxa_guard_abort(&g);
                EXPECT_EQ(Byte(g, 0), 0) << c.name;
                EXPECT_EQ(Byte(g, 1), 0) << c.name;
            }
        }
        const int acquired = __cxxabiv1::__cxa_guard_acquire(&g);
        EXPECT_EQ(acquired, c.acquired) << c.name;
        if (acquired == 1) __cxxabiv1::__cxa_guard_abort(&g);
    }
}

// ---- concurrent first use ----

std::atomic<int> sharedBuilt{0};

struct Slow {
    Slow() {
        sharedBuilt.fetch_add(1);
        // Long enough for the other threads to arrive and wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ready = true;
    }
    bool ready = false;
};

const Slow& Shared() {
    static Slow value;
    return value;
}

TEST(StaticGuard, ConcurrentFirstUseRunsTheInitialiserOnceAndEveryoneSeesItDone) {
    constexpr int kThreads = 8;
    std::atomic<bool> go{false};
    std::vector<const Slow*> seen(kThreads, nullptr);
    // Not std::vector<bool>: its elements share bytes, and the threads write them at once.
    std::vector<char> ready(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            const Slow& s = Shared();
            seen[t] = &s;
            ready[t] = s.ready;
        });
    }
    go.store(true);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(sharedBuilt.load(), 1);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
        EXPECT_TRUE(ready[t]) << "thread " << t << " saw the value before its initialiser finished";
    }
}

// ---- an initialiser that throws ----

std::atomic<int> attempts{0};
HANDLE firstStarted = nullptr;
HANDLE firstMayThrow = nullptr;

int FirstThrows() {
    const int attempt = attempts.fetch_add(1) + 1;
    if (attempt == 1) {
        SetEvent(firstStarted);
        WaitForSingleObject(firstMayThrow, INFINITE);
        throw std::runtime_error("first attempt");
    }
    return attempt;
}

int Retried() {
    static const int value = FirstThrows();
    return value;
}

TEST(StaticGuard, AnInitialiserThatThrowsLetsTheNextCallerTryAgain) {
    firstStarted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    firstMayThrow = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(firstStarted, nullptr);
    ASSERT_NE(firstMayThrow, nullptr);

    bool firstThrew = false;
    std::thread first([&] {
        try {
            (void)Retried();
        } catch (const std::runtime_error&) {
            firstThrew = true;
        }
    });
    ASSERT_EQ(WaitForSingleObject(firstStarted, 10000), WAIT_OBJECT_0);
    // The second caller finds the first one's initialisation in progress and
    // waits; when that throws, it is woken and runs the initialiser itself.
    int secondGot = 0;
    std::thread second([&] { secondGot = Retried(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SetEvent(firstMayThrow);
    first.join();
    second.join();

    EXPECT_TRUE(firstThrew);
    EXPECT_EQ(secondGot, 2);
    EXPECT_EQ(Retried(), 2);
    EXPECT_EQ(attempts.load(), 2);
    CloseHandle(firstStarted);
    CloseHandle(firstMayThrow);
}

TEST(StaticGuard, AnInitialiserThatThrowsOnOneThreadIsTriedAgainByTheNextCall) {
    static int tries = 0;
    auto value = [] {
        static const int v = [] {
            if (++tries < 3) throw std::runtime_error("not yet");
            return tries;
        }();
        return v;
    };
    EXPECT_THROW(value(), std::runtime_error);
    EXPECT_THROW(value(), std::runtime_error);
    EXPECT_EQ(value(), 3);
    EXPECT_EQ(value(), 3);
    EXPECT_EQ(tries, 3);
}

// ---- initialisers that use other statics ----

int Inner() {
    static const int value = 41;
    static const int runtime = static_cast<int>(GetCurrentProcessId() != 0) + value;  // guarded: not a constant
    return runtime;
}

int OuterOnThisThread() {
    static const int value = Inner() + 1;
    return value;
}

int OnAnotherThread() {
    static const int value = Inner() + 100;
    return value;
}

int OuterWaitingForAnotherThread() {
    // The other thread's first use of a different static must complete while
    // this initialiser is in progress: the guards' lock is not held here.
    static const int value = [] {
        int got = 0;
        std::thread other([&] { got = OnAnotherThread(); });
        other.join();
        return got + 1;
    }();
    return value;
}

TEST(StaticGuard, InitialisersUseOtherStaticsOnTheirOwnThreadAndOnOthers) {
    EXPECT_EQ(OuterOnThisThread(), 43);
    EXPECT_EQ(OuterWaitingForAnotherThread(), 143);
}

}  // namespace
