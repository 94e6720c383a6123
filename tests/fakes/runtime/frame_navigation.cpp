/*
 * Adds and removes handlers for navigations inside a view's frames and plays a scripted one.
 * Registration goes through the shared add and remove helpers. A run takes a fresh id, raises the
 * event with new arguments, then notes the outcome.
 */
#include "frame_navigation.h"

#include "log.h"
#include "objects.h"
#include "session.h"
#include "timeline.h"

namespace runtime_double {

HRESULT STDMETHODCALLTYPE AddFrameNavigationStarting(ComObject* self, void* handler, INT64* token) {
    return AddHandlerMethod(self, "add_FrameNavigationStarting", "eventHandler", Handler::FrameNavigationStarting,
                            handler, token);
}

HRESULT STDMETHODCALLTYPE RemoveFrameNavigationStarting(ComObject* self, INT64 token) {
    return RemoveHandlerMethod(self, "remove_FrameNavigationStarting", Handler::FrameNavigationStarting, token);
}

void RunFrameNavigation(Session& s, WebView& view, const Action& a) {
    const std::wstring uri = Wide(a.uri);
    const std::uint64_t id = s.nextNavigationId++;
    NavigationStartingArgs* args = NewNavigationStartingArgs(s, uri, id, a.userInitiated != 0);
    RaiseFrameNavigationStarting(s, view, args, a);
    // The note has to follow the raise, because handlers set `cancel` during it.
    Note("frame-navigation", "id=" + UnsignedDecimal(id) + " view=" + UnsignedDecimal(view.index) +
                                 " uri=" + Quote(uri.c_str(), uri.size()) +
                                 " cancelled=" + Decimal(args->cancel ? 1 : 0));
}

}  // namespace runtime_double
