/*
 * Runs the shell to its end and turns the double's log into values that tests can compare.
 * RunToEnd gathers exit code, log and messages into a Finished; ReportTagged then picks one window
 * note from that log and reads its rectangles through ParseRect. The registry functions work on
 * per-user values that outlast a process, so a test has to set or clear them before the run that
 * should see them.
 */
#include "tests/e2e/window_runs.h"

#include <cstdio>
#include <cstdlib>

#include "webview/placement.h"

namespace e2e::window {

std::optional<RECT> ParseRect(std::string_view value) {
    RECT r{};
    long v[4] = {};
    const std::string text(value);
    // All four numbers must convert: "{0,0,1366,860}" gives 4, while an empty string or
    // "{0,0,1366}" gives fewer and yields no rectangle.
    if (std::sscanf(text.c_str(), "{%ld,%ld,%ld,%ld}", &v[0], &v[1], &v[2], &v[3]) != 4) {
        return std::nullopt;
    }
    r = RECT{v[0], v[1], v[2], v[3]};
    return r;
}

std::optional<Report> ReportTagged(const doublelog::Log& log, std::string_view tag) {
    const doublelog::Record* rec = log.FirstWith("note", "window", "tag", tag);
    if (rec == nullptr) {
        return std::nullopt;
    }
    Report r;
    r.index = rec->index;
    r.tag = std::string(tag);
    // A missing or unreadable rectangle becomes all zeros, so the report itself still comes back.
    auto rect = [&](const char* key) { return ParseRect(rec->In(key).value_or("")).value_or(RECT{}); };
    r.rect = rect("rect");
    r.client = rect("client");
    r.host = rect("host");
    r.work = rect("work");
    r.focus = rec->In("focus").value_or("");
    r.zoomed = rec->In("zoomed") == std::optional<std::string>("1");
    r.iconic = rec->In("iconic") == std::optional<std::string>("1");
    r.dpi = static_cast<unsigned>(std::strtoul(rec->In("dpi").value_or("0").c_str(), nullptr, 10));
    return r;
}

errors::Result<Finished> RunToEnd(const DoubleRunPaths& paths, std::string_view scenario, std::wstring_view stem) {
    auto started = ShellWithDouble::Start(paths, scenario, stem);
    if (!started.ok()) {
        return errors::Fail<Finished>(*started.err);
    }
    auto& run = *started.value;
    Finished f;
    auto code = run.WaitForExitWithoutPrompt(Duration{60000});
    // Taken before the exit code is checked, so that a failed wait also carries the report in its
    // error text.
    f.report = run.Report();
    if (!code.ok()) {
        return errors::Fail<Finished>(errors::Error(code.err->Text() + "\n" + f.report));
    }
    f.exitCode = code.value;
    auto log = run.ReadLog();
    if (!log.ok()) {
        return errors::Fail<Finished>(*log.err);
    }
    f.log = std::move(log.value);
    auto messages = run.LoggedMessages();
    // Unreadable messages don't fail the run; the list just stays empty.
    if (messages.ok()) {
        f.messages = std::move(messages.value);
    }
    return errors::Ok(std::move(f));
}

std::optional<std::wstring> SavedPlacement() {
    wchar_t buf[256] = {};
    // The size is in bytes, not characters. A value too long for the buffer fails the call and
    // reads as no placement.
    DWORD bytes = sizeof buf;
    if (::RegGetValueW(HKEY_CURRENT_USER, webview::kPlacementKey, webview::kPlacementValue, RRF_RT_REG_SZ, nullptr, buf,
                       &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(buf);
}

void ForgetPlacement() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, webview::kPlacementKey, webview::kPlacementValue); }

// The size counts the terminating null: 22 characters are stored as 46 bytes.
void SetSavedPlacement(const std::wstring& text) {
    ::RegSetKeyValueW(HKEY_CURRENT_USER, webview::kPlacementKey, webview::kPlacementValue, REG_SZ, text.c_str(),
                      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void SetLogPixels(DWORD dpi) {
    ::RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &dpi, sizeof dpi);
}

std::string Show(const RECT& r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "{%ld,%ld,%ld,%ld}", r.left, r.top, r.right, r.bottom);
    return buf;
}

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

}  // namespace e2e::window
