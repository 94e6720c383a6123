#include "process_exit.h"

#include <windows.h>

#include <atomic>

#include "log.h"
#include "profile.h"
#include "session.h"

namespace runtime_double {
namespace {

std::atomic<int> exitDelayMs{0};

}  // namespace

void SetExitDelay(int milliseconds) { exitDelayMs = milliseconds; }

}  // namespace runtime_double

// Only the detach at the process's end is held up (reserved is non-null then):
// a FreeLibrary of the double ends at once. The main thread is the one that
// runs it, so its windows stay up and its handles stay open meanwhile, as in
// a process whose exit takes long.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
        runtime_double::ProfileFolderEnding();
        const int ms = runtime_double::exitDelayMs.load();
        if (ms > 0) {
            runtime_double::Note("process-exit", "delay=" + runtime_double::Decimal(ms) +
                                                     " pid=" + runtime_double::UnsignedDecimal(GetCurrentProcessId()));
            Sleep(static_cast<DWORD>(ms));
        }
    }
    return TRUE;
}
