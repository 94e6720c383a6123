/*
 * Joins the profile folder, the loader subfolder and the carried version into one path, creating
 * nothing itself.
 */
#include "webviewloader/loaderfolder.h"

#include "internal/paths/paths.h"
#include "internal/product/product.h"

namespace webviewloader {

std::string CarriedLoaderFolder(std::string_view localAppData) {
    return shell::JoinPath({shell::ProfileFolder(localAppData), kLoaderSubfolder, kCarriedLoaderVersion});
}

}  // namespace webviewloader
