// Navigations of the frames inside a view's page (an iframe going somewhere):
// FrameNavigationStarting, which a handler may cancel, and nothing else of
// the frame's document.
#pragma once

#include <windows.h>

namespace runtime_double {

struct ComObject;
struct Session;
struct WebView;
struct Action;

// ICoreWebView2 slots 17 and 18.
HRESULT STDMETHODCALLTYPE AddFrameNavigationStarting(ComObject* self, void* handler, INT64* token);
HRESULT STDMETHODCALLTYPE RemoveFrameNavigationStarting(ComObject* self, INT64 token);

// The `frame-navigation` action: raises FrameNavigationStarting on the view
// with NavigationStarting's arguments (an id of its own), then notes whether
// a handler cancelled it.
void RunFrameNavigation(Session& s, WebView& view, const Action& a);

}  // namespace runtime_double
