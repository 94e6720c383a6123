// The launch sequence: prepare the profile folder, bring up the window, and
// guide the user to the WebView2 Runtime when no browser control can be made.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// Returns the run's exit code, for wWinMain to return.
int Launch();

// Asks the question in a box with no owner, Yes and No buttons and a warning
// icon; returns the box's result (IDYES, IDNO, or 0 when no box could be shown).
int AskYesNo(std::string_view caption, std::string_view text);

// Hands the address to the system's URL handler without waiting for it.
void OpenURL(const std::string& address);

// Creates the folder and any missing parents; failures are the caller's to ignore.
void MakeDirectories(const std::string& path);

}  // namespace shell
