// Files the loader tests read: the test DLLs built beside the test program,
// and the carried loader image.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace loadertest {

// The folder of the running test program, with a trailing backslash.
std::wstring ProgramFolder();

// A file's bytes; empty when it cannot be read.
std::vector<std::uint8_t> ReadBytes(const std::wstring& path);

// A test DLL from the program's folder, e.g. L"loaderdll_full.dll".
std::vector<std::uint8_t> TestDll(const wchar_t* name);

// Writes bytes to a new file in the temporary folder and returns its path.
std::wstring WriteTemporary(const std::vector<std::uint8_t>& bytes, const wchar_t* name);

// Reserves the pages at `address` so that an image preferring it must move.
// Released on destruction.
class Occupied {
public:
    explicit Occupied(std::uintptr_t address);
    ~Occupied();
    Occupied(const Occupied&) = delete;
    Occupied& operator=(const Occupied&) = delete;
    // True when the address is taken (by this reservation or by something else).
    bool Taken() const;

private:
    std::uintptr_t address_;
    void* reservation_ = nullptr;
};

// The file names of every module loaded in this process, as the system lists them.
std::vector<std::wstring> ModuleList();

// A Unix path of the build as Wine's Z: drive shows it.
std::wstring FromUnixPath(const char* path);

// Writes `bytes` to `path`, replacing what is there; false when it cannot.
bool WriteFileBytes(const std::wstring& path, const std::vector<std::uint8_t>& bytes);

// A completion handler object (IUnknown plus Invoke) that counts its Invoke calls.
struct CountingHandler {
    CountingHandler();
    void** methods;
    int invokes = 0;
};

// An export of a mapped or loaded image as a function of type F.
template <class F>
F As(std::uintptr_t address) {
    return reinterpret_cast<F>(address);
}

}  // namespace loadertest
