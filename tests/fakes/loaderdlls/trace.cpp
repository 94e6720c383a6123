// A library that leaves a trace when the system runs its entry point: the
// process that loads it gets LOOMSTEAD_TRACE_LOADED=1. Planted where only the
// carried loader may ever be loaded.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) SetEnvironmentVariableW(L"LOOMSTEAD_TRACE_LOADED", L"1");
    return TRUE;
}

// Named like the loader's entry so that a call into it would show as its own result.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR, void*,
                                                                                                    void*) {
    return static_cast<HRESULT>(0x8badf00d);
}
