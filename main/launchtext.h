// The launch sequence's own fixed values and texts; the names and places the
// other layers share too are the product's (internal/product/product.h).
#pragma once

#include <string>
#include <string_view>

#include "internal/product/product.h"

namespace shell {

inline constexpr std::string_view ProfileBaseVariable = "LOCALAPPDATA";

inline constexpr std::string_view DownloadPath = "/microsoft-edge/webview2/";
inline constexpr std::string_view DownloadFragment = "#download-section";

// The two pieces of the missing-runtime text that stand around ProductName.
inline constexpr std::string_view MissingRuntimeLead =
    " needs the Microsoft Edge WebView2 Runtime (free, from Microsoft).\n\nOpen the download page now?\n(No = open ";
inline constexpr std::string_view MissingRuntimeTail = " in your web browser instead)";

inline constexpr int kWindowWidth = 1366;
inline constexpr int kWindowHeight = 860;

// https://<download host>/microsoft-edge/webview2/#download-section
std::string DownloadAddress();
// The four-line text of the missing-runtime box.
std::string MissingRuntimeMessage();

}  // namespace shell
