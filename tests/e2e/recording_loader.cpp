// A WebView2Loader.dll that records the user data folder the shell asks for
// and then answers as Microsoft's loader does on a machine without the
// WebView2 Runtime: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), no completion.
// Placed beside loomstead.exe it is the copy the system's library search
// finds, so a test sees the profile path exactly as the runtime would get it.
// The folder is appended, as UTF-8 and followed by a line feed, to the file
// named by LOOMSTEAD_E2E_LOADER_LOG (a Windows path).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cwchar>
#include <string>

#include "tests/e2e/recording_loader.h"

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR /*browserExecutableFolder*/, PCWSTR userDataFolder,
                                             void* /*environmentOptions*/, void* /*environmentCreatedHandler*/) {
    wchar_t logPath[4096];
    const DWORD n = ::GetEnvironmentVariableW(e2e::kLoaderLogVariable, logPath, 4096);
    if (n > 0 && n < 4096) {
        std::string line;
        if (userDataFolder == nullptr) {
            line = e2e::kLoaderNullFolder;
        } else {
            const int len = static_cast<int>(std::wcslen(userDataFolder));
            const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, userDataFolder, len, nullptr, 0, nullptr, nullptr);
            line.assign(static_cast<std::size_t>(bytes), '\0');
            ::WideCharToMultiByte(CP_UTF8, 0, userDataFolder, len, line.data(), bytes, nullptr, nullptr);
        }
        line += '\n';
        HANDLE f = ::CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            ::WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            ::CloseHandle(f);
        }
    }
    return e2e::kLoaderAnswer;
}
