// The loader export: reads the test's scenario and log path, starts a session,
// and accepts or refuses the environment request as the scenario says.
#include <windows.h>

#include <string>

#include "interfaces.h"
#include "log.h"
#include "profile.h"
#include "objects.h"
#include "probe.h"
#include "process_exit.h"
#include "scenario.h"
#include "session.h"

namespace runtime_double {
namespace {

constexpr wchar_t kScenarioVariable[] = L"LOOMSTEAD_FAKE_SCENARIO";
constexpr wchar_t kBackgroundVariable[] = L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR";
constexpr wchar_t kLogVariable[] = L"LOOMSTEAD_FAKE_LOG";
constexpr wchar_t kTimesVariable[] = L"LOOMSTEAD_FAKE_TIMES";
// Returned when the scenario cannot be read: HRESULT_FROM_WIN32(ERROR_INVALID_DATA).
constexpr HRESULT kBadScenario = static_cast<HRESULT>(0x8007000d);

// An environment variable holding a path; a Unix path (as a test on the Linux
// side writes it) becomes the Z: path that Wine maps to it.
std::wstring pathVariable(const wchar_t* name) {
    wchar_t buffer[4096];
    DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
    if (n == 0 || n >= 4096) return {};
    std::wstring value(buffer, n);
    if (value[0] == L'/') {
        for (wchar_t& c : value)
            if (c == L'/') c = L'\\';
        value = L"Z:" + value;
    }
    return value;
}

std::string narrow(const std::wstring& text) {
    std::string quoted = Quote(text.c_str(), text.size());
    return quoted.substr(1, quoted.size() - 2);
}

errors::Result<std::string> readFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return errors::Fail<std::string>(
            errors::Error("cannot open scenario " + narrow(path), static_cast<std::uint32_t>(GetLastError())));
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    CloseHandle(file);
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return errors::Ok(std::move(text));
}

errors::Result<Scenario> loadScenario(const std::wstring& path) {
    if (path.empty()) return errors::Ok(Scenario{});
    auto text = readFile(path);
    if (!text.ok()) return errors::Fail<Scenario>(*text.err);
    return ParseScenario(text.value, &IsKnownMethod);
}

void tellStandardError(const std::string& message) {
    std::string line = "runtime double: " + message + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// The runtime's browser process starts with the environment the host has
// when it asks for one: WEBVIEW2_DEFAULT_BACKGROUND_COLOR is read here, once,
// and becomes the first default background of every controller.
void readBackgroundVariable(Session& s) {
    wchar_t buffer[64];
    const DWORD n = GetEnvironmentVariableW(kBackgroundVariable, buffer, 64);
    if (n == 0) return;  // unset (or empty): the controllers start white
    const std::wstring value = n < 64 ? std::wstring(buffer, n) : std::wstring(L"(too long)");
    BackgroundColor color;
    const bool parsed = n < 64 && ParseBackgroundVariable(value.c_str(), &color);
    if (parsed) {
        s.hasBackgroundVariable = true;
        s.backgroundVariable = color;
    }
    Note("background-variable",
         "value=" + Quote(value.c_str(), value.size()) + " color=" + (parsed ? ColorValue(color) : "ignored"));
}

// The two moments of a start that no log line has: when the system created
// this process, and when the entry was called (before the double did
// anything), in the times file only.
void noteStartMoments(long long entered) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        WriteTimesLine(UnixMicroseconds(created), "process-created");
    WriteTimesLine(entered, "entry-called");
}

HRESULT createEnvironment(const wchar_t* browserExecutableFolder, const wchar_t* userDataFolder,
                          void* environmentOptions, void* handler) {
    const long long entered = MicrosecondsNow();
    OpenLog(pathVariable(kLogVariable));
    OpenTimes(pathVariable(kTimesVariable));
    noteStartMoments(entered);
    const std::wstring scenarioPath = pathVariable(kScenarioVariable);
    auto scenario = loadScenario(scenarioPath);

    LogLine call("call", "WebView2Loader.CreateCoreWebView2EnvironmentWithOptions");
    call.Field("browserExecutableFolder", TextValue(browserExecutableFolder))
        .Field("userDataFolder", TextValue(userDataFolder))
        .Field("environmentOptions", PointerValue(environmentOptions))
        .Field("environmentCreatedHandler", PointerValue(handler));

    if (!scenario.ok()) {
        Error("scenario", scenario.err->message);
        tellStandardError(scenario.err->message);
        call.Arrow().Field("hr", HresultValue(kBadScenario)).Field("note", "bad-scenario").Write();
        return kBadScenario;
    }
    Session* s = NewSession(std::move(scenario.value));
    s->scenarioPath = scenarioPath;
    SetExitDelay(s->scenario.exitDelayMs);
    Note("session", "id=" + Decimal(s->id) + " pid=" + UnsignedDecimal(GetCurrentProcessId()) + " thread=" +
                        UnsignedDecimal(s->thread) + " scenario=" + Quote(scenarioPath.c_str(), scenarioPath.size()) +
                        " window=" + PointerValue(s->window));
    readBackgroundVariable(*s);

    if (handler == nullptr || !Callable(handler, 4)) {
        call.Arrow().Field("hr", HresultValue(E_INVALIDARG)).Field("note", "bad-argument").Write();
        return E_INVALIDARG;
    }
    Creation c = s->scenario.environment;
    // Each call of the entry in this process is one try (see Creation::tries).
    if (CountCreation(*s, 0) >= c.tries && c.tries >= 0) {
        const bool closeFirst = c.closeWindowFirst;
        c = Creation{};
        c.closeWindowFirst = closeFirst;
    }
    if (c.returns != 0) {
        // As the real loader does when it cannot start: the handler is never called.
        HRESULT hr = static_cast<HRESULT>(c.returns);
        call.Arrow().Field("hr", HresultValue(hr)).Field("note", "scenario-returns").Write();
        return hr;
    }
    call.Arrow().Field("hr", HresultValue(S_OK)).Write();

    // The profile folder's browser process group (profile.h): another
    // process's with other options, or one still ending, fails the creation.
    if (const HRESULT profile = ClaimProfileFolder(userDataFolder, environmentOptions != nullptr); FAILED(profile)) {
        c.completion = static_cast<std::uint32_t>(profile);
        c.object = Creation::Object::No;
    }
    s->environment = NewEnvironment(*s);
    HandlerAddRef(*s, Handler::EnvironmentCompleted, handler);
    ProbeHandler(*s, Handler::EnvironmentCompleted, handler);
    if (c.closeWindowFirst) CloseShellWindow(*s, "environment");

    Completion done{};
    done.kind = Handler::EnvironmentCompleted;
    done.handler = handler;
    done.errorCode = static_cast<HRESULT>(c.completion);
    done.argName = "createdEnvironment";
    done.object = HandsObject(c) ? &s->environment->com : nullptr;
    done.delayMs = c.delayMs;
    Schedule(*s, done);
    return S_OK;
}

}  // namespace
}  // namespace runtime_double

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(const wchar_t* browserExecutableFolder, const wchar_t* userDataFolder,
                                             void* environmentOptions, void* environmentCreatedHandler) {
    // The shell may judge this call by the thread's last-error code; the double's
    // own work must not leave one behind.
    const DWORD saved = GetLastError();
    HRESULT hr = runtime_double::createEnvironment(browserExecutableFolder, userDataFolder, environmentOptions,
                                                   environmentCreatedHandler);
    SetLastError(saved);
    return hr;
}
