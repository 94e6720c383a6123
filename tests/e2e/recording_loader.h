// What the end-to-end tests and the recording WebView2Loader.dll agree on.
#pragma once

#include <cstdint>

namespace e2e {

inline constexpr wchar_t kLoaderLogVariable[] = L"LOOMSTEAD_E2E_LOADER_LOG";
// Recorded when the shell passes no folder at all.
inline constexpr char kLoaderNullFolder[] = "(null)";
// What Microsoft's loader returns when no WebView2 Runtime is installed:
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
inline constexpr std::int32_t kLoaderAnswer = static_cast<std::int32_t>(0x80070002u);

}  // namespace e2e
