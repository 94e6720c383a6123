// Nothing thrown leaves the window procedure or a queued function: the
// failure is logged as one line and the next message or function goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "webview/webview.h"
#include "window_harness.h"

namespace {

using ::testing::ElementsAre;

// Standard error, where the logger writes, goes to a file while it lives.
class CapturedStandardError {
public:
    CapturedStandardError() {
        std::fflush(stderr);
        saved_ = _dup(2);
        char name[L_tmpnam] = {};
        std::tmpnam(name);
        path_ = name;
        const int fd = _open(path_.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, 0600);
        _dup2(fd, 2);
        _close(fd);
    }
    ~CapturedStandardError() { restore(); }

    // The lines written so far, the capture ended.
    std::vector<std::string> Lines() {
        restore();
        std::vector<std::string> lines;
        FILE* f = std::fopen(path_.c_str(), "rb");
        if (f == nullptr) return lines;
        std::string line;
        for (int c; (c = std::fgetc(f)) != EOF;) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += static_cast<char>(c);
            }
        }
        std::fclose(f);
        return lines;
    }

private:
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            _dup2(saved_, 2);
            _close(saved_);
            saved_ = -1;
        }
    }
    int saved_ = -1;
    std::string path_;
};

class Boundary : public windowtest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        auto w = Open(windowtest::ShellFrame(), true);
        record_ = &w.record;
        host_ = &w.host;
        host_->calls.clear();
    }
    webview::webview& record() { return *record_; }
    windowtest::RecordingBrowser& host() { return *host_; }

private:
    webview::webview* record_ = nullptr;
    windowtest::RecordingBrowser* host_ = nullptr;
};

struct ThrowCase {
    const char* name;
    std::function<void()> thrower;
    std::string logged;  // what the log line names
};

// A log line's message: the line without its "yyyy/mm/dd hh:mm:ss " prefix.
std::string Message(const std::string& line) { return line.size() > 20 ? line.substr(20) : line; }

template <class... Args>
std::string Formatted(const char* format, Args... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

class WindowProcedureThrows : public Boundary, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(WindowProcedureThrows, LogsOneLineReturnsZeroAndTheNextMessageIsHandled) {
    const auto& c = GetParam();
    host().resizeThrows = c.thrower;
    CapturedStandardError err;

    EXPECT_EQ(webview::wndproc(record().hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600)), 0);
    host().resizeThrows = nullptr;
    EXPECT_EQ(webview::wndproc(record().hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600)), 0);

    EXPECT_THAT(host().calls, ElementsAre("Resize", "Resize"));
    const auto lines = err.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Message(lines[0]), Formatted(webview::kWindowMessageFailedFormat, WM_SIZE, c.logged.c_str()));
}

INSTANTIATE_TEST_SUITE_P(
    Exceptions, WindowProcedureThrows,
    ::testing::Values(ThrowCase{"OutOfMemory", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
                      ThrowCase{"RuntimeError", [] { throw std::runtime_error("the host broke"); }, "the host broke"},
                      ThrowCase{"NotAnException", [] { throw 42; }, webview::kUnknownException}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Boundary, AQueuedFunctionThatThrowsIsLoggedAndTheRestStillRun) {
    std::vector<std::string> ran;
    record().Dispatch([&ran] { ran.push_back("before"); });
    record().Dispatch([] { throw std::bad_alloc(); });
    record().Dispatch([] { throw std::runtime_error("reply failed"); });
    record().Dispatch([&ran] { ran.push_back("after"); });
    CapturedStandardError err;

    EXPECT_EQ(webview::wndproc(record().hwnd, WM_APP, 0, 0), 0);

    EXPECT_THAT(ran, ElementsAre("before", "after"));
    const auto lines = err.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Message(lines[0]), Formatted(webview::kQueuedWorkFailedFormat, std::bad_alloc().what()));
    EXPECT_EQ(Message(lines[1]), Formatted(webview::kQueuedWorkFailedFormat, "reply failed"));
    EXPECT_TRUE(record().dispatchq.empty());
}

}  // namespace
