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

#include "webview/popup.h"
#include "webview/webview.h"
#include "window_harness.h"

namespace {

using ::testing::ElementsAre;

// Standard error, where the logger writes, goes to a file while it lives.
class CapturedStandardError {
public:
    CapturedStandardError() {
        // Text buffered before the switch is flushed first, so that it goes to the old destination
        // and not into the captured file.
        std::fflush(stderr);
        saved_ = _dup(2);
        char name[L_tmpnam] = {};
        std::tmpnam(name);
        path_ = name;
        // Binary mode here and "rb" in Lines() keep line ends as written, so no '\r' is left on a
        // line to upset the exact comparisons.
        const int fd = _open(path_.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, 0600);
        // Descriptor 2 now refers to the file by itself, so the extra descriptor can be closed at
        // once.
        _dup2(fd, 2);
        _close(fd);
    }
    ~CapturedStandardError() { restore(); }

    // The lines written so far, the capture ended.
    std::vector<std::string> Lines() {
        // Restoring first flushes stderr into the file, so the read below sees everything logged
        // up to now.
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
    // Runs from Lines() and again from the destructor. Setting saved_ to -1 makes the second run
    // do nothing, so a closed descriptor is never duplicated or closed twice.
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

// Opens a main window for each test and clears the calls its host recorded while opening, so that
// a test sees only the calls it causes. The record and host are borrowed from what Open() returned
// and are not freed here.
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

// One kind of failure: thrower is called at the injection point, and logged is the text that the
// log line must carry for it.
struct ThrowCase {
    const char* name;
    std::function<void()> thrower;
    std::string logged;  // what the log line names
};

// A log line's message: the line without its "yyyy/mm/dd hh:mm:ss " prefix.
std::string Message(const std::string& line) { return line.size() > 20 ? line.substr(20) : line; }

// Builds the expected message from the same format constant that the window code exposes. The
// arguments go through C varargs, so strings must be passed as const char*, and the result is cut
// at 255 characters.
template <class... Args>
std::string Formatted(const char* format, Args... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

class WindowProcedureThrows : public Boundary, public ::testing::WithParamInterface<ThrowCase> {};

// Sends the same WM_SIZE twice, first with a host that throws and then with one that does not. The
// procedure is called directly, so its return value is checked without the system's message
// delivery in between.
TEST_P(WindowProcedureThrows, LogsOneLineReturnsZeroAndTheNextMessageIsHandled) {
    const auto& c = GetParam();
    host().resizeThrows = c.thrower;
    CapturedStandardError err;

    EXPECT_EQ(webview::wndproc(record().hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600)), 0);
    host().resizeThrows = nullptr;
    EXPECT_EQ(webview::wndproc(record().hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600)), 0);

    // Both calls reached the host, so the first failure did not stop the second message from being
    // handled.
    EXPECT_THAT(host().calls, ElementsAre("Resize", "Resize"));
    const auto lines = err.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Message(lines[0]), Formatted(webview::kWindowMessageFailedFormat, WM_SIZE, c.logged.c_str()));
}

// The thrown int does not derive from std::exception and has no what(), so its line must carry
// kUnknownException instead. The bad_alloc text is taken from the library at run time because its
// wording depends on the implementation.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, WindowProcedureThrows,
    ::testing::Values(ThrowCase{"OutOfMemory", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
                      ThrowCase{"RuntimeError", [] { throw std::runtime_error("the host broke"); }, "the host broke"},
                      ThrowCase{"NotAnException", [] { throw 42; }, webview::kUnknownException}),
    [](const auto& info) { return std::string(info.param.name); });

// Two functions that throw sit between two that do not, and a single WM_APP must get through all
// four. The result is "before" and "after" in ran, one log line for each failure in queue order,
// and an empty queue, so a failed function is not left to run again.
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

// ---- every kind of top-level window has the boundary ----------------------

// What the injected SetWindowPos throws; nothing while it is empty.
std::function<void()> g_setWindowPosThrows;

// Throws before the real call, so a failing message leaves the window where it was. With no
// thrower set it passes everything through.
BOOL WINAPI ThrowingSetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    if (g_setWindowPosThrows) g_setWindowPosThrows();
    return ::SetWindowPos(hwnd, after, x, y, cx, cy, flags);
}

enum class Kind { Main, Popup };

struct KindThrowCase {
    const char* name;
    Kind kind;
    ThrowCase thrown;
};

// Runs the same check against the main window's procedure and the pop-up's, since each is a
// separate entry point that exceptions could leave.
class TopLevelThrows : public Boundary, public ::testing::WithParamInterface<KindThrowCase> {};

// WM_DPICHANGED is handled alike for both kinds; SetWindowPos, which it calls
// to take the suggested rectangle, is where the failure is injected.
TEST_P(TopLevelThrows, LogsOneLineReturnsZeroAndTheNextMessageIsHandled) {
    const auto& c = GetParam();
    HWND hwnd = record().hwnd;
    WNDPROC proc = &webview::wndproc;
    // The pop-up is created from the main window's handle and brings its own procedure; the rest
    // of the test is the same for both kinds.
    if (c.kind == Kind::Popup) {
        webview::PopupWindow* popup =
            webview::PopupWindow::Create(webview::PopupLook{"pop-up", 2}, record().hwnd, {}, 0);
        ASSERT_NE(popup, nullptr);
        hwnd = popup->hwnd;
        proc = &webview::popupwndproc;
    }
    // Swapped in only once the window under test exists, so creating the pop-up does not go
    // through the replacement.
    windowtest::ReplacedEntry<decltype(::SetWindowPos)> entry(w32::SetWindowPos, ThrowingSetWindowPos);
    // Written as origin plus size: 700 by 500 at (120, 80), giving right 820 and bottom 580.
    // lParam points at this local, which works because the procedure is called synchronously.
    RECT suggested{120, 80, 120 + 700, 80 + 500};
    const auto lp = reinterpret_cast<LPARAM>(&suggested);
    g_setWindowPosThrows = c.thrown.thrower;
    CapturedStandardError err;

    EXPECT_EQ(proc(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), lp), 0);
    g_setWindowPosThrows = nullptr;
    EXPECT_EQ(proc(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), lp), 0);

    const auto lines = err.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Message(lines[0]),
              Formatted(webview::kWindowMessageFailedFormat, WM_DPICHANGED, c.thrown.logged.c_str()));
    // The second message must really have moved the window: its edges equal the suggested
    // rectangle, which the first, failed message could not have applied.
    const RECT r = windowtest::WindowRect(hwnd);
    EXPECT_EQ(r.left, suggested.left);
    EXPECT_EQ(r.top, suggested.top);
    EXPECT_EQ(r.right, suggested.right);
    EXPECT_EQ(r.bottom, suggested.bottom);
}

// The inner ThrowCase names are empty because the test names come from the outer KindThrowCase.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TopLevelThrows,
    ::testing::Values(
        KindThrowCase{
            "MainRuntimeError", Kind::Main, {"", [] { throw std::runtime_error("moved badly"); }, "moved badly"}},
        KindThrowCase{"PopupOutOfMemory", Kind::Popup, {"", [] { throw std::bad_alloc(); }, std::bad_alloc().what()}},
        KindThrowCase{
            "PopupRuntimeError", Kind::Popup, {"", [] { throw std::runtime_error("moved badly"); }, "moved badly"}},
        KindThrowCase{"PopupNotAnException", Kind::Popup, {"", [] { throw 42; }, webview::kUnknownException}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
