// The interfaces the runtime double knows: names, IIDs and method tables in the
// published slot order. These tables are the double's own, written independently
// of the shell's declarations, so that a wrong slot in the shell shows up in the
// double's log as a call to the wrong method.
#pragma once

#include <windows.h>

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
