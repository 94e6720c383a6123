// What the test harness and the dialog-ending hook DLL agree on.
#pragma once

namespace e2e {

// The DLL's WH_GETMESSAGE procedure, exported under this name.
inline constexpr char kEndDialogHookExport[] = "EndDialogHook";
// Registered message posted to the dialog: wParam carries the result.
inline constexpr wchar_t kEndDialogMessage[] = L"LoomsteadTestEndDialog";

}  // namespace e2e
