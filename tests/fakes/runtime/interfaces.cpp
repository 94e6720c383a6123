/*
 * Holds the published shape of the COM interfaces the double speaks: for each one its name, its
 * IID as text and its method names in slot order. Enum values index the tables directly, and the
 * lookups turn an interface into an IID, a method name into a slot, or an IID back into a name.
 * IIDs stay as text and pass through ParseIid whenever a binary one is needed. The tables are
 * constant, so the lookups share no changing state and need no set order of calls. Background
 * colours are parsed and formatted here as well.
 */
#include "interfaces.h"

#include <cstdio>
#include <cstring>

namespace runtime_double {
namespace {

// Method tables in the published order of WebView2 SDK 1.0.992.28. Entry N is slot N.

const char* const kEnvironmentSlots[] = {
    "QueryInterface",
    "AddRef",
    "Release",
    "CreateCoreWebView2Controller",      // 3
    "CreateWebResourceResponse",         // 4
    "get_BrowserVersionString",          // 5
    "add_NewBrowserVersionAvailable",    // 6
    "remove_NewBrowserVersionAvailable"  // 7
};

// The position of a string is its vtable slot, so inserting, dropping or swapping one shifts every
// method after it. The second controller interface extends the first, which is why its two methods
// simply follow as 26 and 27.
const char* const kControllerSlots[] = {
    "QueryInterface",
    "AddRef",
    "Release",
    "get_IsVisible",                      // 3
    "put_IsVisible",                      // 4
    "get_Bounds",                         // 5
    "put_Bounds",                         // 6
    "get_ZoomFactor",                     // 7
    "put_ZoomFactor",                     // 8
    "add_ZoomFactorChanged",              // 9
    "remove_ZoomFactorChanged",           // 10
    "SetBoundsAndZoomFactor",             // 11
    "MoveFocus",                          // 12
    "add_MoveFocusRequested",             // 13
    "remove_MoveFocusRequested",          // 14
    "add_GotFocus",                       // 15
    "remove_GotFocus",                    // 16
    "add_LostFocus",                      // 17
    "remove_LostFocus",                   // 18
    "add_AcceleratorKeyPressed",          // 19
    "remove_AcceleratorKeyPressed",       // 20
    "get_ParentWindow",                   // 21
    "put_ParentWindow",                   // 22
    "NotifyParentWindowPositionChanged",  // 23
    "Close",                              // 24
    "get_CoreWebView2",                   // 25
    // ICoreWebView2Controller2, which the controller also answers for
    "get_DefaultBackgroundColor",  // 26
    "put_DefaultBackgroundColor"   // 27
};

// One table serves four interface versions. Each version extends the one before, so a client
// holding the first interface uses slots 0 to 60, and a client holding the fourth uses all 77 of
// the same vtable. New versions may only be appended at the end.
const char* const kWebViewSlots[] = {
    "QueryInterface", "AddRef", "Release",
    "get_Settings",                             // 3
    "get_Source",                               // 4
    "Navigate",                                 // 5
    "NavigateToString",                         // 6
    "add_NavigationStarting",                   // 7
    "remove_NavigationStarting",                // 8
    "add_ContentLoading",                       // 9
    "remove_ContentLoading",                    // 10
    "add_SourceChanged",                        // 11
    "remove_SourceChanged",                     // 12
    "add_HistoryChanged",                       // 13
    "remove_HistoryChanged",                    // 14
    "add_NavigationCompleted",                  // 15
    "remove_NavigationCompleted",               // 16
    "add_FrameNavigationStarting",              // 17
    "remove_FrameNavigationStarting",           // 18
    "add_FrameNavigationCompleted",             // 19
    "remove_FrameNavigationCompleted",          // 20
    "add_ScriptDialogOpening",                  // 21
    "remove_ScriptDialogOpening",               // 22
    "add_PermissionRequested",                  // 23
    "remove_PermissionRequested",               // 24
    "add_ProcessFailed",                        // 25
    "remove_ProcessFailed",                     // 26
    "AddScriptToExecuteOnDocumentCreated",      // 27
    "RemoveScriptToExecuteOnDocumentCreated",   // 28
    "ExecuteScript",                            // 29
    "CapturePreview",                           // 30
    "Reload",                                   // 31
    "PostWebMessageAsJson",                     // 32
    "PostWebMessageAsString",                   // 33
    "add_WebMessageReceived",                   // 34
    "remove_WebMessageReceived",                // 35
    "CallDevToolsProtocolMethod",               // 36
    "get_BrowserProcessId",                     // 37
    "get_CanGoBack",                            // 38
    "get_CanGoForward",                         // 39
    "GoBack",                                   // 40
    "GoForward",                                // 41
    "GetDevToolsProtocolEventReceiver",         // 42
    "Stop",                                     // 43
    "add_NewWindowRequested",                   // 44
    "remove_NewWindowRequested",                // 45
    "add_DocumentTitleChanged",                 // 46
    "remove_DocumentTitleChanged",              // 47
    "get_DocumentTitle",                        // 48
    "AddHostObjectToScript",                    // 49
    "RemoveHostObjectFromScript",               // 50
    "OpenDevToolsWindow",                       // 51
    "add_ContainsFullScreenElementChanged",     // 52
    "remove_ContainsFullScreenElementChanged",  // 53
    "get_ContainsFullScreenElement",            // 54
    "add_WebResourceRequested",                 // 55
    "remove_WebResourceRequested",              // 56
    "AddWebResourceRequestedFilter",            // 57
    "RemoveWebResourceRequestedFilter",         // 58
    "add_WindowCloseRequested",                 // 59
    "remove_WindowCloseRequested",              // 60
    // ICoreWebView2_2 (the same object answers for _2, _3 and _4)
    "add_WebResourceResponseReceived",     // 61
    "remove_WebResourceResponseReceived",  // 62
    "NavigateWithWebResourceRequest",      // 63
    "add_DOMContentLoaded",                // 64
    "remove_DOMContentLoaded",             // 65
    "get_CookieManager",                   // 66
    "get_Environment",                     // 67
    // ICoreWebView2_3
    "TrySuspend",                           // 68
    "Resume",                               // 69
    "get_IsSuspended",                      // 70
    "SetVirtualHostNameToFolderMapping",    // 71
    "ClearVirtualHostNameToFolderMapping",  // 72
    // ICoreWebView2_4
    "add_FrameCreated",        // 73
    "remove_FrameCreated",     // 74
    "add_DownloadStarting",    // 75
    "remove_DownloadStarting"  // 76
};

// Each setting takes a getter slot and then its setter slot, so getters have odd numbers and
// setters the even number that follows.
const char* const kSettingsSlots[] = {
    "QueryInterface",
    "AddRef",
    "Release",
    "get_IsScriptEnabled",                 // 3
    "put_IsScriptEnabled",                 // 4
    "get_IsWebMessageEnabled",             // 5
    "put_IsWebMessageEnabled",             // 6
    "get_AreDefaultScriptDialogsEnabled",  // 7
    "put_AreDefaultScriptDialogsEnabled",  // 8
    "get_IsStatusBarEnabled",              // 9
    "put_IsStatusBarEnabled",              // 10
    "get_AreDevToolsEnabled",              // 11
    "put_AreDevToolsEnabled",              // 12
    "get_AreDefaultContextMenusEnabled",   // 13
    "put_AreDefaultContextMenusEnabled",   // 14
    "get_AreHostObjectsAllowed",           // 15
    "put_AreHostObjectsAllowed",           // 16
    "get_IsZoomControlEnabled",            // 17
    "put_IsZoomControlEnabled",            // 18
    "get_IsBuiltInErrorPageEnabled",       // 19
    "put_IsBuiltInErrorPageEnabled"        // 20
};

// Slots 0 to 2 are the IUnknown methods here and in every other table, so an interface's own
// methods start at 3.
const char* const kWebMessageReceivedEventArgsSlots[] = {
    "QueryInterface",
    "AddRef",
    "Release",
    "get_Source",               // 3
    "get_WebMessageAsJson",     // 4
    "TryGetWebMessageAsString"  // 5
};

const char* const kPermissionRequestedEventArgsSlots[] = {
    "QueryInterface",
    "AddRef",
    "Release",
    "get_Uri",              // 3
    "get_PermissionKind",   // 4
    "get_IsUserInitiated",  // 5
    "get_State",            // 6
    "put_State",            // 7
    "GetDeferral"           // 8
};

// The context getter comes after GetDeferral, so its slot is 7 and not 6. An interface's slots are
// counted in full, whether or not a function is bound to each.
const char* const kWebResourceRequestedEventArgsSlots[] = {
    "QueryInterface",     "AddRef", "Release",
    "get_Request",         // 3
    "get_Response",        // 4
    "put_Response",        // 5
    "GetDeferral",         // 6
    "get_ResourceContext"  // 7
};

// The next three are not among the interfaces whose order the shell relies on;
// their order is the SDK's as well.
const char* const kNavigationCompletedEventArgsSlots[] = {
    "QueryInterface",     "AddRef", "Release",
    "get_IsSuccess",       // 3
    "get_WebErrorStatus",  // 4
    "get_NavigationId"     // 5
};

// get_PhysicalKeyStatus fills a struct through its pointer, so besides the slot number the
// struct's layout must agree with the client's.
const char* const kAcceleratorKeyPressedEventArgsSlots[] = {
    "QueryInterface",
    "AddRef",
    "Release",
    "get_KeyEventKind",       // 3
    "get_VirtualKey",         // 4
    "get_KeyEventLParam",     // 5
    "get_PhysicalKeyStatus",  // 6
    "get_Handled",            // 7
    "put_Handled"             // 8
};

// The getters and setters alternate up to slot 8. get_Headers still needs its entry, because the
// count taken from this table is the interface's full size.
const char* const kWebResourceRequestSlots[] = {
    "QueryInterface", "AddRef", "Release",
    "get_Uri",      // 3
    "put_Uri",      // 4
    "get_Method",   // 5
    "put_Method",   // 6
    "get_Content",  // 7
    "put_Content",  // 8
    "get_Headers"   // 9
};

// New windows, window close requests and process failures (abi.md's section of that name).
const char* const kNewWindowRequestedEventArgsSlots[] = {
    "QueryInterface",
    "AddRef",
    "Release",
    "get_Uri",              // 3
    "put_NewWindow",        // 4
    "get_NewWindow",        // 5
    "put_Handled",          // 6
    "get_Handled",          // 7
    "get_IsUserInitiated",  // 8
    "GetDeferral",          // 9
    "get_WindowFeatures"    // 10
};

const char* const kDeferralSlots[] = {
    "QueryInterface", "AddRef", "Release",
    "Complete"  // 3
};

// Height comes before width here, unlike the left and top pair above it, so the order must not be
// tidied.
const char* const kWindowFeaturesSlots[] = {
    "QueryInterface",
    "AddRef",
    "Release",
    "get_HasPosition",             // 3
    "get_HasSize",                 // 4
    "get_Left",                    // 5
    "get_Top",                     // 6
    "get_Height",                  // 7
    "get_Width",                   // 8
    "get_ShouldDisplayMenuBar",    // 9
    "get_ShouldDisplayStatus",     // 10
    "get_ShouldDisplayToolbar",    // 11
    "get_ShouldDisplayScrollBars"  // 12
};

// Three versions of the interface in one table: slot 3 is the first, 4 to 7 the second, 8 the
// third. Which of the later two an object admits to is decided by the level passed to
// AnswersLaterFace.
const char* const kProcessFailedEventArgsSlots[] = {
    "QueryInterface", "AddRef", "Release",
    "get_ProcessFailedKind",  // 3
    // ICoreWebView2ProcessFailedEventArgs2
    "get_Reason",                      // 4
    "get_ExitCode",                    // 5
    "get_ProcessDescription",          // 6
    "get_FrameInfosForFailedProcess",  // 7
    // ICoreWebView2ProcessFailedEventArgs3
    "get_FailureSourceModulePath"  // 8
};

// The moments Windows brings: a document's start, downloads.
const char* const kContentLoadingEventArgsSlots[] = {
    "QueryInterface", "AddRef", "Release",
    "get_IsErrorPage",  // 3
    "get_NavigationId"  // 4
};

// put_Cancel and put_Handled are separate slots, 5 and 9, each right after its getter.
const char* const kDownloadStartingEventArgsSlots[] = {
    "QueryInterface",
    "AddRef",
    "Release",
    "get_DownloadOperation",  // 3
    "get_Cancel",             // 4
    "put_Cancel",             // 5
    "get_ResultFilePath",     // 6
    "put_ResultFilePath",     // 7
    "get_Handled",            // 8
    "put_Handled",            // 9
    "GetDeferral"             // 10
};

// The three events come first as add and remove pairs in slots 3 to 8, then the getters, then the
// control methods. get_CanResume closes the table after Resume, not among the getters.
const char* const kDownloadOperationSlots[] = {
    "QueryInterface",
    "AddRef",
    "Release",
    "add_BytesReceivedChanged",        // 3
    "remove_BytesReceivedChanged",     // 4
    "add_EstimatedEndTimeChanged",     // 5
    "remove_EstimatedEndTimeChanged",  // 6
    "add_StateChanged",                // 7
    "remove_StateChanged",             // 8
    "get_Uri",                         // 9
    "get_ContentDisposition",          // 10
    "get_MimeType",                    // 11
    "get_TotalBytesToReceive",         // 12
    "get_BytesReceived",               // 13
    "get_EstimatedEndTime",            // 14
    "get_ResultFilePath",              // 15
    "get_State",                       // 16
    "get_InterruptReason",             // 17
    "Cancel",                          // 18
    "Pause",                           // 19
    "Resume",                          // 20
    "get_CanResume"                    // 21
};

// Navigation ids on both argument kinds: the starting one pairs a completion with its start.
const char* const kNavigationStartingEventArgsSlots[] = {
    "QueryInterface",
    "AddRef",
    "Release",
    "get_Uri",              // 3
    "get_IsUserInitiated",  // 4
    "get_IsRedirected",     // 5
    "get_RequestHeaders",   // 6
    "get_Cancel",           // 7
    "put_Cancel",           // 8
    "get_NavigationId"      // 9
};

// One table is enough for all handler interfaces: each has a single method of its own, Invoke, at
// slot 3. What differs between them is the IID and the arguments Invoke takes.
const char* const kHandlerSlots[] = {"QueryInterface", "AddRef", "Release", "Invoke"};

// Takes the table by reference to an array, so N is deduced from it and slotCount cannot drift
// from the real number of entries. Passing a plain pointer would not compile.
template <int N>
constexpr InterfaceInfo make(const char* name, const char* iid, const char* const (&slots)[N]) {
    return {name, iid, slots, N};
}

// Indexed by Iface, so the entries must stand in the order of that enum. A swapped pair would
// compile and then give each interface the other's IID and slots.
const InterfaceInfo kInterfaces[] = {
    make("ICoreWebView2Environment", "b96d755e-0319-4e92-a296-23436f46a1fc", kEnvironmentSlots),
    make("ICoreWebView2Controller", "4d00c0d1-9434-4eb6-8078-8697a560334f", kControllerSlots),
    make("ICoreWebView2", "76eceacb-0462-4d94-ac83-423a6793775e", kWebViewSlots),
    make("ICoreWebView2Settings", "e562e4f0-d7fa-43ac-8d71-c05150499f00", kSettingsSlots),
    make("ICoreWebView2WebMessageReceivedEventArgs", "0f99a40c-e962-4207-9e92-e3d542eff849",
         kWebMessageReceivedEventArgsSlots),
    make("ICoreWebView2PermissionRequestedEventArgs", "973ae2ef-ff18-4894-8fb2-3c758f046810",
         kPermissionRequestedEventArgsSlots),
    make("ICoreWebView2WebResourceRequestedEventArgs", "453e667f-12c7-49d4-be6d-ddbe7956f57a",
         kWebResourceRequestedEventArgsSlots),
    make("ICoreWebView2NavigationCompletedEventArgs", "30d68b7d-20d9-4752-a9ca-ec8448fbb5c1",
         kNavigationCompletedEventArgsSlots),
    make("ICoreWebView2AcceleratorKeyPressedEventArgs", "9f760f8a-fb79-42be-9990-7b56900fa9c7",
         kAcceleratorKeyPressedEventArgsSlots),
    make("ICoreWebView2WebResourceRequest", "97055cd4-512c-4264-8b5f-e3f446cea6a5", kWebResourceRequestSlots),
    make("ICoreWebView2NewWindowRequestedEventArgs", "34acb11c-fc37-4418-9132-f9c21d1eafb9",
         kNewWindowRequestedEventArgsSlots),
    make("ICoreWebView2Deferral", "c10e7f7b-b585-46f0-a623-8befbf3e4ee0", kDeferralSlots),
    make("ICoreWebView2WindowFeatures", "5eaf559f-b46e-4397-8860-e422f287ff1e", kWindowFeaturesSlots),
    make("ICoreWebView2ProcessFailedEventArgs", "8155a9a4-1474-4a86-8cae-151b0fa6b8ca", kProcessFailedEventArgsSlots),
    make("ICoreWebView2NavigationStartingEventArgs", "5b495469-e119-438a-9b18-7604f25f2e49",
         kNavigationStartingEventArgsSlots),
    make("ICoreWebView2ContentLoadingEventArgs", "0c8a1275-9b6b-4901-87ad-70df25bafa6e", kContentLoadingEventArgsSlots),
    make("ICoreWebView2DownloadStartingEventArgs", "e99bbe21-43e9-4544-a732-282764eafa60",
         kDownloadStartingEventArgsSlots),
    make("ICoreWebView2DownloadOperation", "3d6b6cf2-afe1-44c7-a995-c65117714336", kDownloadOperationSlots),
};
// Catches an interface added to the enum but not to the table, or the reverse. It compares counts
// only, so the order still has to be kept by hand.
static_assert(sizeof(kInterfaces) / sizeof(kInterfaces[0]) == static_cast<int>(Iface::Count));

// Indexed by Handler, in the order of that enum. The NavigationStarting handler appears twice with
// the same IID, because two Handler values use that one interface; a search by IID stops at the
// first, and both carry the same name.
const InterfaceInfo kHandlers[] = {
    make("ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler", "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d",
         kHandlerSlots),
    make("ICoreWebView2CreateCoreWebView2ControllerCompletedHandler", "6c4819f3-c9b7-4260-8127-c9f5bde7f68c",
         kHandlerSlots),
    make("ICoreWebView2WebMessageReceivedEventHandler", "57213f19-00e6-49fa-8e07-898ea01ecbd2", kHandlerSlots),
    make("ICoreWebView2PermissionRequestedEventHandler", "15e1c6a3-c72a-4df3-91d7-d097fbec6bfd", kHandlerSlots),
    make("ICoreWebView2WebResourceRequestedEventHandler", "ab00b74c-15f1-4646-80e8-e76341d25d71", kHandlerSlots),
    make("ICoreWebView2NavigationCompletedEventHandler", "d33a35bf-1c49-4f98-93ab-006e0533fe1c", kHandlerSlots),
    make("ICoreWebView2AcceleratorKeyPressedEventHandler", "b29c7e28-fa79-41a8-8e44-65811c76dcb2", kHandlerSlots),
    make("ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler", "b99369f3-9b11-47b5-bc6f-8e7895fcea17",
         kHandlerSlots),
    make("ICoreWebView2ExecuteScriptCompletedHandler", "49511172-cc67-4bca-9923-137112f4c4cc", kHandlerSlots),
    make("ICoreWebView2NewWindowRequestedEventHandler", "d4c185fe-c81c-4989-97af-2d3fa7ab5651", kHandlerSlots),
    make("ICoreWebView2WindowCloseRequestedEventHandler", "5c19e9e0-092f-486b-affa-ca8231913039", kHandlerSlots),
    make("ICoreWebView2ProcessFailedEventHandler", "79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1", kHandlerSlots),
    make("ICoreWebView2NavigationStartingEventHandler", "9adbe429-f36d-432b-9ddc-f8881fbd76e3", kHandlerSlots),
    make("ICoreWebView2ContentLoadingEventHandler", "364471e7-f2be-4910-bdba-d72077d51c4b", kHandlerSlots),
    make("ICoreWebView2DownloadStartingEventHandler", "efedc989-c396-41ca-83f7-07f845a55724", kHandlerSlots),
    make("ICoreWebView2NewBrowserVersionAvailableEventHandler", "f9a2976e-d34e-44fc-adee-81b6b57ca914", kHandlerSlots),
    make("ICoreWebView2NavigationStartingEventHandler", "9adbe429-f36d-432b-9ddc-f8881fbd76e3", kHandlerSlots),
};

// Later faces of one object: the name, the IID, the object's interface and
// the level it needs (1 for the view's, 2 or 3 for a failure's arguments).
struct LaterFace {
    // The name that IidName returns when a client asks for this face.
    const char* name;
    const char* iidText;
    // The object kind that may answer; the same IID asked of another kind of object is refused.
    Iface iface;
    // The lowest level at which the object answers, so a higher level also covers all lower faces
    // of its kind.
    int level;
};

// These IIDs lead to the same object and vtable as the base interface, which is why they carry no
// slot table of their own.
const LaterFace kLaterFaces[] = {
    {"ICoreWebView2_2", "9e8f0cf8-e670-4b5e-b2bc-73e061e3184c", Iface::WebView, 1},
    {"ICoreWebView2_3", "a0d6df20-3b92-416d-aa0c-437a9c727857", Iface::WebView, 1},
    {"ICoreWebView2_4", "20d02d59-6df2-42dc-bd06-f98a694b1302", Iface::WebView, 1},
    {"ICoreWebView2ProcessFailedEventArgs2", "4dab9422-46fa-4c3e-a5d2-41d2071d3680", Iface::ProcessFailedEventArgs, 2},
    {"ICoreWebView2ProcessFailedEventArgs3", "ab667428-094d-5fd1-b480-8b4c0fdbdf2f", Iface::ProcessFailedEventArgs, 3},
};
// The same count check for the handlers: a new Handler value needs its row in kHandlers.
static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == static_cast<int>(Handler::Count));

// Borrows the handler table but with a count of 3, which leaves out Invoke and keeps the three
// IUnknown methods.
const InterfaceInfo kUnknown = {"IUnknown", "00000000-0000-0000-c000-000000000046", kHandlerSlots, 3};

// Returns 0 to 15, with 'a' and 'A' both giving 10, or -1 for anything else. Callers must test for
// -1 before shifting the value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Compares in binary form, so the case of the hex digits in the text does not matter. A text that
// cannot be parsed equals no IID. Comparing raw memory works because an IID is 16 bytes without
// padding.
bool sameIid(REFIID a, const char* text) {
    IID b;
    return ParseIid(text, &b) && std::memcmp(&a, &b, sizeof(IID)) == 0;
}

}  // namespace

