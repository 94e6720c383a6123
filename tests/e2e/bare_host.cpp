// The bare window that the start-up benchmark compares the shell with: the
// smallest program that shows a window and goes through a WebView2Loader.dll
// beside it the way the shell does (the same search flags, the same entry, on
// an apartment-threaded UI thread) to the first Navigate, and nothing else:
//   window shown -> loader entry -> environment -> controller -> Navigate.
// It keeps running, with its window, until the window is closed (or the
// benchmark ends its Wine session). No log, no settings, no handlers but the
// two completions: whatever the shell costs beyond this is the shell's own.
//   e2e_bare_host [address]    default https://www.tamberlyn.com/ls/
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <cstring>

namespace {

// The published interface ids of the two completion handlers (abi.md).
constexpr GUID kEnvironmentCompletedIid = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
constexpr GUID kControllerCompletedIid = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
constexpr GUID kUnknownIid = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Slots (counted from QueryInterface) of the methods called here.
constexpr int kCreateControllerSlot = 3;  // ICoreWebView2Environment::CreateCoreWebView2Controller
constexpr int kGetCoreWebView2Slot = 25;  // ICoreWebView2Controller::get_CoreWebView2
constexpr int kNavigateSlot = 5;          // ICoreWebView2::Navigate

using Entry = HRESULT(STDMETHODCALLTYPE*)(PCWSTR, PCWSTR, void*, void*);

// An interface pointer's method N.
template <typename F>
F Method(void* object, int slot) {
    return reinterpret_cast<F>((*static_cast<void***>(object))[slot]);
}

HWND gWindow = nullptr;
const wchar_t* gAddress = L"https://www.tamberlyn.com/ls/";

// A handler object: its method table, then nothing. Static for the run, so
// its reference count is not kept.
struct Handler {
    void* const* vtbl;
};

template <const GUID& Iid>
HRESULT STDMETHODCALLTYPE QueryInterface(Handler* self, const GUID* riid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (riid != nullptr &&
        (std::memcmp(riid, &Iid, sizeof Iid) == 0 || std::memcmp(riid, &kUnknownIid, sizeof Iid) == 0)) {
        *out = self;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE AddRef(Handler*) { return 1; }
ULONG STDMETHODCALLTYPE Release(Handler*) { return 1; }

// The HRESULT comes in a 64-bit register: only its low half counts.
bool Failed(std::uintptr_t code) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(code)) < 0; }

HRESULT STDMETHODCALLTYPE ControllerCompleted(Handler*, std::uintptr_t code, void* controller) {
    if (Failed(code) || controller == nullptr) {
        ::PostQuitMessage(3);
        return S_OK;
    }
    Method<ULONG(STDMETHODCALLTYPE*)(void*)>(controller, 1)(controller);  // kept for the run
    void* view = nullptr;
    Method<HRESULT(STDMETHODCALLTYPE*)(void*, void**)>(controller, kGetCoreWebView2Slot)(controller, &view);
    if (view == nullptr) {
        ::PostQuitMessage(4);
        return S_OK;
    }
    Method<HRESULT(STDMETHODCALLTYPE*)(void*, const wchar_t*)>(view, kNavigateSlot)(view, gAddress);
    return S_OK;
}

void* const kControllerTable[] = {reinterpret_cast<void*>(&QueryInterface<kControllerCompletedIid>),
                                  reinterpret_cast<void*>(&AddRef), reinterpret_cast<void*>(&Release),
                                  reinterpret_cast<void*>(&ControllerCompleted)};
Handler gControllerCompleted{kControllerTable};

HRESULT STDMETHODCALLTYPE EnvironmentCompleted(Handler*, std::uintptr_t code, void* environment) {
    if (Failed(code) || environment == nullptr) {
        ::PostQuitMessage(2);
        return S_OK;
    }
    Method<ULONG(STDMETHODCALLTYPE*)(void*)>(environment, 1)(environment);  // kept for the run
    const HRESULT hr = Method<HRESULT(STDMETHODCALLTYPE*)(void*, HWND, Handler*)>(environment, kCreateControllerSlot)(
        environment, gWindow, &gControllerCompleted);
    if (FAILED(hr)) {
        ::PostQuitMessage(3);
    }
    return S_OK;
}

void* const kEnvironmentTable[] = {reinterpret_cast<void*>(&QueryInterface<kEnvironmentCompletedIid>),
                                   reinterpret_cast<void*>(&AddRef), reinterpret_cast<void*>(&Release),
                                   reinterpret_cast<void*>(&EnvironmentCompleted)};
Handler gEnvironmentCompleted{kEnvironmentTable};

LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR args, int) {
    if (args != nullptr && *args != L'\0') {
        gAddress = args;
    }
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Procedure;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"LoomsteadBareHost";
    ::RegisterClassExW(&wc);
    gWindow = ::CreateWindowExW(0, wc.lpszClassName, L"Bare host", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                1366, 860, nullptr, nullptr, instance, nullptr);
    if (gWindow == nullptr) {
        return 10;  // no window: nothing to compare
    }
    ::ShowWindow(gWindow, SW_SHOW);
    ::UpdateWindow(gWindow);

    // The loader beside the program (or the system's), as the shell looks for it.
    HMODULE loader = ::LoadLibraryExW(L"WebView2Loader.dll", nullptr,
                                      LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    FARPROC proc = loader != nullptr ? ::GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions") : nullptr;
    if (proc == nullptr) {
        return 11;  // no loader beside it (nor in the system folder)
    }
    const auto entry = reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(proc));
    if (FAILED(entry(nullptr, nullptr, nullptr, &gEnvironmentCompleted))) {
        return 12;  // the loader refused the environment
    }

    MSG msg{};
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
