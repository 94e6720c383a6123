/*
 * Judges memory by asking VirtualQuery for the state and protection of its pages before anything
 * there is touched. The range checks differ only in the protection mask they hand to one shared
 * page walk. The checks that follow a pointer go step by step: the object's word is tested before
 * the table is loaded, and the table before its entries are. An answer holds only for the moment
 * of the query, since another thread may change the mapping afterwards.
 */
#include "probe.h"

#include <cstdint>

namespace runtime_double {
namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kExecutable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// Every page of [p, p+size) is committed and has one of `wanted` protections.
bool hasAccess(const void* p, std::size_t size, DWORD wanted) {
    if (p == nullptr) return false;
    auto at = reinterpret_cast<std::uintptr_t>(p);
    if (size == 0) size = 1;
    // A range that wraps past the top of the address space is refused here; the loop below would
    // end at once and report success.
    if (at + size < at) return false;
    const std::uintptr_t end = at + size;
    while (at < end) {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == 0) return false;
        if (info.State != MEM_COMMIT) return false;
        // PAGE_GUARD is a flag added to an ordinary protection, so the mask test alone would let a
        // guard page through.
        if ((info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) return false;
        if ((info.Protect & wanted) == 0) return false;
        at = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
    }
    return true;
}

}  // namespace

bool Readable(const void* p, std::size_t size) { return hasAccess(p, size, kReadable); }

bool Writable(void* p, std::size_t size) { return hasAccess(p, size, kWritable); }

bool Callable(const void* object, int slots) {
    if (!Readable(object, sizeof(void*))) return false;
    void* const* table = *static_cast<void* const* const*>(object);
    if (!Readable(table, sizeof(void*) * static_cast<std::size_t>(slots))) return false;
    for (int i = 0; i < slots; ++i)
        if (!hasAccess(table[i], 1, kExecutable)) return false;
    return true;
}

long long SafeTextLength(const wchar_t* p, std::size_t limit) {
    if (p == nullptr) return -1;
    // Checked once per page rather than once per unit.
    std::size_t n = 0;
    std::uintptr_t checkedTo = 0;
    for (;;) {
        auto at = reinterpret_cast<std::uintptr_t>(p + n);
        // True on the first round, when checkedTo is 0, and again whenever the next unit would
        // reach past the region last queried.
        if (at + sizeof(wchar_t) > checkedTo) {
            if (!Readable(p + n, sizeof(wchar_t))) return -1;
            MEMORY_BASIC_INFORMATION info;
            VirtualQuery(p + n, &info, sizeof info);
            checkedTo = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
        }
        if (p[n] == 0) return static_cast<long long>(n);
        if (++n > limit) return -1;
    }
}

}  // namespace runtime_double
