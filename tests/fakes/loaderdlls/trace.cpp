// A library that leaves a trace when the system runs its entry point: the
// process that loads it gets LOOMSTEAD_TRACE_LOADED=1, and when
// LOOMSTEAD_TRACE_FILE names a file, that file is created. Planted where only
// the carried loader may ever be loaded.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    SetEnvironmentVariableW(L"LOOMSTEAD_TRACE_LOADED", L"1");
    wchar_t path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"LOOMSTEAD_TRACE_FILE", path, MAX_PATH);
    if (n != 0 && n < MAX_PATH) {
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    return TRUE;
}

// Named like the loader's entry so that a call into it would show as its own result.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR, void*, void*) {
    return static_cast<HRESULT>(0x8badf00d);
}
