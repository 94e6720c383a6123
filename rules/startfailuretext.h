// The words of the box that tells the user the browser control could not be
// started. Portable: the host's start-failure box (startfailure.cpp) shows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace edge {

// The codes that get advice of their own.
inline constexpr std::uint32_t kAccessDenied = 0x80070005;  // E_ACCESSDENIED
inline constexpr std::uint32_t kFileNotFound = 0x80070002;  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
// The runtime version the shell started with was uninstalled (an update
// removed it): HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED).
inline constexpr std::uint32_t kProductUninstalled = 0x80070666;

// The text before the code, the code's format, and what to try.
inline constexpr std::string_view kStartFailureLead = " could not start its browser control.\n\nError code: ";
inline constexpr char kStartFailureCodeFormat[] = "0x%08x";
// One sentence each; the access-denied one ends with the folder on a line of its own.
inline constexpr std::string_view kAccessDeniedAdvice =
    "Make sure you can write to the folder where the browser control keeps its data, then start the program "
    "again:\n";
inline constexpr std::string_view kFileNotFoundAdvice =
    "Reinstall the Microsoft Edge WebView2 Runtime from Microsoft, then start the program again.";
inline constexpr std::string_view kProductUninstalledAdvice =
    "The WebView2 Runtime was updated while Loomstead ran. Restart Loomstead; if this comes again, reinstall the "
    "Microsoft Edge WebView2 Runtime.";
inline constexpr std::string_view kOtherFailureAdvice =
    "Restart your computer and start the program again; if that does not help, reinstall the Microsoft Edge "
    "WebView2 Runtime.";

// The box's text for `code` (an HRESULT): `product` could not start its
// browser control, the code as 0x and eight hexadecimal digits, and one piece
// of advice; access denied names `dataFolder`, the profile folder.
std::string StartFailureMessage(std::string_view product, std::uint32_t code, std::string_view dataFolder);

}  // namespace edge
