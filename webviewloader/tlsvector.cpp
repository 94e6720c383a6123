#include "webviewloader/tlsvector.h"

#include "internal/w32/w32.h"
#include <winternl.h>

#include <algorithm>
#include <cstring>

#include "internal/lock/lock.h"

namespace webviewloader::tls {

namespace {

// ThreadLocalStoragePointer in the x64 TEB.
constexpr std::size_t kTebTlsVector = 0x58;
// Windows 8.1 and later keep a 16-byte header (slot count, previous vector)
// before the slots; Wine's vector is a plain heap block of slots.
constexpr std::size_t kVectorHeader = 16;
// Slots left free above the system's own, so that the modules it loads later
// on this thread land below the mapped images' slots.
constexpr std::uint32_t kSlack = 64;

locks::Lock gate;
std::uint32_t nextOwnSlot = 0;  // above every slot handed to a mapped image

// GCC 12 takes the segment-relative read inside NtCurrentTeb for an access
// through a null pointer and warns; the read is the documented way to the TEB.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
TEB* CurrentTeb() { return NtCurrentTeb(); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void*** VectorField() {
    return reinterpret_cast<void***>(reinterpret_cast<std::uint8_t*>(CurrentTeb()) + kTebTlsVector);
}

bool IsWine() {
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

struct Vector {
    void** slots = nullptr;
    std::size_t capacity = 0;
    bool header = false;
};

// The calling thread's vector and how many slots it really has room for,
// judged from the heap block that holds it; nothing when the block is not
// recognised, so no slot is ever read or written past its end.
std::optional<Vector> Current() {
    Vector v;
    v.slots = *VectorField();
    v.header = !IsWine();
    if (v.slots == nullptr) return v;
    HANDLE heap = GetProcessHeap();
    if (v.header) {
        void* block = reinterpret_cast<std::uint8_t*>(v.slots) - kVectorHeader;
        if (HeapValidate(heap, 0, block)) {
            const SIZE_T size = HeapSize(heap, 0, block);
            const auto declared = *static_cast<const std::uint32_t*>(block);
            if (size == static_cast<SIZE_T>(-1) || size < kVectorHeader) return std::nullopt;
            v.capacity = std::min<std::size_t>(declared, (size - kVectorHeader) / sizeof(void*));
            return v;
        }
        v.header = false;  // an older system with plain vectors
    }
    if (!HeapValidate(heap, 0, v.slots)) return std::nullopt;
    const SIZE_T size = HeapSize(heap, 0, v.slots);
    if (size == static_cast<SIZE_T>(-1)) return std::nullopt;
    v.capacity = size / sizeof(void*);
    return v;
}

// One past the highest slot number that a module the system loaded holds.
std::uint32_t SystemSlots() {
    std::uint32_t count = 0;
    const PEB* peb = CurrentTeb()->ProcessEnvironmentBlock;
    const LIST_ENTRY* head = &peb->Ldr->InMemoryOrderModuleList;
    for (const LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
        const auto* entry = CONTAINING_RECORD(link, LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks);
        const auto* base = static_cast<const std::uint8_t*>(entry->DllBase);
        if (base == nullptr) continue;
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
        if (nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) continue;
        if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_TLS) continue;
        const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
        if (dir.VirtualAddress == 0) continue;
        const auto* tls = reinterpret_cast<const IMAGE_TLS_DIRECTORY64*>(base + dir.VirtualAddress);
        if (tls->AddressOfIndex == 0) continue;
        count = std::max(count, *reinterpret_cast<const std::uint32_t*>(tls->AddressOfIndex) + 1);
    }
    return count;
}

}  // namespace

errors::Result<std::uint32_t> Install(void* block) {
    locks::Hold hold(gate);
    const auto current = Current();
    if (!current) return errors::Fail<std::uint32_t>(errors::Error(kNoVector));
    const std::size_t systemCapacity = std::max<std::size_t>(current->capacity, SystemSlots());
    const auto slot = std::max<std::uint32_t>(static_cast<std::uint32_t>(systemCapacity) + kSlack, nextOwnSlot);
    const std::size_t count = static_cast<std::size_t>(slot) + 1;

    const std::size_t header = current->header ? kVectorHeader : 0;
    auto* memory =
        static_cast<std::uint8_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, header + count * sizeof(void*)));
    if (memory == nullptr) return errors::Fail<std::uint32_t>(errors::Error(kNoMemory));
    if (current->header) *reinterpret_cast<std::uint32_t*>(memory) = static_cast<std::uint32_t>(count);
    auto** slots = reinterpret_cast<void**>(memory + header);
    if (current->slots != nullptr) {
        std::memcpy(slots, current->slots, std::min(current->capacity, count) * sizeof(void*));
    }
    slots[slot] = block;
    // The old vector is left alone: the system may still hold it (Windows keeps
    // replaced vectors until the thread ends).
    *VectorField() = slots;
    nextOwnSlot = slot + 1;
    return errors::Ok(slot);
}

bool Installed(std::uint32_t slot, void* block) {
    const auto current = Current();
    return current && current->slots != nullptr && slot < current->capacity && current->slots[slot] == block;
}

void Remove(std::uint32_t slot, void* block) {
    if (Installed(slot, block)) (*VectorField())[slot] = nullptr;
}

}  // namespace webviewloader::tls
