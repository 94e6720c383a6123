#include "internal/w32/openurl.h"

#include "internal/w32/structs.h"

namespace w32 {

namespace {

std::wstring SystemFolder() {
    wchar_t buf[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return {};
    }
    return std::wstring(buf, n);
}

}  // namespace

void OpenURL(const std::string& address) {
    // rundll32 is started by its full path in the system folder: looked up by
    // name, a rundll32.exe in the current folder or on PATH would run instead.
    const std::wstring folder = SystemFolder();
    const auto waddress = ToWide(address);
    if (folder.empty() || !waddress.ok()) {
        return;
    }
    const std::wstring program = folder + L"\\rundll32.exe";
    std::wstring commandLine = L"rundll32 url.dll,FileProtocolHandler " + waddress.value;

    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
}

}  // namespace w32
