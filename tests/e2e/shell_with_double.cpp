/*
 * Sets up one run of the shell in a folder of its own, then turns what the run leaves behind into
 * results a test can check. Start builds the folder, the environment and the child process, and
 * the methods after it rely on the child it stored. They read the log file and standard error
 * afresh on each call, so two calls during a run can differ. CloseAsTheUserWould ends in
 * WaitForExitWithoutPrompt, which lets standard error settle, so the logged messages are complete
 * once it has returned an exit code. The free functions prepare or recognise the texts that tests
 * compare.
 */
#include "tests/e2e/shell_with_double.h"

#include <cctype>
#include <cstdio>
#include <chrono>
#include <thread>

#include "internal/product/product.h"
#include "rules/closerule.h"
#include "webview/webview.h"

namespace e2e {

namespace {

// The variables the double reads; tests/fakes/runtime/README.md.
constexpr wchar_t kScenarioVariable[] = L"LOOMSTEAD_FAKE_SCENARIO";
constexpr wchar_t kLogVariable[] = L"LOOMSTEAD_FAKE_LOG";

// Also sets the quiet time before standard error counts as complete: three rounds of 50 ms, so at
// least 150 ms.
constexpr Duration kPoll{50};
// Rounds of kPoll without new standard error before it counts as complete.
constexpr int kQuietRounds = 3;

// "yyyy/mm/dd hh:mm:ss ": digits where the pattern has 0.
constexpr std::string_view kPrefixPattern = "0000/00/00 00:00:00 ";

// Checks the shape only, so "9999/99/99 99:99:99 " passes. A line of exactly the 20 prefix
// characters passes too and gives an empty message.
bool HasLogPrefix(std::string_view line) {
    if (line.size() < kPrefixPattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kPrefixPattern.size(); ++i) {
        const char p = kPrefixPattern[i];
        const char c = line[i];
        // The cast matters because isdigit is undefined for a negative char, which a byte above
        // 0x7F can be.
        if (p == '0' ? std::isdigit(static_cast<unsigned char>(c)) == 0 : c != p) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsStartLine(std::string_view message) {
    // The space after the name keeps a longer word that merely begins with the product name from
    // matching.
    const std::string lead = std::string(shell::ProductName) + " ";
    return message.substr(0, lead.size()) == lead && message.find(" on Windows ") != std::string_view::npos;
}

errors::Result<std::unique_ptr<ShellWithDouble>> ShellWithDouble::Start(
    const DoubleRunPaths& paths, std::string_view scenario, std::wstring_view stem, std::wstring_view profileBase,
    const std::vector<std::pair<std::wstring, std::wstring>>& variables) {
    using R = errors::Result<std::unique_ptr<ShellWithDouble>>;
    // The constructor is private, so make_unique could not call it. An early return below destroys
    // this object together with what it holds so far.
    std::unique_ptr<ShellWithDouble> run(new ShellWithDouble());
    auto folder = TempFolder::Create(paths.workRoot, stem);
    if (!folder.ok()) {
        return R{nullptr, folder.err};
    }
    run->work_ = std::move(folder.value);
    run->profileBase_ = *run->work_ / profileBase;
    run->logPath_ = *run->work_ / L"runtime.log";
    const std::wstring scenarioPath = *run->work_ / L"scenario.txt";
    // Both the scenario and the profile folder must exist before the launch, because the child
    // gets their paths through its environment.
    if (auto err = WriteBytes(scenarioPath, scenario)) {
        return R{nullptr, err};
    }
    if (auto err = MakeFolders(run->profileBase_)) {
        return R{nullptr, err};
    }

    LaunchSpec launch;
    launch.program = paths.shell;
    launch.folder = *run->work_ / L"app";
    launch.besideFiles.push_back(paths.runtimeDouble);
    const std::size_t slash = paths.shell.find_last_of(L"\\/");
    // Derived from the file name alone, so C:\out\loomstead.exe becomes loomstead.exe inside the
    // app folder. It must stay in step with where Launch puts the program.
    run->program_ = JoinPath(launch.folder, slash == std::wstring::npos ? paths.shell : paths.shell.substr(slash + 1));
    launch.environment.Set(L"LOCALAPPDATA", run->profileBase_)
        .Set(kScenarioVariable, scenarioPath)
        .Set(kLogVariable, run->logPath_);
    // These come after the run's own three variables. Passing one of those names here does not
    // change ProfileBase() or the log path that ReadLog uses.
    for (const auto& [name, value] : variables) {
        launch.environment.Set(name, value);
    }
    auto child = Child::Launch(launch);
    if (!child.ok()) {
        return R{nullptr, child.err};
    }
    run->child_ = std::move(child.value);
    return errors::Ok(std::move(run));
}

errors::Result<doublelog::Log> ShellWithDouble::ReadLog() const {
    auto bytes = ReadBytes(logPath_);
    if (!bytes.ok()) {
        return errors::Fail<doublelog::Log>(*bytes.err);
    }
    return doublelog::Log::Parse(bytes.value);
}

errors::Result<doublelog::Log> ShellWithDouble::WaitForLog(const std::function<bool(const doublelog::Log&)>& done,
                                                           Duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Whether the process still runs is read before the log, so that a
        // log read after the end is complete.
        const bool running = child_->Running();
        // An unreadable log is not fatal while the process runs; the next round tries again. The
        // log is checked before the deadline, so even a zero timeout gets one look.
        auto log = ReadLog();
        if (log.ok() && done(log.value)) {
            return log;
        }
        if (!running) {
            return errors::Fail<doublelog::Log>(
                errors::Error("the program ended before the log showed what the test waits for" +
                              (log.ok() ? std::string() : ": " + log.err->Text())));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return errors::Fail<doublelog::Log>(errors::Error("the log did not show what the test waits for within " +
                                                              std::to_string(timeout.count()) + " ms"));
        }
        std::this_thread::sleep_for(kPoll);
    }
}

// Waits for the window first, so a test may call it straight after Start. If the window or the
// close request fails, the process is not killed here.
errors::Result<DWORD> ShellWithDouble::CloseAsTheUserWould() {
    auto window = child_->WaitForWindow(webview::kWindowClass, std::nullopt);
    if (!window.ok()) {
        return errors::Fail<DWORD>(std::move(*window.err));
    }
    if (auto err = AskToClose(window.value)) {
        return errors::Fail<DWORD>(std::move(*err));
    }
    return WaitForExitWithoutPrompt();
}

errors::Result<DWORD> ShellWithDouble::WaitForExitWithoutPrompt(Duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (child_->Running()) {
        // The zero timeout makes this a single look, leaving the waiting to this loop and its own
        // deadline.
        if (child_->WaitForWindow(kMessageBoxClass, std::nullopt, Duration{0}).ok()) {
            child_->Kill();
            return errors::Fail<DWORD>(errors::Error("the program showed a message box"));
        }
        // Unlike the message box case, running out of time leaves the process alive, so the caller
        // can still inspect it.
        if (std::chrono::steady_clock::now() >= deadline) {
            return errors::Fail<DWORD>(
                errors::Error("the program still runs after " + std::to_string(timeout.count()) + " ms"));
        }
        std::this_thread::sleep_for(kPoll);
    }
    auto code = child_->WaitForExit(Duration{0});
    // The harness reads standard error on a thread of its own, and a read it
    // began just before the end can still be on its way after WaitForExit
    // returns (seen about once in a hundred runs under Wine). What the
    // process wrote is final once the text stays the same for a few rounds
    // of that thread's polling.
    std::size_t seen = child_->StandardError().size();
    // Any growth resets the count, so the three equal readings must be consecutive. There is no
    // deadline: the loop relies on the ended process adding no more text.
    for (int quiet = 0; quiet < kQuietRounds;) {
        std::this_thread::sleep_for(kPoll);
        const std::size_t now = child_->StandardError().size();
        quiet = now == seen ? quiet + 1 : 0;
        seen = now;
    }
    return code;
}

std::vector<const doublelog::Record*> PageNavigations(const doublelog::Log& log) {
    std::vector<const doublelog::Record*> found;
    // The quotes are part of the comparison because the logged argument is held in its quoted
    // form.
    const std::string close = "\"" + std::string(edge::kCloseAddress) + "\"";
    for (const doublelog::Record* r : log.Calls("ICoreWebView2.Navigate")) {
        if (r->In("uri") != close) {
            found.push_back(r);
        }
    }
    return found;
}

errors::Result<std::vector<std::string>> ShellWithDouble::LoggedMessagesBeforeTheClose() const {
    auto messages = LoggedMessages();
    if (!messages.ok()) {
        return messages;
    }
    const std::string_view atOnce(edge::kCloseAtOnceFormat);
    // The text after the first % varies from run to run, so only the fixed part before it is
    // compared. The format must not begin with %, or the empty prefix would match every message.
    const std::string_view atOncePrefix = atOnce.substr(0, atOnce.find('%'));
    // Matching lines are dropped wherever they stand, not just at the end, and the rest keep their
    // order.
    std::erase_if(messages.value, [&](const std::string& m) {
        return m == edge::kCloseAskingText || m == edge::kCloseLeftText || m == edge::kCloseStayedText ||
               m.starts_with(atOncePrefix);
    });
    return messages;
}

errors::Result<std::vector<std::string>> ShellWithDouble::LoggedMessages() const {
    const std::string err = child_->StandardError();
    std::vector<std::string> messages;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t nl = err.find('\n', start);
        if (nl == std::string::npos) {
            // A last line without a line end still counts. For "A\nB" the second round takes nl as
            // 3, and start becomes 4, which ends the loop.
            nl = err.size();
        }
        std::string_view line(err.data() + start, nl - start);
        // The C runtime's text-mode standard error ends lines with CR LF.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!HasLogPrefix(line)) {
            return errors::Fail<std::vector<std::string>>(
                errors::Error("standard error line without the date and time: " + std::string(line)));
        }
        messages.emplace_back(line.substr(kPrefixPattern.size()));
        start = nl + 1;
    }
    // Every run starts with the version line; the messages are what follows it.
    if (messages.empty() || !IsStartLine(messages.front())) {
        return errors::Fail<std::vector<std::string>>(
            errors::Error("the first log line does not name the shell's version and the Windows build"));
    }
    // A run that logged nothing but the version line therefore gives an empty list, not an error.
    messages.erase(messages.begin());
    return errors::Ok(std::move(messages));
}

std::string ShellWithDouble::Report() const {
    std::string report = "\n--- standard error of the shell ---\n" + child_->StandardError();
    // Takes the raw bytes instead of ReadLog, so a log that does not parse still shows up in the
    // failure message.
    const auto log = ReadBytes(logPath_);
    report += "\n--- runtime double log ---\n" + (log.ok() ? log.value : log.err->Text());
    return report;
}

std::string ScenarioQuote(std::wstring_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        // The length check comes first, so a high surrogate at the very end counts as lone. D83D
        // followed by DE00 is a pair; D83D followed by a letter is not.
        const bool pairs = high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (pairs) {
            // Both halves are converted in one call, since neither is a character by itself; the
            // extra step then skips the second half.
            out += Narrow(text.substr(i, 2));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // Holds the backslash, the u, four digits and the terminator, seven in all; a
            // surrogate never needs more than four hex digits.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unit);
            out += escape;
        } else if (unit == L'"' || unit == L'\\') {
            out += '\\';
            out += static_cast<char>(unit);
        } else if (unit == L'\n') {
            out += "\\n";  // a scenario directive is one line
        } else if (unit == L'\r') {
            out += "\\r";
        } else {
            out += Narrow(text.substr(i, 1));
        }
    }
    return out + "\"";
}

std::string SystemMessageFor(std::uint32_t code) {
    // No arguments are passed, so inserts such as %1 must stay as they are in the message.
    constexpr DWORD kFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    for (const DWORD language : {0x409u, 0u}) {
        wchar_t buffer[300] = {};
        DWORD n = ::FormatMessageW(kFlags, nullptr, code, language, buffer, 300, nullptr);
        // Shortens only the count. A text made of nothing but line ends drops to zero and is
        // treated like a missing message, so the next language is tried.
        while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n')) {
            --n;
        }
        if (n > 0) {
            return Narrow(std::wstring_view(buffer, n));
        }
    }
    // The code is unsigned, so 0x80070005 would appear as 2147942405 and not as a negative number.
    return "winapi error #" + std::to_string(code);
}

}  // namespace e2e
