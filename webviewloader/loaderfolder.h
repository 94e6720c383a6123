// Where the carried WebView2 loader is kept as a file: a folder of its own per
// carried version inside the profile folder. Portable; module.cpp asks it.
#pragma once

#include <string>
#include <string_view>

namespace webviewloader {

inline constexpr char kCarriedLoaderVersion[] = "1.0.992.28";
inline constexpr char kLoaderSubfolder[] = "Loader";
inline constexpr wchar_t kCarriedFileNameW[] = L"WebView2Loader.dll";

// <profile folder>\Loader\1.0.992.28, the profile folder found from
// LOCALAPPDATA's value ("" when unset) by the launch sequence's own rule, so
// that the loader lives beside the data it serves.
std::string CarriedLoaderFolder(std::string_view localAppData);

}  // namespace webviewloader
