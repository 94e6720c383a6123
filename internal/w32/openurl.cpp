#include "internal/w32/openurl.h"

#include <string>

#include "internal/errors/ignore.h"
#include "internal/w32/childenv.h"
#include "internal/w32/childprocess.h"
#include "internal/w32/wide.h"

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

// This process's environment block, whole: its entries and the NUL that ends it.
std::wstring ThisEnvironment() {
    wchar_t* strings = ::GetEnvironmentStringsW();
    if (strings == nullptr) {
        return std::wstring(2, L'\0');
    }
    const wchar_t* end = strings;
    while (*end != L'\0') {
        end += std::char_traits<wchar_t>::length(end) + 1;
    }
    std::wstring block(strings, static_cast<std::size_t>(end - strings));
    block.push_back(L'\0');
    errors::IgnoreResult(::FreeEnvironmentStringsW(strings), "the block was copied; nothing is lost either way");
    return block;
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
    const std::wstring commandLine = L"rundll32 url.dll,FileProtocolHandler " + *waddress;
    // The handler expands "%NAME%" in the address: it gets no variable that
    // the address names (childenv.h says why the address itself cannot avoid it).
    const std::wstring environment = EnvironmentWithout(ThisEnvironment(), commandLine);
    errors::IgnoreResult(StartDetachedProcess(folder + L"\\rundll32.exe", commandLine, &environment),
                         "the user sees nothing open and can try again");
}

}  // namespace w32
