// Static TLS by hand: MinGW compiles thread_local through emulated TLS, so
// these test images declare their TLS data in the .tls section and reach it
// the way compilers with native TLS do: the thread's TLS vector (TEB+0x58),
// indexed by the slot the loader wrote to _tls_index, plus the variable's
// offset in the image's TLS template.
#pragma once

#include <windows.h>

#include <cstdint>

extern "C" IMAGE_DOS_HEADER __ImageBase;
extern "C" ULONG _tls_index;

template <class T>
T* ThisThreadsCopy(T* templateVariable) {
    const auto* base = reinterpret_cast<const std::uint8_t*>(&__ImageBase);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + __ImageBase.e_lfanew);
    const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
    const auto* tls = reinterpret_cast<const IMAGE_TLS_DIRECTORY64*>(base + dir.VirtualAddress);
    auto** vector = reinterpret_cast<std::uint8_t**>(__readgsqword(0x58));
    const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(templateVariable) - tls->StartAddressOfRawData;
    return reinterpret_cast<T*>(vector[_tls_index] + offset);
}
