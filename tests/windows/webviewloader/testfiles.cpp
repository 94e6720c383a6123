/*
 * Gives the loader tests file access, the list of loaded modules, a blocked address range and a
 * completion handler, directly on the Win32 API. A file that cannot be read whole comes back as
 * empty bytes, which callers check for. The handler is a hand-built COM object: the objects share
 * one method table, and each keeps its own count.
 */
#include "tests/windows/webviewloader/testfiles.h"

#include <psapi.h>

#include <cstdio>

namespace loadertest {

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    // The +1 keeps the separator: C:\t\a.exe gives C:\t\. With no separator, npos + 1 wraps to 0
    // and the result is empty.
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::vector<std::uint8_t> ReadBytes(const std::wstring& path) {
    std::vector<std::uint8_t> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size)) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD read = 0;
        // A short read counts as a failure, so callers do not get part of a file.
        if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size()) {
            bytes.clear();
        }
    }
    CloseHandle(file);
    return bytes;
}

std::vector<std::uint8_t> TestDll(const wchar_t* name) { return ReadBytes(ProgramFolder() + name); }

std::wstring WriteTemporary(const std::vector<std::uint8_t>& bytes, const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    return path;
}

std::vector<std::wstring> ModuleList() {
    std::vector<HMODULE> modules(256);
    DWORD needed = 0;
    // The system reports the bytes it needs for the full list. With 8-byte handles the first
    // buffer holds 2048 bytes; 300 modules need 2400, so it grows to 300 entries and asks again,
    // as modules may load in between.
    while (EnumProcessModules(GetCurrentProcess(), modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)),
                              &needed) &&
           needed > modules.size() * sizeof(HMODULE)) {
        modules.resize(needed / sizeof(HMODULE));
    }
    modules.resize(needed / sizeof(HMODULE));
    std::vector<std::wstring> names;
    for (HMODULE module : modules) {
        wchar_t name[MAX_PATH];
        const DWORD n = GetModuleFileNameExW(GetCurrentProcess(), module, name, MAX_PATH);
        if (n != 0) names.emplace_back(name, n);
    }
    return names;
}

std::wstring FromUnixPath(const char* path) {
    std::wstring windows = L"Z:";
    for (const char* c = path; *c; ++c) windows += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    return windows;
}

bool WriteFileBytes(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return ok;
}

namespace {

HRESULT STDMETHODCALLTYPE HandlerQueryInterface(void*, REFIID, void** out) {
    *out = nullptr;
    return E_NOINTERFACE;
}
// The count is fixed because the test owns the object; releasing it must not destroy it.
ULONG STDMETHODCALLTYPE HandlerAddRef(void*) { return 1; }
ULONG STDMETHODCALLTYPE HandlerRelease(void*) { return 1; }
HRESULT STDMETHODCALLTYPE HandlerInvoke(CountingHandler* self, HRESULT, void*) {
    ++self->invokes;
    return S_OK;
}

// The order is the contract: COM callers pick methods by position, the three of IUnknown first,
// then Invoke.
void* handlerMethods[] = {reinterpret_cast<void*>(&HandlerQueryInterface), reinterpret_cast<void*>(&HandlerAddRef),
                          reinterpret_cast<void*>(&HandlerRelease), reinterpret_cast<void*>(&HandlerInvoke)};

}  // namespace

CountingHandler::CountingHandler() : methods(handlerMethods) {}

Occupied::Occupied(std::uintptr_t address) : address_(address) {
    // Gives null when something else already holds the range; the destructor then has nothing to
    // release.
    reservation_ = VirtualAlloc(reinterpret_cast<void*>(address), 0x10000, MEM_RESERVE, PAGE_NOACCESS);
}

Occupied::~Occupied() {
    if (reservation_ != nullptr) VirtualFree(reservation_, 0, MEM_RELEASE);
}

// Asks the system instead of looking at reservation_, so a range held by someone else counts as
// well.
bool Occupied::Taken() const {
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(reinterpret_cast<void*>(address_), &info, sizeof info) != 0 && info.State != MEM_FREE;
}

}  // namespace loadertest
