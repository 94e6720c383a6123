// Loomstead: Tamberlyn's web application in a native window.
#include "internal/log/log.h"
#include "internal/w32/w32.h"
#include "main/launch.h"
#include "main/startlog.h"
#include "pkg/edge/corewebview2.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // The version line comes first in every run's log.
    shell::StartLog();
    // This thread stays the UI thread and the COM apartment for the whole run.
    edge::InitializeComApartment();
    const int code = shell::Launch();
    // The log file holds back the count of a run of repeated lines until the
    // next other line; there is none after this.
    logger::Flush();
    return code;
}
