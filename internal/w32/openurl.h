// The system's URL handler: hands an address to the user's default browser or
// mail program. Called by the launch sequence's missing-runtime prompt and by
// the browser host for links that leave the app.
#pragma once

#include <string>

namespace w32 {

// Starts rundll32 (by its full path in the system folder) with
// "url.dll,FileProtocolHandler" and the address as one more argument, without
// waiting for it; no command interpreter is involved. The caller makes sure
// the address holds no blank or quote. A handler that cannot be started is
// ignored: there is nothing left to offer.
void OpenURL(const std::string& address);

}  // namespace w32
