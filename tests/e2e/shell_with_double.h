// One run of the built loomstead.exe with the WebView2 runtime double beside
// it (the loader selection finds it as the system copy), following a scenario
// that the test writes, and what the run shows from outside: the double's log
// of every call the shell made into the "runtime", the shell's log lines on
// standard error, its windows and its exit code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/runtime_double_log.h"

namespace e2e {

// Where the build put the programs, as Windows paths.
struct DoubleRunPaths {
    std::wstring shell;          // loomstead.exe
    std::wstring runtimeDouble;  // the double's WebView2Loader.dll
    std::wstring workRoot;       // runs get fresh folders in here
};

// The class of a message box's window, the shell's missing-runtime prompt.
inline constexpr wchar_t kMessageBoxClass[] = L"#32770";

// A question the shell asks about a failed page, answered one way: the
// case's name, the button pressed (IDYES, IDNO), and how many reloads the
// double's log has once the answer is acted on.
struct AnswerCase {
    const char* name;
    int answer;
    std::size_t reloads;
};

class ShellWithDouble {
public:
    // Lays out a fresh folder (app\ with the program and the double,
    // `profileBase` as LOCALAPPDATA, the scenario and the log file) and starts
    // the program, with `variables` added to its environment.
    static errors::Result<std::unique_ptr<ShellWithDouble>> Start(
        const DoubleRunPaths& paths, std::string_view scenario, std::wstring_view stem,
        std::wstring_view profileBase = L"appdata",
        const std::vector<std::pair<std::wstring, std::wstring>>& variables = {});

    Child& Process() { return *child_; }
    // The copy of the program that runs (a second start of the same
    // installed program starts this one).
    const std::wstring& Program() const { return program_; }
    // The value LOCALAPPDATA had for the run.
    const std::wstring& ProfileBase() const { return profileBase_; }

    // The log as far as it is written.
    errors::Result<doublelog::Log> ReadLog() const;
    // The log once `done` holds for it. Fails at the timeout, or when the
    // process has ended and the finished log still does not satisfy `done`.
    errors::Result<doublelog::Log> WaitForLog(const std::function<bool(const doublelog::Log&)>& done,
                                              Duration timeout = kExitTimeout);

    // The exit code, once the process has ended without ever showing a
    // message box. A box showing up is an error at once (the process is then
    // ended), so a prompt cannot go unseen.
    errors::Result<DWORD> WaitForExitWithoutPrompt(Duration timeout = kExitTimeout);

    // Closes the shell's window as the user would, then its exit code as
    // WaitForExitWithoutPrompt gives it.
    errors::Result<DWORD> CloseAsTheUserWould();

    // The messages of the shell's log lines on standard error, each without
    // its "yyyy/mm/dd hh:mm:ss " prefix and line end, after the run's first
    // line (the version line, see IsStartLine). A line without the prefix, or
    // a first line that is not the version line, is an error.
    errors::Result<std::vector<std::string>> LoggedMessages() const;
    // LoggedMessages without the lines of a close at the user's hand (the
    // page asked first, and how the close went): for tests about something
    // else that end with such a close.
    errors::Result<std::vector<std::string>> LoggedMessagesBeforeTheClose() const;

    // Standard error and the double's log, for failure messages.
    std::string Report() const;

private:
    ShellWithDouble() = default;

    std::unique_ptr<TempFolder> work_;
    std::wstring profileBase_;
    std::wstring logPath_;
    std::wstring program_;
    std::unique_ptr<Child> child_;  // after work_: ended before its folder is removed
};

// Whether a log message is the line every run starts with: the product name,
// its version and the Windows build (main/startlog.h).
bool IsStartLine(std::string_view message);

// The shell's ICoreWebView2.Navigate calls of `log`, without those to
// about:blank with which a close at the user's hand asks the page first.
std::vector<const doublelog::Record*> PageNavigations(const doublelog::Log& log);

// `text` as a quoted scenario value: quotes, backslashes and line ends escaped, a lone
// surrogate as its \uXXXX escape, every other character as its UTF-8.
std::string ScenarioQuote(std::wstring_view text);

// The system's message for an error code, as FormatMessageW gives it (US
// English first, then the default language; line ends at the end removed),
// or "winapi error #<code in decimal>" when the system has none: the text the
// shell logs for a failed WebView2 call.
std::string SystemMessageFor(std::uint32_t code);

}  // namespace e2e
