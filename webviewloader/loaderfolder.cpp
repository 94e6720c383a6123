#include "webviewloader/loaderfolder.h"

#include "main/launchtext.h"
#include "main/paths.h"

namespace webviewloader {

std::string CarriedLoaderFolder(std::string_view localAppData) {
    return shell::JoinPath({shell::ProfileFolder(localAppData), kLoaderSubfolder, kCarriedLoaderVersion});
}

}  // namespace webviewloader
