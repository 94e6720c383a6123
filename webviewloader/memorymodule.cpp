/*
 * Brings a DLL image held in memory to life inside the current process, keeps it callable and
 * takes it down again. Load checks the headers, reserves memory, then runs the remaining steps in
 * a fixed order; each step records what it took in the module, and the destructor reads those
 * members to undo it. The pe functions work on the image's bytes, while this code makes the
 * Windows calls. Proc yields an address, and Call runs it after checking the calling thread's
 * static TLS.
 */
#include "webviewloader/memorymodule.h"

#include "internal/w32/w32.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "internal/w32/errortext.h"
#include "webviewloader/bytes.h"
#include "webviewloader/imagelayout.h"
#include "webviewloader/messages.h"
#include "webviewloader/tlsvector.h"

namespace webviewloader {

namespace {

// Libraries named by the image are searched for like the loader library
// itself: beside the executable and in the system folder, never in the current
// folder or on PATH.
constexpr DWORD kImportSearch = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

using DllEntry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
using TlsCallback = void(NTAPI*)(PVOID, DWORD, PVOID);

errors::Error SystemError(DWORD code) { return errors::Error(w32::ErrorText(code), code); }

// Windows has no write-only page, so write without execute becomes read-write whether or not read
// was asked for. Execute is tested first: execute plus read gives PAGE_EXECUTE_READ.
DWORD PageProtection(std::uint32_t characteristics) {
    const bool x = characteristics & pe::kSectionExecute;
    const bool r = characteristics & pe::kSectionRead;
    const bool w = characteristics & pe::kSectionWrite;
    DWORD protect = PAGE_NOACCESS;
    if (x) {
        protect = w ? PAGE_EXECUTE_READWRITE : r ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
    } else if (w) {
        protect = PAGE_READWRITE;
    } else if (r) {
        protect = PAGE_READONLY;
    }
    if (characteristics & pe::kSectionNotCached) protect |= PAGE_NOCACHE;
    return protect;
}

std::uint32_t PageSize() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwPageSize;
}

HMODULE LoadDependency(const std::string& name) { return LoadLibraryExA(name.c_str(), nullptr, kImportSearch); }

}  // namespace

errors::Result<std::unique_ptr<MemoryModule>> MemoryModule::Load(std::span<const std::uint8_t> file) {
    using Ptr = std::unique_ptr<MemoryModule>;
    auto parsed = pe::ParseHeaders(file);
    if (parsed.err) return errors::Fail<Ptr>(*parsed.err);
    if (parsed.value.Machine != pe::kMachineAmd64) {
        return errors::Fail<Ptr>(errors::Error(ArchitectureNotSupported(parsed.value.Machine)));
    }
    if (parsed.value.Magic != pe::kMagicPe32Plus) return errors::Fail<Ptr>(errors::Error(kNotPe32Plus));
    // Zero means the image has no entry point, which is allowed; otherwise the RVA must fall
    // inside the image, so with SizeOfImage 0x5000 an entry at 0x5000 is refused.
    if (parsed.value.AddressOfEntryPoint != 0 && parsed.value.AddressOfEntryPoint >= parsed.value.SizeOfImage) {
        return errors::Fail<Ptr>(errors::Error(Format(kFmtEntryOutside, parsed.value.AddressOfEntryPoint)));
    }

    Ptr module(new MemoryModule());
    module->headers_ = std::move(parsed.value);
    // Each step leaves what it took in the module, so that a failure part way
    // releases exactly that through the destructor.
    if (auto err = module->Map(file)) return errors::Fail<Ptr>(*err);
    // The order matters: binding and TLS set-up write into the image, so both come before Protect
    // takes write access from pages that should not have it, and the exception table is registered
    // before Attach so that exceptions raised in the image's own start-up code can unwind.
    for (auto step : {&MemoryModule::BindImports, &MemoryModule::SetUpTls, &MemoryModule::Protect,
                      &MemoryModule::RegisterExceptionTable, &MemoryModule::Attach}) {
        if (auto err = (module.get()->*step)()) return errors::Fail<Ptr>(*err);
    }
    return errors::Ok(std::move(module));
}

