/*
 * Assembles the box's text in order: product, lead, formatted code, a blank line, then the advice
 * the code selects.
 */
#include "rules/startfailuretext.h"

#include "internal/log/format.h"

namespace edge {

std::string StartFailureMessage(std::string_view product, std::uint32_t code, std::string_view dataFolder) {
    // The format yields ten characters, such as 0x80070005, so 16 bytes also hold the terminator.
    char hex[16];
    logger::FormatTo(hex, sizeof hex, kStartFailureCodeFormat, static_cast<unsigned>(code));
    std::string text(product);
    text += kStartFailureLead;
    text += hex;
    text += "\n\n";
    switch (code) {
    case kAccessDenied:
        text += kAccessDeniedAdvice;
        text += dataFolder;
        break;
    case kFileNotFound: text += kFileNotFoundAdvice; break;
    case kProductUninstalled: text += kProductUninstalledAdvice; break;
    default: text += kOtherFailureAdvice; break;
    }
    return text;
}

}  // namespace edge
