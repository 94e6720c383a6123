/*
 * Joins the fixed pieces from the header into the download address and the missing-runtime text,
 * building a new string on each call.
 */
#include "main/launchtext.h"

namespace shell {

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

}  // namespace shell