// The span covers SizeOfImage bytes, not the page-rounded reservation: 0x5100 against 0x6000 with
// 4 KiB pages. It is usable only once Map has set base_.
std::span<std::uint8_t> MemoryModule::Image() const {
    return {reinterpret_cast<std::uint8_t*>(base_), headers_.SizeOfImage};
}

errors::Status MemoryModule::Map(std::span<const std::uint8_t> file) {
    const std::uint64_t size = pe::ReservationSize(headers_, PageSize());
    void* base = nullptr;
    if (pe::IsRelocatable(headers_)) {
        // An address of the system's choosing, never the preferred base: a
        // base every process shares would give away where the image's
        // writable data lies, which address-space randomisation exists to hide.
        base = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (base == nullptr) return errors::Error(AllocationFailed(size));
    } else {
        // An image that cannot move runs at its preferred base or not at all.
        void* preferred = reinterpret_cast<void*>(static_cast<std::uintptr_t>(headers_.ImageBase));
        base = VirtualAlloc(preferred, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (base != nullptr && base != preferred) {
            // A base off the allocation granularity is rounded down.
            VirtualFree(base, 0, MEM_RELEASE);
            base = nullptr;
        }
        if (base == nullptr) return errors::Error(CannotRelocate(headers_.ImageBase));
    }
    base_ = reinterpret_cast<std::uintptr_t>(base);

    if (auto err = pe::CopySections(headers_, file, Image())) return err;
    // The subtraction wraps when the image lands below its preferred base: placed at 0x170000000
    // instead of 0x180000000, delta is 0xFFFFFFFFF0000000, and adding that mod 2^64 still gives
    // the right address. An image that cannot move gets zero here.
    const std::uint64_t delta = static_cast<std::uint64_t>(base_) - headers_.ImageBase;
    if (auto err = pe::ApplyRelocations(headers_, Image(), delta)) return err;
    // The mapped headers say where the image really is, as the system's do
    // (when the headers the image maps reach that far).
    const std::uint64_t imageBaseField =
        static_cast<std::uint64_t>(*pe::ReadU32(file, 0x3c)) + 4 + pe::kFileHeaderSize + 24;
    // The offset adds up the PE header's position, the 4-byte signature, the file header and 24
    // bytes into the PE32+ optional header; with the PE header at 0x80 and a 20-byte file header
    // that is 0xB0.
    if (pe::Fits(headers_.SizeOfHeaders, imageBaseField, 8)) {
        pe::WriteLE<std::uint64_t>(Image(), imageBaseField, static_cast<std::uint64_t>(base_));
    }
    return std::nullopt;
}

errors::Status MemoryModule::BindImports() {
    auto imports = pe::ReadImports(headers_, Image());
    if (imports.err) return imports.err;
    for (const pe::ImportedLibrary& library : imports.value) {
        HMODULE handle = LoadDependency(library.Name);
        if (handle == nullptr) return SystemError(GetLastError());
        // Stored before any symbol is looked up, so the library is freed even when one of its
        // symbols turns out to be missing.
        libraries_.push_back(handle);
        for (const pe::ImportedSymbol& symbol : library.Symbols) {
            // GetProcAddress takes an ordinal in the low word of the name pointer with the rest
            // zero, so ordinal 12 is passed as the pointer value 0xC.
            FARPROC address =
                symbol.ByOrdinal
                    ? GetProcAddress(handle, reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(symbol.Ordinal)))
                    : GetProcAddress(handle, symbol.Name.c_str());
            if (address == nullptr) {
                return errors::Error(symbol.ByOrdinal ? UnresolvedOrdinal(symbol.Ordinal, library.Name)
                                                      : UnresolvedSymbol(symbol.Name, library.Name));
            }
            if (auto err =
                    pe::BindImport(headers_, Image(), symbol.IatRva, reinterpret_cast<std::uintptr_t>(address))) {
                return err;
            }
        }
    }
    return std::nullopt;
}