// A plain index with no range check: Iface::Count or a cast from an arbitrary number would read
// outside the table.
const InterfaceInfo& Info(Iface iface) { return kInterfaces[static_cast<int>(iface)]; }
const InterfaceInfo& Info(Handler handler) { return kHandlers[static_cast<int>(handler)]; }

// The IID starts as all zeros, and ParseIid writes to it only on success, so a mistyped table
// entry would yield a zero IID and no error.
IID IidOf(Iface iface) {
    IID iid{};
    ParseIid(Info(iface).iidText, &iid);
    return iid;
}

IID IidOf(Handler handler) {
    IID iid{};
    ParseIid(Info(handler).iidText, &iid);
    return iid;
}

// The position in the table is the vtable slot: "Navigate" on the view gives 5, and an unknown
// name gives -1, which must not be used as an index. The comparison is exact, including case.
int SlotOf(Iface iface, const char* method) {
    const InterfaceInfo& info = Info(iface);
    for (int i = 0; i < info.slotCount; ++i)
        if (std::strcmp(info.slots[i], method) == 0) return i;
    return -1;
}

// Takes the interface by name, for callers that hold text and not an enum value. Just the names in
// kInterfaces count: the methods of the later view versions are found under "ICoreWebView2", and a
// handler's name gives false.
bool IsKnownMethod(const char* interfaceName, const char* method) {
    for (const InterfaceInfo& info : kInterfaces) {
        if (std::strcmp(info.name, interfaceName) != 0) continue;
        for (int i = 0; i < info.slotCount; ++i)
            if (std::strcmp(info.slots[i], method) == 0) return true;
    }
    return false;
}

