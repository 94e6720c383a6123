#include "main/launchtext.h"

#include "main/paths.h"

namespace shell {

std::string ProductAddress() { return std::string("https://") + LOOMSTEAD_APP_HOST + std::string(ProductPath); }

std::string DownloadAddress() {
    return std::string("https://") + LOOMSTEAD_DOWNLOAD_HOST + std::string(DownloadPath) +
           std::string(DownloadFragment);
}

std::string MissingRuntimeMessage() {
    std::string text(ProductName);
    text += MissingRuntimeLead;
    text += ProductName;
    text += MissingRuntimeTail;
    return text;
}

std::string ProfileFolder(std::string_view localAppData) { return JoinPath({localAppData, MakerFolder, ProductName}); }

}  // namespace shell
