// A stand-in program for testing the end-to-end harness itself, so that what
// the harness reports about the shell can be trusted:
//   probe box     shows a Yes/No warning box and exits with MessageBoxW's result
//   probe report  writes LOCALAPPDATA and its current folder to standard error
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <vector>

#include "tests/e2e/probe.h"

namespace {

void WriteError(const std::wstring& text) {
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n, nullptr, nullptr);
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

std::wstring Variable(const wchar_t* name) {
    const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) {
        return e2e::kProbeUnset;
    }
    std::vector<wchar_t> buf(needed);
    const DWORD got = ::GetEnvironmentVariableW(name, buf.data(), needed);
    return std::wstring(buf.data(), got);
}

std::wstring CurrentFolder() {
    const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
    std::vector<wchar_t> buf(needed + 1);
    const DWORD got = ::GetCurrentDirectoryW(needed + 1, buf.data());
    return std::wstring(buf.data(), got);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR args, int) {
    const std::wstring mode = args != nullptr ? args : L"";
    if (mode == e2e::kProbeBox) {
        return ::MessageBoxW(nullptr, e2e::kProbeText, e2e::kProbeCaption, MB_YESNO | MB_ICONWARNING);
    }
    if (mode == e2e::kProbeReport) {
        WriteError(std::wstring(L"LOCALAPPDATA=") + Variable(L"LOCALAPPDATA") + L"\n");
        WriteError(L"cwd=" + CurrentFolder() + L"\n");
        return 0;
    }
    return 2;
}
