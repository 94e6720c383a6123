// ICoreWebView2Settings: nine boolean properties, each a getter followed by its setter.
#include <windows.h>

#include <utility>

#include "log.h"
#include "objects.h"
#include "session.h"

namespace runtime_double {
namespace {

// Slots 0 to 2 of a COM interface belong to IUnknown, so property P has its getter at slot 3 + 2 *
// P and its setter one slot later; nine properties fill slots 3 to 20.
constexpr int kFirstGetter = 3;
constexpr int kProperties = 9;

// Argument names as published, by property.
const char* const kArgumentNames[kProperties] = {
    "isScriptEnabled",
    "isWebMessageEnabled",
    "areDefaultScriptDialogsEnabled",
    "isStatusBarEnabled",
    "areDevToolsEnabled",
    "enabled",
    "allowed",
    "enabled",
    "enabled",
};

const char* methodName(int slot) { return Info(Iface::Settings).slots[slot]; }

template <int GetterSlot>
HRESULT STDMETHODCALLTYPE getFlag(ComObject* self, BOOL* value) {
    MethodCall call(self, methodName(GetterSlot));
    // Halving the distance from the first getter gives the property: slot 7 yields (7 - 3) / 2 =
    // 2, areDefaultScriptDialogsEnabled.
    const char* key = kArgumentNames[(GetterSlot - kFirstGetter) / 2];
    return FinishSigned(call, key, value, OwnerOf<Settings>(self)->values[GetterSlot]);
}

// Takes the getter's slot, not its own, so that it writes the very element of `values` that
// getFlag reads.
template <int GetterSlot>
HRESULT STDMETHODCALLTYPE putFlag(ComObject* self, BOOL value) {
    MethodCall call(self, methodName(GetterSlot + 1));
    call.Arg(kArgumentNames[(GetterSlot - kFirstGetter) / 2], Decimal(value));
    // Leaves before the store, so a failing call keeps the earlier value.
    if (call.Failing()) return call.Finish(S_OK);
    OwnerOf<Settings>(self)->values[GetterSlot] = value;
    return call.Finish(S_OK);
}

// The comma fold binds one getter and setter per index; P = 8 gives slots 19 and 20.
template <std::size_t... P>
void bindProperties(MethodTable& t, std::index_sequence<P...>) {
    ((t.Bind(methodName(kFirstGetter + 2 * P), &getFlag<kFirstGetter + 2 * P>),
      t.Bind(methodName(kFirstGetter + 2 * P + 1), &putFlag<kFirstGetter + 2 * P>)),
     ...);
}

const MethodTable& table() {
    // Built on the first call and kept for the process, because every settings object takes its
    // vtbl from it.
    static const MethodTable t = [] {
        MethodTable table(Iface::Settings);
        bindProperties(table, std::make_index_sequence<kProperties>{});
        return table;
    }();
    return t;
}

}  // namespace

Settings* NewSettings(Session& s, WebView* view) {
    auto* settings = new Settings();
    settings->view = view;
    InitComObject(&settings->com, Iface::Settings, &s, settings);
    settings->com.vtbl = table().Entries();
    for (BOOL& v : settings->values) v = TRUE;  // every feature is on in a fresh view
    Note("created", "interface=ICoreWebView2Settings ptr=" + PointerValue(&settings->com));
    return settings;
}

}  // namespace runtime_double
