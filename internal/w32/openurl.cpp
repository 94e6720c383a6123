#include "internal/w32/openurl.h"

#include "internal/errors/ignore.h"
#include "internal/w32/childprocess.h"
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
    const auto waddress = WideArg(address, "address to open");
    if (folder.empty() || !waddress) {
        return;
    }
    errors::IgnoreResult(
        StartDetachedProcess(folder + L"\\rundll32.exe", L"rundll32 url.dll,FileProtocolHandler " + *waddress),
        "the user sees nothing open and can try again");
}

}  // namespace w32
