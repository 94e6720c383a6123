// A hook DLL that ends a dialog with a result chosen by a test. The harness
// installs EndDialogHook as a WH_GETMESSAGE hook on the dialog's thread, so
// the system loads this DLL into the program under test and calls the hook on
// that thread, the one EndDialog has to run on. The harness then posts the
// registered message to the dialog with the result in wParam.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "tests/e2e/boxhook.h"

extern "C" __declspec(dllexport) LRESULT CALLBACK EndDialogHook(int code, WPARAM removal, LPARAM lp) {
    static const UINT endMessage = ::RegisterWindowMessageW(e2e::kEndDialogMessage);
    if (code == HC_ACTION && removal == PM_REMOVE && lp != 0) {
        auto* msg = reinterpret_cast<MSG*>(lp);
        if (endMessage != 0 && msg->message == endMessage && msg->hwnd != nullptr) {
            ::EndDialog(msg->hwnd, static_cast<INT_PTR>(msg->wParam));
            msg->message = WM_NULL;  // the dialog itself never sees the request
        }
    }
    return ::CallNextHookEx(nullptr, code, removal, lp);
}
