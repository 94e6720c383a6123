#include "webviewloader/module.h"

#include "internal/w32/w32.h"

#include "internal/w32/wide.h"
#include "webviewloader/carriedimage.h"
#include "webviewloader/loaderfolder.h"
#include "webviewloader/messages.h"
#include "webviewloader/selection.h"

namespace webviewloader {

namespace {

// The carried file's folder, found from LOCALAPPDATA as the launch sequence
// finds the profile folder; empty when the value cannot be read or converted
// (the image is then mapped from memory).
std::wstring CarriedFolder() {
    std::wstring base;
    const DWORD needed = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (needed != 0) {
        base.resize(needed);
        const DWORD got = GetEnvironmentVariableW(L"LOCALAPPDATA", base.data(), needed);
        if (got == 0 || got >= needed) return {};
        base.resize(got);
    }
    return w32::WideArg(CarriedLoaderFolder(w32::Utf16PtrToString(base.c_str())), "loader folder")
        .value_or(std::wstring());
}

Selection& ProcessSelection() {
    // Never destroyed: the mapped copy must outlive every static destructor
    // that might still reach the browser.
    static Selection* selection = new Selection(kLoaderLibraryNameW, CarriedImage(), nullptr, CarriedFolder());
    return *selection;
}

}  // namespace

errors::Result<std::uintptr_t> CreateCoreWebView2EnvironmentWithOptions(std::uintptr_t browserExecutableFolder,
                                                                        std::uintptr_t userDataFolder,
                                                                        std::uintptr_t environmentOptions,
                                                                        std::uintptr_t environmentCreatedHandler) {
    return ProcessSelection().CreateCoreWebView2EnvironmentWithOptions(browserExecutableFolder, userDataFolder,
                                                                       environmentOptions, environmentCreatedHandler);
}

}  // namespace webviewloader
