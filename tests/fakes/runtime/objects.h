// The objects the double hands to the shell. Each starts with its COM face; the
// members behind it are what the double reports through its getters.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "com_object.h"
#include "scenario.h"

namespace runtime_double {

struct Environment {
    ComObject com;
};

struct Controller {
    ComObject com;
    HWND parent = nullptr;
    HWND host = nullptr;  // the child window standing in for the browser's own
    BOOL visible = TRUE;
    RECT bounds{};
    double zoom = 1.0;
};

struct WebView {
    ComObject com;
    std::wstring source;
    std::vector<std::wstring> documentScripts;
};

struct Settings {
    ComObject com;
    BOOL values[kTableSize];  // by the slot of the property's getter
};

struct WebResourceRequest {
    ComObject com;
    std::wstring uri;
    std::wstring method;
};

// Event arguments live only for their event as far as the double is concerned,
// but are never freed, so a shell that keeps one does not crash the test.
struct WebMessageArgs {
    ComObject com;
    bool isString;
    std::wstring text;
    std::wstring json;
    std::wstring source;
};

struct PermissionArgs {
    ComObject com;
    std::wstring uri;
    UINT32 kind;
    BOOL userInitiated;
    UINT32 state = 0;  // COREWEBVIEW2_PERMISSION_STATE_DEFAULT
};

struct ResourceArgs {
    ComObject com;
    const Action* action;
    WebResourceRequest* request;
    void* response = nullptr;
};

struct NavigationArgs {
    ComObject com;
    const Action* action;
};

struct AcceleratorArgs {
    ComObject com;
    const Action* action;
    BOOL handled = FALSE;
};

// Class of the controller's child window.
inline constexpr wchar_t kHostWindowClass[] = L"LoomsteadRuntimeDoubleHost";

Environment* NewEnvironment(Session& s);
Controller* NewController(Session& s, HWND parent);
// The controller's child window in its parent, made when the controller is delivered.
void CreateHostWindow(Controller& c);
WebView* NewWebView(Session& s);
Settings* NewSettings(Session& s);
WebResourceRequest* NewWebResourceRequest(Session& s, const Action& a);
WebMessageArgs* NewWebMessageArgs(Session& s, const Action& a, const std::wstring& source);
PermissionArgs* NewPermissionArgs(Session& s, const Action& a);
ResourceArgs* NewResourceArgs(Session& s, const Action& a);
NavigationArgs* NewNavigationArgs(Session& s, const Action& a);
AcceleratorArgs* NewAcceleratorArgs(Session& s, const Action& a);

std::wstring Wide(const std::u16string& text);

// add_/remove_ methods: register the handler with the session and hand out its token.
HRESULT AddHandlerMethod(ComObject* self, const char* method, const char* handlerKey,
                         Handler kind, void* handler, INT64* token);
HRESULT RemoveHandlerMethod(ComObject* self, const char* method, Handler kind, INT64 token);

}  // namespace runtime_double