// Needs the relocated image, because the TLS directory holds addresses, which ReadTls reports as
// RVAs with the help of base_. A non-null tlsBlock_ is how EnsureTls and the destructor know that
// there is a block to look after.
errors::Status MemoryModule::SetUpTls() {
    auto tls = pe::ReadTls(headers_, Image(), base_);
    if (tls.err) return tls.err;
    if (!tls.value) return std::nullopt;
    tlsCallbacks_ = tls.value->CallbackRvas;
    tlsIndexRva_ = tls.value->IndexRva;
    // Widened before adding so that two large 32-bit sizes cannot wrap. A 0x20-byte template with
    // 0x10 bytes of zero fill gives a 0x30-byte block, of which only the first 0x20 are copied
    // below.
    const std::size_t size = static_cast<std::size_t>(tls.value->TemplateSize) + tls.value->ZeroFill;
    // The block is the image's data for the loading thread; it is heap memory
    // like the system's own blocks, zero past the template.
    tlsBlock_ = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size == 0 ? 1 : size);
    if (tlsBlock_ == nullptr) return errors::Error(tls::kNoMemory);
    std::memcpy(tlsBlock_, Image().data() + tls.value->TemplateRva, tls.value->TemplateSize);
    auto slot = tls::Install(tlsBlock_);
    if (slot.err) return slot.err;
    tlsSlot_ = slot.value;
    // The image's code reads this index to find its block in the thread's TLS vector, so it must
    // be in place before any of that code runs.
    pe::WriteLE<std::uint32_t>(Image(), tlsIndexRva_, tlsSlot_);
    return std::nullopt;
}

errors::Status MemoryModule::Protect() {
    for (const pe::ProtectRange& range : pe::ProtectionPlan(headers_, PageSize())) {
        DWORD old = 0;
        if (!VirtualProtect(reinterpret_cast<void*>(base_ + range.Rva), range.Size,
                            PageProtection(range.Characteristics), &old)) {
            std::string name = "(headers)";
            for (const pe::Section& s : headers_.Sections) {
                if (s.VirtualAddress <= range.Rva && range.Rva < s.VirtualAddress + pe::SectionMemorySize(s))
                    name = s.Name;
            }
            const DWORD code = GetLastError();
            errors::Error err(Format(kFmtProtectFailed, Quote(name).c_str()), code);
            err.cause = std::make_shared<const errors::Error>(SystemError(code));
            return err;
        }
    }
    // Deliberately unchecked: flushing cannot fail for memory this process owns.
    FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<void*>(base_), headers_.SizeOfImage);
    return std::nullopt;
}

errors::Status MemoryModule::RegisterExceptionTable() {
    auto table = pe::ReadFunctionTable(headers_);
    if (table.err) return table.err;
    if (table.value.Count == 0) return std::nullopt;
    // Windows reads the entries in place instead of copying them, so the table must stay mapped
    // until the destructor unregisters it.
    auto* functions = reinterpret_cast<PRUNTIME_FUNCTION>(base_ + table.value.Rva);
    if (!RtlAddFunctionTable(functions, table.value.Count, static_cast<DWORD64>(base_))) {
        return errors::Error(Format(kFmtExceptionTable, static_cast<unsigned>(table.value.Count)));
    }
    functionTable_ = functions;
    return std::nullopt;
}

errors::Status MemoryModule::Attach() {
    const auto instance = reinterpret_cast<PVOID>(base_);
    for (std::uint32_t rva : tlsCallbacks_) {
        reinterpret_cast<TlsCallback>(base_ + rva)(instance, DLL_PROCESS_ATTACH, nullptr);
    }
    // With no entry point to call, the module still counts as attached, so that TLS callbacks
    // which saw the attach also get the detach.
    if ((headers_.Characteristics & pe::kFileDll) == 0 || headers_.AddressOfEntryPoint == 0) {
        attached_ = true;
        return std::nullopt;
    }
    const auto entry = reinterpret_cast<DllEntry>(base_ + headers_.AddressOfEntryPoint);
    if (!entry(static_cast<HINSTANCE>(instance), DLL_PROCESS_ATTACH, nullptr)) {
        // As the system does when DllMain refuses: tell the image it is leaving.
        entry(static_cast<HINSTANCE>(instance), DLL_PROCESS_DETACH, nullptr);
        // attached_ is still false here, so the destructor does not send a second detach.
        return errors::Error(kEntryPointFailed);
    }
    attached_ = true;
    return std::nullopt;
}

