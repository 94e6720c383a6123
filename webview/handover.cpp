// The running shell's side of a link handed over by a second start: the
// link is outside input again here (any program of the session may send the
// message), so it is checked by the same rule before the window goes there.
#include <string_view>

#include "internal/log/log.h"
#include "internal/product/product.h"
#include "rules/linkrule.h"
#include "webview/webview.h"

namespace webview {

namespace {

void ComeToTheFront(HWND hwnd) {
    if (w32::IsIconic(hwnd)) {
        w32::ShowWindow(hwnd, SW_RESTORE);
    }
    // The second start allowed this process the foreground before it sent
    // the link; without that the window at least flashes on the task bar.
    w32::SetForegroundWindow(hwnd);
}

}  // namespace

LRESULT webview::onCopyData(HWND h, LPARAM lp) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (data == nullptr || data->dwData != kLinkCopyDataTag) {
        return FALSE;
    }
    // Read where the system put it, never copied whole: the rule refuses a
    // long one by its size, and the log line takes a capped part.
    const std::string_view link = data->lpData != nullptr && data->cbData > 0
                                      ? std::string_view(static_cast<const char*>(data->lpData), data->cbData)
                                      : std::string_view();
    shell::LinkTarget target = shell::ResolveLink(link, shell::ProductAddress());
    if (!target.address) {
        logger::Printf("%s", shell::LinkRefusedLine(target.refusal, link).c_str());
        return FALSE;
    }
    logger::Printf(kOpeningLinkFormat, logger::PageText(*target.address).c_str());
    ComeToTheFront(h);
    // From the window's queue, once the second start has its answer.
    Dispatch([this, address = std::move(*target.address)] { openLink(address); });
    return TRUE;
}

void webview::openLink(const std::string& address) {
    if (!embedded) {
        linkWhileStarting = address;
        return;
    }
    browser->Navigate(address);
}

}  // namespace webview
