// Each thread's exception records as loomstead.exe keeps them
// (main/ehglobals.cpp linked in, in place of the C++ library's): threads
// throw and catch at once without seeing each other's exceptions, nested
// catches and rethrows, the count of uncaught exceptions per thread, and the
// thread's last-error value through a throw.
#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

namespace {

TEST(ExceptionRecords, ThreadsThrowAndCatchAtOnceEachWithItsOwn) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 500;
    std::atomic<bool> go{false};
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                const std::string mine = std::to_string(t) + ":" + std::to_string(i);
                try {
                    try {
                        throw std::runtime_error(mine);
                    } catch (const std::runtime_error&) {
                        // The caught exception is this thread's, also inside
                        // a second catch and after a rethrow.
                        std::exception_ptr current = std::current_exception();
                        try {
                            std::rethrow_exception(current);
                        } catch (const std::runtime_error& again) {
                            if (again.what() != mine) ++wrong[t];
                        }
                        throw;
                    }
                } catch (const std::runtime_error& e) {
                    if (e.what() != mine) ++wrong[t];
                }
                if (std::current_exception()) ++wrong[t];  // nothing left caught
            }
        });
    }
    go.store(true);
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// Counts the uncaught exceptions while it is destroyed, on its own thread and
// on another one.
struct CountsWhileUnwinding {
    int& here;
    int& elsewhere;
    ~CountsWhileUnwinding() {
        here = std::uncaught_exceptions();
        std::thread other([this] { elsewhere = std::uncaught_exceptions(); });
        other.join();
    }
};

TEST(ExceptionRecords, UncaughtExceptionsAreCountedPerThread) {
    int here = -1;
    int elsewhere = -1;
    try {
        CountsWhileUnwinding counts{here, elsewhere};
        throw std::runtime_error("unwinds");
    } catch (const std::runtime_error&) {
        EXPECT_EQ(std::uncaught_exceptions(), 0);  // caught: no longer in flight
    }
    EXPECT_EQ(here, 1);
    EXPECT_EQ(elsewhere, 0);
}

TEST(ExceptionRecords, AThrowLeavesTheThreadsLastErrorAlone) {
    // On a thread that has never thrown (its record is made by this throw) and
    // on one that has.
    for (const bool fresh : {true, false}) {
        DWORD after = 0;
        std::thread t([&] {
            if (!fresh) {
                try {
                    throw 1;
                } catch (int) {
                }
            }
            SetLastError(ERROR_FILE_NOT_FOUND);
            try {
                throw std::runtime_error("between a call and its GetLastError");
            } catch (const std::exception&) {
            }
            after = GetLastError();
        });
        t.join();
        EXPECT_EQ(after, static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << (fresh ? "first throw" : "later throw");
    }
}

}  // namespace