// Copes with a module whose Load stopped part way: a member still at its initial value skips its
// release. The detach code runs first, while its exception table, imports and memory are still
// there, and the image's memory goes last.
MemoryModule::~MemoryModule() {
    const auto instance = reinterpret_cast<PVOID>(base_);
    if (attached_) {
        EnsureTls();
        if ((headers_.Characteristics & pe::kFileDll) != 0 && headers_.AddressOfEntryPoint != 0) {
            reinterpret_cast<DllEntry>(base_ + headers_.AddressOfEntryPoint)(static_cast<HINSTANCE>(instance),
                                                                             DLL_PROCESS_DETACH, nullptr);
        }
        for (std::uint32_t rva : tlsCallbacks_) {
            reinterpret_cast<TlsCallback>(base_ + rva)(instance, DLL_PROCESS_DETACH, nullptr);
        }
    }
    if (functionTable_ != nullptr) RtlDeleteFunctionTable(static_cast<PRUNTIME_FUNCTION>(functionTable_));
    if (tlsBlock_ != nullptr) {
        tls::Remove(tlsSlot_, tlsBlock_);
        HeapFree(GetProcessHeap(), 0, tlsBlock_);
    }
    for (void* library : libraries_) FreeLibrary(static_cast<HMODULE>(library));
    if (base_ != 0) VirtualFree(reinterpret_cast<void*>(base_), 0, MEM_RELEASE);
}

void MemoryModule::EnsureTls() const {
    if (tlsBlock_ == nullptr || tls::Installed(tlsSlot_, tlsBlock_)) return;
    // The system replaced this thread's vector (it loaded a library with
    // static TLS of its own): seat the block again and tell the image where.
    auto slot = tls::Install(tlsBlock_);
    if (slot.err) return;
    tlsSlot_ = slot.value;
    DWORD old = 0;
    auto* index = reinterpret_cast<std::uint32_t*>(base_ + tlsIndexRva_);
    // Protect may have left the index's page read-only, so it is opened for the write and its
    // former protection put back.
    if (VirtualProtect(index, sizeof(*index), PAGE_READWRITE, &old)) {
        *index = tlsSlot_;
        VirtualProtect(index, sizeof(*index), old, &old);
    }
}

std::uintptr_t MemoryModule::Proc(std::string_view name) const {
    auto found = pe::FindExport(headers_, Image(), name);
    // A malformed export directory and a missing name look the same to the caller: both give 0.
    if (found.err || !found.value) return 0;
    if (found.value->Forwarder.empty()) return base_ + found.value->Rva;
    auto forward = pe::ParseForwarder(found.value->Forwarder);
    if (!forward) return 0;
    // A forwarder names its library without the extension: KERNEL32.Sleep leads to KERNEL32.dll
    // and the name Sleep, while a #12 form fills Ordinal instead.
    HMODULE library = LoadDependency(forward->Library + ".dll");
    if (library == nullptr) return 0;
    FARPROC address =
        forward->Ordinal
            ? GetProcAddress(library, reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(*forward->Ordinal)))
            : GetProcAddress(library, forward->Name.c_str());
    return reinterpret_cast<std::uintptr_t>(address);
}

std::uint64_t MemoryModule::Call(std::uintptr_t entry, std::span<const std::uint64_t> args) const {
    EnsureTls();
    // Unused slots stay zero and arguments beyond the twelfth are not passed: with three given,
    // a[3] to a[11] are 0.
    std::array<std::uint64_t, kMaxArguments> a{};
    std::copy_n(args.begin(), std::min(args.size(), a.size()), a.begin());
    // Integer arguments the callee does not take are harmless under the x64
    // convention: the caller owns the stack and the spare registers.
    using Entry =
        std::uint64_t (*)(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                          std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t);
    const auto fn = reinterpret_cast<Entry>(entry);
    return fn(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
}

}  // namespace webviewloader
