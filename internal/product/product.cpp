/*
 * Builds the application's https address and the profile folder, which comes out relative when
 * localAppData is empty.
 */
#include "internal/product/product.h"

#include "internal/paths/paths.h"

namespace shell {

std::string ProductAddress() { return std::string("https://") + LOOMSTEAD_APP_HOST + std::string(ProductPath); }

std::string ProfileFolder(std::string_view localAppData) { return JoinPath({localAppData, MakerFolder, ProductName}); }

}  // namespace shell
