// The browser loader: which copy of Microsoft's WebView2 loader library serves
// the environment-creation call. The system copy (a WebView2Loader.dll beside
// the executable or in the system folder) is tried on every call until it is
// loaded and has the entry; otherwise the copy carried in this executable
// serves, set up at most once per process: written to (or found verified in)
// the profile folder's Loader\<version> folder and loaded from there by the
// system, or, when no file can be kept there, mapped from memory.
#pragma once

#include <cstdint>

#include "internal/errors/errors.h"

namespace webviewloader {

// Forwards to the loader library's export of the same name; value = the
// entry's HRESULT (0 when err is set). The four arguments are passed on
// unchanged: browser folder (PCWSTR or 0), user data folder (PCWSTR), options
// (COM pointer or 0), completion handler (COM pointer).
errors::Result<std::uintptr_t> CreateCoreWebView2EnvironmentWithOptions(std::uintptr_t browserExecutableFolder,
                                                                        std::uintptr_t userDataFolder,
                                                                        std::uintptr_t environmentOptions,
                                                                        std::uintptr_t environmentCreatedHandler);

}  // namespace webviewloader
