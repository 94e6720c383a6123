// The first log line of each run and the log's debugger destination; the log
// file joins later, once the launch sequence has made the profile folder.
#include "main/startlog.h"

#include <string>

#include "internal/log/log.h"
#include "internal/log/logfile.h"
#include "internal/product/product.h"
#include "internal/w32/w32.h"
#include "loomstead-version.h"

namespace shell {

namespace {

using RtlGetVersionFunc = LONG WINAPI(OSVERSIONINFOW*);

// ntdll is in every process; RtlGetVersion is looked up rather than linked
// because the SDK declares it for drivers only.
OSVERSIONINFOW WindowsVersion() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    FARPROC proc = ntdll != nullptr ? ::GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
    if (proc != nullptr) {
        auto get = reinterpret_cast<RtlGetVersionFunc*>(reinterpret_cast<void (*)()>(proc));
        if (get(&info) != 0) {
            info = OSVERSIONINFOW{};  // the line then says 0.0 build 0 rather than guessing
        }
    }
    return info;
}

}  // namespace

void StartLog() {
    logger::SetClock([]() -> std::uint64_t { return ::GetTickCount64(); });
    logger::AttachDebugOutput();
    const OSVERSIONINFOW v = WindowsVersion();
    logger::HeaderPrintf(kStartLineFormat, std::string(ProductName).c_str(), LOOMSTEAD_VERSION_TEXT, v.dwMajorVersion,
                         v.dwMinorVersion, v.dwBuildNumber);
}

}  // namespace shell
