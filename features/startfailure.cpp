#include "features/startfailure.h"

#include <string>

#include "internal/errors/ignore.h"
#include "internal/log/log.h"
#include "internal/w32/runend.h"
#include "internal/w32/wide.h"
#include "internal/product/product.h"
#include "rules/startfailuretext.h"

namespace edge {

void StartFailed(HWND owner, const char* logFormat, std::uint32_t code, std::string_view dataFolder) {
    logger::Printf(logFormat, static_cast<unsigned>(code));
    // The box's own loop dispatches the thread's messages, so a second
    // failure can arrive while it shows: that one only logs and ends the run
    // (the window, and the box it owns, close then).
    static bool boxShown = false;
    if (!boxShown && owner != nullptr && w32::IsWindow(owner)) {
        boxShown = true;
        const std::wstring text = w32::WideArg(StartFailureMessage(shell::ProductName, code, dataFolder), "box text")
                                      .value_or(std::wstring());
        const std::wstring caption = w32::WideArg(shell::ProductName, "box caption").value_or(std::wstring());
        errors::IgnoreResult(w32::MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING),
                             "one answer: OK");
    }
    w32::EndRun(1);  // pinned: e2e StartFailure.TellsTheUserInOneBoxOwnedByTheWindowThenEndsWithCodeOne
}

}  // namespace edge
