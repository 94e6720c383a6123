// Standard error captured during a Windows test, and the shape of the
// logger's lines; used by the edge tests that check what is logged.
#pragma once

#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "internal/w32/w32.h"

namespace edge {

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
inline void ExpectOneLogLine(const std::string& output, const std::string& message) {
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

}  // namespace edge