// Answers whether an object of this kind may be queried for a later version of its interface.
// Failure arguments at level 2 answer for the second version but not the third; at level 3 they
// answer for both. A view at level 0 answers for none of its later versions, at level 1 for all
// three.
bool AnswersLaterFace(Iface iface, REFIID iid, int level) {
    for (const LaterFace& face : kLaterFaces)
        if (face.iface == iface && face.level <= level && sameIid(iid, face.iidText)) return true;
    return false;
}

// Goes from the single special cases through the later faces and object interfaces to the
// handlers, and returns the first match. The result is a constant string the caller must not free,
// or null for an IID in none of the tables, so it needs a check before printing.
const char* IidName(REFIID iid) {
    if (sameIid(iid, kUnknown.iidText)) return kUnknown.name;
    if (sameIid(iid, kController2IidText)) return "ICoreWebView2Controller2";
    for (const LaterFace& face : kLaterFaces)
        if (sameIid(iid, face.iidText)) return face.name;
    for (const InterfaceInfo& info : kInterfaces)
        if (sameIid(iid, info.iidText)) return info.name;
    for (const InterfaceInfo& info : kHandlers)
        if (sameIid(iid, info.iidText)) return info.name;
    return nullptr;
}

// Alpha comes first, then red, green and blue. The longest result, {255,255,255,255}, has 17
// characters and fits the buffer with room to spare.
std::string ColorValue(const BackgroundColor& c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "{%u,%u,%u,%u}", c.A, c.R, c.G, c.B);
    return buf;
}

