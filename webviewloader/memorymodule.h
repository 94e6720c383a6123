// The in-memory loader of DLL images: maps a DLL given as bytes so that it runs
// as if the system had loaded it (placed, relocated, imports bound, sections
// protected, exception table registered, static TLS and TLS callbacks set up,
// entry point run for process attach), then finds its exports and calls them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "internal/errors/errors.h"
#include "webviewloader/peimage.h"

namespace webviewloader {

class MemoryModule {
public:
    // Maps `file` (a complete DLL file; trailing data such as a certificate
    // table is ignored). The bytes are only read, and may be freed afterwards.
    static errors::Result<std::unique_ptr<MemoryModule>> Load(std::span<const std::uint8_t> file);

    MemoryModule(const MemoryModule&) = delete;
    MemoryModule& operator=(const MemoryModule&) = delete;

    // Runs the image's process detach and releases everything Load took. The
    // browser loader never does this (its mapped copy lives for the process);
    // tests and the benchmark do.
    ~MemoryModule();

    // Address of the export `name`, following forwarders; 0 when the image does
    // not export it (or its forwarder leads nowhere).
    std::uintptr_t Proc(std::string_view name) const;

    // Calls `entry` (an address from Proc) with up to kMaxArguments 64-bit
    // integer arguments and returns its first result (RAX). The image's static
    // TLS is made current on the calling thread first.
    static constexpr std::size_t kMaxArguments = 12;
    std::uint64_t Call(std::uintptr_t entry, std::span<const std::uint64_t> args) const;

    std::uintptr_t Base() const { return base_; }
    const pe::Headers& Headers() const { return headers_; }

private:
    MemoryModule() = default;

    errors::Status Map(std::span<const std::uint8_t> file);
    errors::Status BindImports();
    errors::Status SetUpTls();
    errors::Status Protect();
    errors::Status RegisterExceptionTable();
    errors::Status Attach();
    void EnsureTls() const;
    std::span<std::uint8_t> Image() const;

    pe::Headers headers_;
    std::uintptr_t base_ = 0;
    std::vector<void*> libraries_;  // HMODULEs the imports loaded, released on unload
    void* functionTable_ = nullptr;
    std::vector<std::uint32_t> tlsCallbacks_;
    // The image's static TLS block and the slot it occupies in the loading
    // thread's TLS vector (mutable: re-seated when the system moves it).
    void* tlsBlock_ = nullptr;
    std::uint32_t tlsIndexRva_ = 0;
    mutable std::uint32_t tlsSlot_ = 0;
    bool attached_ = false;
};

}  // namespace webviewloader
