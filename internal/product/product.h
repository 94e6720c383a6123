// The product's names and places that every layer shares: what the windows
// and boxes are called, where the maker keeps its data, which icon the
// resources carry, where the application lives and where its profile is.
// A leaf: portable, no Windows headers, and it includes nothing of the shell,
// so the launch sequence, the window, the host and the loader can all use it.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace shell {

// The title of every window and box, and the last folder of the profile.
inline constexpr std::string_view ProductName = "Loomstead";
// The maker's folder under the per-user application data.
inline constexpr std::string_view MakerFolder = "Tamberlyn";
// The resource number of the icon group (main/resources.rc).
inline constexpr int kIconGroup = 2;
// The path of the web application on its host.
inline constexpr std::string_view ProductPath = "/ls/";

// The origins a Loomstead pop-up may show besides the application's own (a
// sign-in provider's, say), as addresses whose origin counts. Every other
// site opens in the user's browser. Empty: adding one is a deliberate change,
// and its test (tests/native/internal/product_test.cpp) says so.
inline constexpr std::array<std::string_view, 0> kPopupOrigins{};

// https://<application host>/ls/
std::string ProductAddress();
// LOCALAPPDATA\Tamberlyn\Loomstead, given LOCALAPPDATA's value ("" when unset).
std::string ProfileFolder(std::string_view localAppData);

}  // namespace shell
