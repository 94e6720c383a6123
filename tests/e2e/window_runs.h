// What the window end-to-end tests share: a run of the shell with the
// runtime double that ends by itself (its scenario closes the window), the
// double's window reports read back, and the registry values a run leaves
// behind (the saved placement, the prefix's DPI).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/shell_with_double.h"

namespace e2e::window {

// A `note window` line of the double: where the shell's window and the focus
// were at that moment (tests/fakes/runtime/README.md).
struct Report {
    std::size_t index = 0;  // in the log
    std::string tag;
    RECT rect{};
    RECT client{};
    RECT host{};        // the control's window, in client coordinates
    std::string focus;  // host, shell, other, none
    bool zoomed = false;
    bool iconic = false;
    unsigned dpi = 0;
    RECT work{};
};

std::optional<RECT> ParseRect(std::string_view value);
// The report with that tag; nothing when there is none.
std::optional<Report> ReportTagged(const doublelog::Log& log, std::string_view tag);

struct Finished {
    doublelog::Log log;
    DWORD exitCode = 0;
    std::vector<std::string> messages;  // the shell's log lines
    std::string report;                 // for failure messages
};

// Runs the shell until it ends; the scenario must close the window.
errors::Result<Finished> RunToEnd(const DoubleRunPaths& paths, std::string_view scenario, std::wstring_view stem);

// The scenario's closing step, after everything else.
inline constexpr char kCloseAtTheEnd[] = "step after=300ms\nclose\n";

// The shell's saved placement (HKCU\Software\Tamberlyn\Loomstead), shared by
// every run in this prefix.
std::optional<std::wstring> SavedPlacement();
void ForgetPlacement();
void SetSavedPlacement(const std::wstring& text);

// The prefix's DPI (HKCU\Control Panel\Desktop, LogPixels), read by every
// program started after it is set.
void SetLogPixels(DWORD dpi);

std::string Show(const RECT& r);
bool Inside(const RECT& inner, const RECT& outer);

}  // namespace e2e::window
