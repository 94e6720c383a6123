// The interfaces the runtime double knows: names, IIDs and method tables in the
// published slot order. These tables are the double's own, written independently
// of the shell's declarations, so that a wrong slot in the shell shows up in the
// double's log as a call to the wrong method.
#pragma once

#include <windows.h>

#include <string>

namespace runtime_double {

// Interfaces the double implements.
enum class Iface : int {
    Environment,
    Controller,
    WebView,
    Settings,
    WebMessageReceivedEventArgs,
    PermissionRequestedEventArgs,
    WebResourceRequestedEventArgs,
    NavigationCompletedEventArgs,
    AcceleratorKeyPressedEventArgs,
    WebResourceRequest,
    // new windows, window close requests and process failures
    NewWindowRequestedEventArgs,
    Deferral,
    WindowFeatures,
    ProcessFailedEventArgs,
    NavigationStartingEventArgs,
    // the moments Windows brings (moments.cpp)
    ContentLoadingEventArgs,
    DownloadStartingEventArgs,
    DownloadOperation,
    Count
};

// Handler interfaces the shell implements and the double calls.
enum class Handler : int {
    EnvironmentCompleted,
    ControllerCompleted,
    WebMessageReceived,
    PermissionRequested,
    WebResourceRequested,
    NavigationCompleted,
    AcceleratorKeyPressed,
    AddScriptToExecuteOnDocumentCreatedCompleted,
    ExecuteScriptCompleted,
    // new windows, window close requests and process failures
    NewWindowRequested,
    WindowCloseRequested,
    ProcessFailed,
    NavigationStarting,
    // the moments Windows brings (moments.cpp)
    ContentLoading,
    DownloadStarting,
    NewBrowserVersionAvailable,
    FrameNavigationStarting,  // the same interface as NavigationStarting, registered on another event
    Count
};

// Every method table of the double has this many entries; slots past an
// interface's last method are logged as "slot<N>" instead of crashing.
inline constexpr int kTableSize = 80;

struct InterfaceInfo {
    const char* name;
    const char* iidText;  // lowercase, no braces
    const char* const* slots;
    int slotCount;
};

// ICoreWebView2Controller2 (slots 26 and 27 of the controller's table): the
// controller object answers QueryInterface for it with itself.
inline constexpr char kController2IidText[] = "c979903e-d4ca-4228-92eb-47ee3fa96eab";

// COREWEBVIEW2_COLOR: four bytes in this order, passed by value in one register.
struct BackgroundColor {
    BYTE A = 255;
    BYTE R = 255;
    BYTE G = 255;
    BYTE B = 255;
};
static_assert(sizeof(BackgroundColor) == 4);
// "{A,R,G,B}" in decimal.
std::string ColorValue(const BackgroundColor& c);

// The value of WEBVIEW2_DEFAULT_BACKGROUND_COLOR as the runtime reads it:
// hexadecimal AARRGGBB, optionally after "0x"; fewer than eight digits have
// zeros in front (so an alpha of 0). False for anything else (no digits, more
// than eight, a character that is no hexadecimal digit).
bool ParseBackgroundVariable(const wchar_t* text, BackgroundColor* out);

const InterfaceInfo& Info(Iface iface);
const InterfaceInfo& Info(Handler handler);
IID IidOf(Iface iface);
IID IidOf(Handler handler);

// Slot of `method` in `iface`'s table, or -1.
int SlotOf(Iface iface, const char* method);

// "Interface.Method" known to the double's tables (used to check scenario lines).
bool IsKnownMethod(const char* interfaceName, const char* method);

// Whether an object of `iface` answers QueryInterface for `iid` besides its
// own: the later faces of the same object (ICoreWebView2_2 to _4 of the view,
// ProcessFailedEventArgs2 and 3 of a failure's arguments up to `level`).
bool AnswersLaterFace(Iface iface, REFIID iid, int level);

// The name of a known interface id, or nullptr.
const char* IidName(REFIID iid);

// "76eceacb-0462-4d94-ac83-423a6793775e" to an IID; false on malformed text.
bool ParseIid(const char* text, IID* out);

// "{76eceacb-0462-4d94-ac83-423a6793775e}".
void FormatIid(REFIID iid, char (&out)[40]);

}  // namespace runtime_double
