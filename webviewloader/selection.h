// The selection between the system copy and the carried copy of the WebView2
// loader library, as an object so that tests can run it with their own library
// name and image. The process has one, used by
// webviewloader::CreateCoreWebView2EnvironmentWithOptions.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "internal/errors/errors.h"
#include "internal/lock/lock.h"
#include "webviewloader/memorymodule.h"

namespace webviewloader {

// The search the system copy is loaded with: the executable's folder, then the
// Windows system folder. Never the current folder or PATH, where a planted
// WebView2Loader.dll would otherwise run inside the shell.
std::uint32_t SystemCopySearchFlags();

class Selection {
public:
    using MapFunction = std::function<errors::Result<std::unique_ptr<MemoryModule>>(std::span<const std::uint8_t>)>;

    // `libraryName` is asked of the system search as given (no extension: the
    // system adds ".dll"); `carried` is the image used when that fails (empty:
    // none carried). It is first kept as a file in `carriedFolder` and loaded
    // by the system from there; only when that folder is empty or the file
    // cannot be made or verified there is it mapped from memory by `map`
    // (MemoryModule::Load unless a test says otherwise).
    Selection(std::wstring libraryName, std::span<const std::uint8_t> carried, MapFunction map = nullptr,
              std::wstring carriedFolder = {});
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    // The carried copy, once mapped, is never unmapped: the environment it
    // created may still call into it.
    ~Selection();

    errors::Result<std::uintptr_t> CreateCoreWebView2EnvironmentWithOptions(std::uintptr_t browserExecutableFolder,
                                                                            std::uintptr_t userDataFolder,
                                                                            std::uintptr_t environmentOptions,
                                                                            std::uintptr_t environmentCreatedHandler);

    // What the selection keeps, for tests.
    void* SystemCopy() const { return library_.load(std::memory_order_acquire); }
    std::uintptr_t SystemEntry() const { return systemEntry_.load(std::memory_order_acquire); }
    // The carried copy mapped from memory (null unless that path was taken).
    const MemoryModule* CarriedCopy() const;
    // The carried copy loaded from its file (an HMODULE; null unless that path was taken).
    void* CarriedFile() const;
    // The carried copy's entry, whichever way it came.
    std::uintptr_t CarriedEntry() const;

private:
    // The system-search error, or nothing when the system copy's entry is kept.
    errors::Status BindSystemCopy();
    void UseCarriedCopy();
    // True when the carried file served (or failed in a way that must not be
    // hidden by mapping); false when the image is to be mapped instead.
    bool LoadCarriedFile();
    void MapCarriedCopy();

    std::wstring libraryName_;
    std::span<const std::uint8_t> carried_;
    MapFunction map_;
    std::wstring carriedFolder_;

    locks::Lock libraryLock_;
    std::atomic<void*> library_{nullptr};
    locks::Lock entryLock_;
    std::atomic<std::uintptr_t> systemEntry_{0};

    // The carried copy is tried once, by the first call that needs it, while
    // the others wait; an attempt that throws is no attempt, and the next
    // call makes it again.
    locks::Lock fallbackLock_;
    std::atomic<bool> fallbackDone_{false};
    std::unique_ptr<MemoryModule> mapped_;
    void* carriedFile_ = nullptr;
    std::uintptr_t mappedEntry_ = 0;  // the carried copy's entry, file or mapping
    // The carried copy's failure, as the text that follows the system-search
    // error in the composite error, and its cause.
    std::optional<errors::Error> mappingError_;
    std::string carriedFileFailure_;  // set when the failure is the file's, not the mapping's
};

}  // namespace webviewloader
