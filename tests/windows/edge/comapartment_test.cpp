// The COM start-up step: a single-threaded apartment for the calling thread,
// and one warning line, nothing more, when COM refuses.
#include <fcntl.h>
#include <io.h>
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

namespace edge {
namespace {

// Sends the C runtime's standard error into a pipe while it lives, and gives
// back what was written.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = _dup(2);
        // Not inheritable, so that a helper process COM starts (Wine's rpcss)
        // gets no copy of the pipe.
        if (_pipe(pipe_, 1 << 16, _O_BINARY | _O_NOINHERIT) != 0 || saved_ < 0) {
            ADD_FAILURE() << "cannot capture stderr";
            return;
        }
        _dup2(pipe_[1], 2);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    ~StderrCapture() { Take(); }

    std::string Take() {
        if (saved_ < 0) {
            return text_;
        }
        std::fflush(stderr);
        _dup2(saved_, 2);
        _close(saved_);
        saved_ = -1;
        _close(pipe_[1]);
        // Read what is there rather than up to the end of the pipe: a helper
        // process COM started meanwhile may hold a copy of the write end.
        const auto readEnd = reinterpret_cast<HANDLE>(_get_osfhandle(pipe_[0]));
        char buffer[512];
        DWORD avail = 0;
        while (::PeekNamedPipe(readEnd, nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
            const int n = _read(pipe_[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            text_.append(buffer, static_cast<std::size_t>(n));
        }
        _close(pipe_[0]);
        return text_;
    }

private:
    int saved_ = -1;
    int pipe_[2] = {-1, -1};
    std::string text_;
};

// "2006/01/02 15:04:05 " followed by `message` and one line feed.
void ExpectOneLogLine(const std::string& output, const std::string& message) {
    ASSERT_EQ(output.size(), 20 + message.size() + 1) << output;
    const std::string prefix = output.substr(0, 20);
    const std::string shape = "dddd/dd/dd dd:dd:dd ";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd') {
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(prefix[i]))) << output;
        } else {
            EXPECT_EQ(prefix[i], shape[i]) << output;
        }
    }
    EXPECT_EQ(output.substr(20), message + "\n");
}

std::string Warning(HRESULT hr) {
    char line[128];
    std::snprintf(line, sizeof line, kCoInitializeExFailed, static_cast<unsigned>(hr));
    return line;
}

TEST(ComApartmentTest, ThreadAlreadyInTheMultithreadedApartmentWarnsOnceAndGoesOn) {
    std::string output;
    bool wentOn = false;
    HRESULT mta = E_UNEXPECTED;
    std::thread thread([&] {
        mta = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        StderrCapture capture;
        InitializeComApartment();
        wentOn = true;
        output = capture.Take();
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
        again = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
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

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class ComApartmentAnswerTest : public ::testing::TestWithParam<AnswerCase> {
protected:
    void SetUp() override {
        requests.clear();
        w32::CoInitializeEx.Set(&FakeCoInitializeEx);
    }
    void TearDown() override { w32::CoInitializeEx.Reset(); }
};

TEST_P(ComApartmentAnswerTest, OnlyAFailureCodeWritesTheWarning) {
    answer = GetParam().hr;
    StderrCapture capture;
    InitializeComApartment();
    const std::string output = capture.Take();

    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, nullptr);
    EXPECT_EQ(requests[0].second, static_cast<DWORD>(COINIT_APARTMENTTHREADED));
    if (GetParam().digits == nullptr) {
        EXPECT_EQ(output, "");
    } else {
        ExpectOneLogLine(output, std::string("Warning: CoInitializeEx call failed: E=") + GetParam().digits);
        EXPECT_EQ(Warning(GetParam().hr), std::string("Warning: CoInitializeEx call failed: E=") + GetParam().digits);
    }
}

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