// Reads up to eight hex digits, with or without 0x, as alpha, red, green and blue from the top
// byte down: 0xFF102030 gives A 255, R 16, G 32, B 48. `out` is written only on success, so a
// caller's earlier colour survives a bad text.
bool ParseBackgroundVariable(const wchar_t* text, BackgroundColor* out) {
    if (text == nullptr) return false;
    const wchar_t* p = text;
    // The second character is looked at only after the first proved to be '0', so an empty text is
    // not read past its terminator.
    if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X')) p += 2;
    unsigned long value = 0;
    int digits = 0;
    for (; *p != L'\0'; ++p, ++digits) {
        // The range test must come before the narrowing cast: U+0130 cut down to one byte would be
        // 0x30 and pass as the digit '0'.
        const int v = *p < 0x80 ? hexValue(static_cast<char>(*p)) : -1;
        // A ninth digit is refused, since eight already fill 32 bits and another shift would push
        // the alpha value out. Spaces and signs fail as non-digits.
        if (v < 0 || digits >= 8) return false;
        value = value << 4 | static_cast<unsigned long>(v);
    }
    // Rejects an empty text and a bare "0x", which would otherwise pass as fully transparent
    // black.
    if (digits == 0) return false;
    // Fewer than eight digits fill from the low end, so "FF" gives blue 255 with alpha, red and
    // green at 0.
    out->A = static_cast<BYTE>(value >> 24);
    out->R = static_cast<BYTE>(value >> 16);
    out->G = static_cast<BYTE>(value >> 8);
    out->B = static_cast<BYTE>(value);
    return true;
}

