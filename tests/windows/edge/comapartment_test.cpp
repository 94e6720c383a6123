// The COM start-up step: a single-threaded apartment for the calling thread,
// and one warning line, nothing more, when COM refuses.
#include <objbase.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "internal/w32/w32.h"
#include "pkg/edge/corewebview2.h"
#include "tests/windows/edge/stderr_capture.h"

namespace edge {
namespace {

// Checks what InitializeComApartment asks of CoInitializeEx and what it writes for the answer. The
// first two tests use real COM on threads of their own, because an apartment belongs to a thread,
// and carry their findings out through captured locals that are read after the join. The
// parameterised test puts a fake in w32::CoInitializeEx instead: the fixture clears the recorded
// requests and installs the fake, the test sets the answer, then runs the step under a
// StderrCapture. Warning expands the format constant, so that the constant itself can be held
// against the literal text.
std::string Warning(HRESULT hr) {
    char line[128];
    std::snprintf(line, sizeof line, kCoInitializeExFailed, static_cast<unsigned>(hr));
    return line;
}

TEST(ComApartmentTest, ThreadAlreadyInTheMultithreadedApartmentWarnsOnceAndGoesOn) {
    std::string output;
    bool wentOn = false;
    // Starts as a failure code, so the S_OK check below cannot pass unless the thread really made
    // the call.
    HRESULT mta = E_UNEXPECTED;
    std::thread thread([&] {
        // Entering this apartment first is what makes the later single-threaded request fail with
        // RPC_E_CHANGED_MODE.
        mta = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        StderrCapture capture;
        InitializeComApartment();
        wentOn = true;
        output = capture.Take();
        // Only this successful call needs a matching CoUninitialize; the refused one inside the
        // start-up step added no count.
        if (SUCCEEDED(mta)) {
            ::CoUninitialize();
        }
    });
    thread.join();

    ASSERT_EQ(mta, S_OK) << "the thread should have entered the multithreaded apartment";
    EXPECT_TRUE(wentOn);
    ExpectOneLogLine(output, "Warning: CoInitializeEx call failed: E=80010106");  // RPC_E_CHANGED_MODE
}

TEST(ComApartmentTest, FreshThreadAndRepeatedStartUpWriteNothing) {
    std::string output;
    HRESULT again = E_UNEXPECTED;
    std::thread thread([&] {
        StderrCapture capture;
        InitializeComApartment();  // S_OK: a new single-threaded apartment
        InitializeComApartment();  // S_FALSE: already in it
        output = capture.Take();
        // A third request probes the state left behind: S_FALSE means already single-threaded,
        // S_OK would mean no apartment yet, and RPC_E_CHANGED_MODE a multithreaded one.
        again = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Three successful calls are balanced here, two start-ups and the probe, since S_FALSE
        // counts as well as S_OK.
        for (int i = 0; i < 3; ++i) {
            ::CoUninitialize();
        }
    });
    thread.join();

    EXPECT_EQ(output, "");
    EXPECT_EQ(again, S_FALSE) << "the start-up step left the thread in a single-threaded apartment";
}

// The stand-in for ole32's CoInitializeEx: answers `answer`, records the call.
HRESULT answer = S_OK;
std::vector<std::pair<void*, DWORD>> requests;

HRESULT WINAPI FakeCoInitializeEx(LPVOID reserved, DWORD coInit) {
    requests.emplace_back(reserved, coInit);
    return answer;
}

struct AnswerCase {
    const char* name;
    HRESULT hr;
    const char* digits;  // nullptr: no line at all
};

// Lets GoogleTest print a failing case by name instead of dumping the bytes of the struct.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class ComApartmentAnswerTest : public ::testing::TestWithParam<AnswerCase> {
protected:
    void SetUp() override {
        requests.clear();
        w32::CoInitializeEx.Set(&FakeCoInitializeEx);
    }
    // Takes the fake out after each case, so it does not stay in place for other tests in the same
    // process.
    void TearDown() override { w32::CoInitializeEx.Reset(); }
};

TEST_P(ComApartmentAnswerTest, OnlyAFailureCodeWritesTheWarning) {
    answer = GetParam().hr;
    StderrCapture capture;
    InitializeComApartment();
    const std::string output = capture.Take();

    // Fatal on purpose: the next lines index requests[0], which must exist.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, nullptr);
    EXPECT_EQ(requests[0].second, static_cast<DWORD>(COINIT_APARTMENTTHREADED));
    if (GetParam().digits == nullptr) {
        EXPECT_EQ(output, "");
    } else {
        // The first check covers the logged line, the second the format constant alone, so a
        // mismatch shows which of the two differs.
        ExpectOneLogLine(output, std::string("Warning: CoInitializeEx call failed: E=") + GetParam().digits);
        EXPECT_EQ(Warning(GetParam().hr), std::string("Warning: CoInitializeEx call failed: E=") + GetParam().digits);
    }
}

// The sign bit divides the cases: 2 is a success although it is not S_OK, while 0x80000000 is the
// lowest bit pattern that counts as a failure.
INSTANTIATE_TEST_SUITE_P(Answers, ComApartmentAnswerTest,
                         ::testing::Values(AnswerCase{"SOk", S_OK, nullptr}, AnswerCase{"SFalse", S_FALSE, nullptr},
                                           AnswerCase{"OtherSuccessCode", 2, nullptr},
                                           AnswerCase{"ChangedMode", RPC_E_CHANGED_MODE, "80010106"},
                                           AnswerCase{"OutOfMemory", E_OUTOFMEMORY, "8007000e"},
                                           AnswerCase{"InvalidArg", E_INVALIDARG, "80070057"},
                                           AnswerCase{"AllBitsSet", static_cast<HRESULT>(0xFFFFFFFF), "ffffffff"},
                                           AnswerCase{"SmallestFailure", static_cast<HRESULT>(0x80000000), "80000000"}),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

}  // namespace
}  // namespace edge
