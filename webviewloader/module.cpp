#include "webviewloader/module.h"

#include "webviewloader/carriedimage.h"
#include "webviewloader/messages.h"
#include "webviewloader/selection.h"

namespace webviewloader {

namespace {

Selection& ProcessSelection() {
    // Never destroyed: the mapped copy must outlive every static destructor
    // that might still reach the browser.
    static Selection* selection = new Selection(kLoaderLibraryNameW, CarriedImage());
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