// Collects 32 hex digits into 16 bytes and then splits them into the IID's fields. `out` stays
// untouched on failure, which IidOf relies on for its zero default.
bool ParseIid(const char* text, IID* out) {
    // 8-4-4-4-12 hexadecimal digits.
    unsigned char bytes[16];
    int nibbles = 0;
    for (const char* p = text; *p; ++p) {
        // Dashes are skipped wherever they stand, so their places are not checked. Braces are not
        // hex digits and make the parse fail.
        if (*p == '-') continue;
        int v = hexValue(*p);
        // The limit also guards the array: a 33rd digit would write to bytes[16], one past the
        // end.
        if (v < 0 || nibbles >= 32) return false;
        // Two digits make one byte, high half first: for "b9", 11 << 4 gives 0xb0, and the 9 is
        // then merged in to make 0xb9. The first half assigns the whole byte, so the array needs
        // no clearing beforehand.
        if (nibbles % 2 == 0)
            bytes[nibbles / 2] = static_cast<unsigned char>(v << 4);
        else
            bytes[nibbles / 2] = static_cast<unsigned char>(bytes[nibbles / 2] | v);
        ++nibbles;
    }
    // Too few digits would leave some bytes unset, so a short text is refused before they are
    // read.
    if (nibbles != 32) return false;
    // The first three fields are integers, stored low byte first on Windows while the text has the
    // high byte first. Shifting the bytes together gets this right where a plain copy of the 16
    // bytes would not: "b96d755e" becomes 0xb96d755e.
    out->Data1 = (static_cast<unsigned long>(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
    out->Data2 = static_cast<unsigned short>((bytes[4] << 8) | bytes[5]);
    out->Data3 = static_cast<unsigned short>((bytes[6] << 8) | bytes[7]);
    // The last eight bytes are a byte array in the IID, so they keep the order of the text.
    for (int i = 0; i < 8; ++i) out->Data4[i] = bytes[8 + i];
    return true;
}

// Writes the braced lower-case form: 38 characters and a terminator, so 39 of the 40 are used.
// Taking the array by reference makes the compiler check the size. ParseIid does not accept the
// result, because of the braces.
void FormatIid(REFIID iid, char (&out)[40]) {
    std::snprintf(out, sizeof out, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0], iid.Data4[1], iid.Data4[2],
                  iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
}

}  // namespace runtime_double
