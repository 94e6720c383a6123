#include "internal/w32/childprocess.h"

#include "internal/w32/owned.h"

namespace w32 {

bool StartDetachedProcess(const std::wstring& program, std::wstring commandLine, const std::wstring* environment) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW reads the block and does not keep it, but takes it as
    // writable memory: a copy of its own.
    std::wstring block = environment != nullptr ? *environment : std::wstring();
    const DWORD flags = environment != nullptr ? CREATE_UNICODE_ENVIRONMENT : 0;
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags,
                          environment != nullptr ? block.data() : nullptr, nullptr, &si, &pi)) {
        return false;
    }
    const OwnedHandle process(pi.hProcess);
    const OwnedHandle thread(pi.hThread);
    return true;
}

}  // namespace w32
