// A stand-in for the system's dwmapi.dll that records what the shell asks of
// it. Tests copy it over dwmapi.dll in the Wine prefix's system32 and run with
// WINEDLLOVERRIDES=dwmapi=n (see README.md).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The text of an environment variable, read afresh at every call so that a
// test can change it between calls; empty when unset.
void Variable(const char* name, char* out, DWORD size) {
    const DWORD n = ::GetEnvironmentVariableA(name, out, size);
    if (n == 0 || n >= size) out[0] = '\0';
}

bool Refused(DWORD attribute) {
    char list[256];
    Variable("LOOMSTEAD_DWM_REFUSE", list, sizeof list);
    for (char* p = list; *p != '\0';) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(p, &end, 10);
        if (end == p) break;
        if (n == attribute) return true;
        p = *end == ',' ? end + 1 : end;
    }
    return false;
}

void Record(const char* line) {
    char path[MAX_PATH];
    Variable("LOOMSTEAD_DWM_LOG", path, sizeof path);
    if (path[0] == '\0') return;
    HANDLE f = ::CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(f, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
    ::CloseHandle(f);
}

}  // namespace

// One line per call: the window, the attribute, the size and, for a 4-byte
// value, the value; then the result. A refused attribute gets E_INVALIDARG,
// as Windows answers an attribute it does not know.
extern "C" __declspec(dllexport) HRESULT WINAPI
    DwmSetWindowAttribute(HWND hwnd, DWORD attribute, LPCVOID value, DWORD size) {
    const HRESULT hr = Refused(attribute) ? E_INVALIDARG : S_OK;
    long v = -1;
    if (value != nullptr && size == sizeof(DWORD)) {
        std::memcpy(&v, value, sizeof(DWORD));
    }
    char line[160];
    std::snprintf(line, sizeof line, "DwmSetWindowAttribute hwnd=0x%llx attribute=%lu size=%lu value=%ld -> 0x%08lx\n",
                  static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(hwnd)), attribute, size, v,
                  static_cast<unsigned long>(hr));
    Record(line);
    return hr;
}
