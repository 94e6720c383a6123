// Another program of the same user that holds Loomstead's instance lock, and
// with "window" as its argument also shows a minimised window of the shell's
// class and title: what a second start must not take for Loomstead. It ends
// when its window is closed or after a minute (the test ends it sooner).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cwchar>

#include "main/instance.h"
#include "webview/webview.h"

namespace {

constexpr UINT_PTR kGiveUpTimer = 1;

LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DESTROY || (msg == WM_TIMER && wp == kGiveUpTimer)) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR arguments, int) {
    HANDLE lock = ::CreateMutexW(nullptr, FALSE, shell::kInstanceMutexName);
    if (lock == nullptr) {
        return 2;
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Procedure;
    wc.hInstance = instance;
    wc.lpszClassName = L"LoomsteadImpostorTimer";
    ::RegisterClassExW(&wc);
    HWND timer = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    ::SetTimer(timer, kGiveUpTimer, 60000, nullptr);
    if (std::wcscmp(arguments, L"window") == 0) {
        WNDCLASSEXW shellLike = wc;
        shellLike.lpszClassName = webview::kWindowClass;
        ::RegisterClassExW(&shellLike);
        HWND window = ::CreateWindowExW(0, webview::kWindowClass, L"Loomstead", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300,
                                        nullptr, nullptr, instance, nullptr);
        ::ShowWindow(window, SW_SHOWMINIMIZED);
    }
    MSG msg{};
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    ::CloseHandle(lock);
    return 0;
}
