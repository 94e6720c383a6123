// A stand-in WebView2 loader library: its CreateCoreWebView2EnvironmentWithOptions
// records its arguments and returns the HRESULT last set with SetEntryResult.
#include <windows.h>

#include <cstdint>

namespace {
// Holds the addresses from the latest call as plain numbers; what they point to is not copied.
std::uintptr_t lastArguments[4];
int calls = 0;
HRESULT result = S_OK;
}  // namespace

// The handler is only recorded, never invoked, so even on S_OK the caller gets nothing but the
// result.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserFolder, PCWSTR userDataFolder, void* options,
                                             void* handler) {
    lastArguments[0] = reinterpret_cast<std::uintptr_t>(browserFolder);
    lastArguments[1] = reinterpret_cast<std::uintptr_t>(userDataFolder);
    lastArguments[2] = reinterpret_cast<std::uintptr_t>(options);
    lastArguments[3] = reinterpret_cast<std::uintptr_t>(handler);
    ++calls;
    return result;
}

// Stays in force for later calls until it is set again.
extern "C" __declspec(dllexport) void SetEntryResult(HRESULT hr) { result = hr; }
// Points at the live array, so another entry call changes what the caller reads through it.
extern "C" __declspec(dllexport) const std::uintptr_t* LastArguments() { return lastArguments; }
extern "C" __declspec(dllexport) int EntryCalls() { return calls; }
