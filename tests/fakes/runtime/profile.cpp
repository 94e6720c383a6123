#include "profile.h"

#include <cwctype>
#include <string>

#include "log.h"
#include "session.h"

namespace runtime_double {
namespace {

struct Claim {
    DWORD pid;
    LONG optionsGiven;
    LONG ending;
};

HANDLE gMapping = nullptr;  // kept for the process: the claim lives as long as it
Claim* gClaim = nullptr;
bool gOwner = false;

// The mapping's name: a hash of the folder as Windows compares paths (case aside).
std::wstring mappingName(const wchar_t* folder) {
    unsigned long long hash = 1469598103934665603ull;  // FNV-1a
    for (const wchar_t* p = folder; *p != L'\0'; ++p) {
        hash ^= static_cast<unsigned long long>(std::towlower(*p));
        hash *= 1099511628211ull;
    }
    wchar_t name[80];
    swprintf(name, 80, L"Local\\LoomsteadRuntimeDoubleProfile-%016llx", hash);
    return name;
}

bool alive(DWORD pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (h == nullptr) return false;
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

}  // namespace

HRESULT ClaimProfileFolder(const wchar_t* userDataFolder, bool optionsGiven) {
    if (userDataFolder == nullptr || *userDataFolder == L'\0') return S_OK;
    if (gClaim == nullptr) {
        const std::wstring name = mappingName(userDataFolder);
        gMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Claim), name.c_str());
        if (gMapping == nullptr) return S_OK;  // not modelled when the system will not share memory
        gClaim = static_cast<Claim*>(MapViewOfFile(gMapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Claim)));
        if (gClaim == nullptr) return S_OK;
    }
    const DWORD self = GetCurrentProcessId();
    const DWORD holder = gClaim->pid;
    if (holder != 0 && holder != self && alive(holder)) {
        if (gClaim->ending != 0) {
            Note("profile-busy", "holder=" + UnsignedDecimal(holder));
            return kProfileBusy;
        }
        if ((gClaim->optionsGiven != 0) != optionsGiven) {
            Note("profile-other-options", "holder=" + UnsignedDecimal(holder));
            return kProfileOtherOptions;
        }
        return S_OK;  // the same options: one browser process group for both
    }
    gClaim->pid = self;
    gClaim->optionsGiven = optionsGiven ? 1 : 0;
    gClaim->ending = 0;
    gOwner = true;
    return S_OK;
}

void ProfileFolderEnding() {
    if (gOwner && gClaim != nullptr && gClaim->pid == GetCurrentProcessId()) gClaim->ending = 1;
}

}  // namespace runtime_double
