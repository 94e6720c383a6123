#include "internal/w32/childprocess.h"

#include "internal/w32/owned.h"

namespace w32 {

bool StartDetachedProcess(const std::wstring& program, std::wstring commandLine) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          &pi)) {
        return false;
    }
    const OwnedHandle process(pi.hProcess);
    const OwnedHandle thread(pi.hThread);
    return true;
}

}  // namespace w32
