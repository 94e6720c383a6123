#include "pkg/edge/startfailure.h"

#include <cstdlib>
#include <string>

#include "internal/log/log.h"
#include "internal/w32/structs.h"
#include "internal/product/product.h"
#include "pkg/edge/startfailuretext.h"

namespace edge {

void StartFailed(HWND owner, const char* logFormat, std::uint32_t code, std::string_view dataFolder) {
    logger::Printf(logFormat, static_cast<unsigned>(code));
    // The box's own loop dispatches the thread's messages, so a second
    // failure can arrive while it shows: that one only logs and ends.
    static bool boxShown = false;
    if (!boxShown && owner != nullptr && w32::IsWindow(owner)) {
        boxShown = true;
        const std::wstring text = w32::ToWide(StartFailureMessage(shell::ProductName, code, dataFolder)).value;
        const std::wstring caption = w32::ToWide(shell::ProductName).value;
        (void)w32::MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);  // one answer: OK
    }
    std::exit(1);
}

}  // namespace edge
