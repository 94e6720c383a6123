/*
 * Serves the environment-creation call from the system's copy of the loader library when
 * BindSystemCopy can bind it, and otherwise from the carried copy. UseCarriedCopy sets that up
 * under fallbackLock_, first through LoadCarriedFile and then, if no file can be kept, through
 * MapCarriedCopy. Its outcome, good or bad, lasts for the object's life. The plain members it
 * fills may be read by other threads only after fallbackDone_ has been seen true, while the system
 * handle and entry are atomics that a failed attempt leaves empty for the next call.
 */
#include "webviewloader/selection.h"

#include "internal/w32/w32.h"

#include "internal/errors/ignore.h"
#include "internal/log/log.h"
#include "internal/w32/errortext.h"
#include "internal/w32/wide.h"
#include "webviewloader/carriedfile.h"
#include "webviewloader/messages.h"

namespace webviewloader {

namespace {

using Entry = HRESULT(STDMETHODCALLTYPE*)(PCWSTR, PCWSTR, void*, void*);

// An HRESULT is 32 bits; the upper half of RAX after the call carries nothing.
std::uintptr_t ResultOf(std::uint64_t rax) { return static_cast<std::uint32_t>(rax); }

// The entry of a library the system loaded. The thread's last-error value
// after the call is not examined.
std::uintptr_t CallLoadedEntry(std::uintptr_t address, std::uintptr_t browserExecutableFolder,
                               std::uintptr_t userDataFolder, std::uintptr_t environmentOptions,
                               std::uintptr_t environmentCreatedHandler) {
    const auto entry = reinterpret_cast<Entry>(address);
    const HRESULT hr =
        entry(reinterpret_cast<PCWSTR>(browserExecutableFolder), reinterpret_cast<PCWSTR>(userDataFolder),
              reinterpret_cast<void*>(environmentOptions), reinterpret_cast<void*>(environmentCreatedHandler));
    // Goes through 32 bits first, so the sign is not extended: 0x80004005 stays that value instead
    // of becoming 0xffffffff80004005 in a 64-bit result.
    return static_cast<std::uint32_t>(hr);
}

}  // namespace

// Leaves the current directory and PATH out of the search.
std::uint32_t SystemCopySearchFlags() { return LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32; }

Selection::Selection(std::wstring libraryName, std::span<const std::uint8_t> carried, MapFunction map,
                     std::wstring carriedFolder)
    : libraryName_(std::move(libraryName)),
      carried_(carried),
      map_(std::move(map)),
      carriedFolder_(std::move(carriedFolder)) {
    // An empty function selects the real mapper; a caller can pass its own instead.
    if (!map_) map_ = [](std::span<const std::uint8_t> image) { return MemoryModule::Load(image); };
}

Selection::~Selection() {
    // Deliberately leaked: code the environment holds may still run in it.
    errors::IgnoreResult(mapped_.release(), "code the environment holds may still run in it");
}

// The acquire load pairs with the release store in UseCarriedCopy. Until the flag is set, mapped_
// may be in the middle of being written, so null is returned.
const MemoryModule* Selection::CarriedCopy() const {
    return fallbackDone_.load(std::memory_order_acquire) ? mapped_.get() : nullptr;
}

void* Selection::CarriedFile() const { return fallbackDone_.load(std::memory_order_acquire) ? carriedFile_ : nullptr; }

// Nonzero for either form, loaded file or mapping, once the entry was found.
std::uintptr_t Selection::CarriedEntry() const {
    return fallbackDone_.load(std::memory_order_acquire) ? mappedEntry_ : 0;
}

errors::Status Selection::BindSystemCopy() {
    if (library_.load(std::memory_order_acquire) == nullptr) {
        locks::Hold hold(libraryLock_);
        // Another thread may have loaded the library while this one waited. The lock already
        // orders the accesses, so relaxed is enough.
        if (library_.load(std::memory_order_relaxed) == nullptr) {
            HMODULE handle = LoadLibraryExW(libraryName_.c_str(), nullptr, SystemCopySearchFlags());
            if (handle == nullptr) {
                // Read at once, before another system call can replace the thread's last error.
                const DWORD code = GetLastError();
                return errors::Error(w32::ErrorText(code), code);
            }
            library_.store(handle, std::memory_order_release);
        }
    }
    // A library without the entry stays loaded, so the next call repeats only this lookup.
    if (systemEntry_.load(std::memory_order_acquire) == 0) {
        locks::Hold hold(entryLock_);
        if (systemEntry_.load(std::memory_order_relaxed) == 0) {
            FARPROC entry = GetProcAddress(static_cast<HMODULE>(library_.load(std::memory_order_acquire)), kEntryName);
            if (entry == nullptr) {
                const DWORD code = GetLastError();
                return errors::Error(EntryMissing(w32::ErrorText(code)), code);
            }
            systemEntry_.store(reinterpret_cast<std::uintptr_t>(entry), std::memory_order_release);
        }
    }
    return std::nullopt;
}

void Selection::UseCarriedCopy() {
    if (carried_.empty()) {
        mappingError_ = errors::Error(kNoCarriedImage);
    } else if (!LoadCarriedFile()) {
        MapCarriedCopy();
    }
    // Must stay the last step: it publishes the members written above to threads that skip the
    // lock.
    fallbackDone_.store(true, std::memory_order_release);
}

// True means the matter is settled, even by an error in mappingError_; false lets the caller map
// the image instead.
bool Selection::LoadCarriedFile() {
    if (carriedFolder_.empty()) return false;
    auto placed = PlaceCarriedFile(carriedFolder_, carried_);
    if (placed.err) {
        logger::Printf(kFmtCarriedFileUnusable, placed.err->Text().c_str());
        return false;
    }
    const std::string path = w32::Utf16PtrToString(placed.value.Path().c_str());
    if (placed.value.Written()) logger::Printf(kFmtCarriedFileWritten, path.c_str());
    // A verified file that the system refuses to load is reported, not mapped
    // instead: a policy that forbids it is not worked around.
    auto loaded = placed.value.Load();
    if (loaded.err) {
        // A nonempty path also makes the final message use the form that names the file.
        carriedFileFailure_ = path;
        mappingError_ = std::move(*loaded.err);
        return true;
    }
    carriedFile_ = loaded.value;
    FARPROC entry = GetProcAddress(static_cast<HMODULE>(carriedFile_), kEntryName);
    if (entry == nullptr) {
        carriedFileFailure_ = path;
        mappingError_ = errors::Error(Format(kFmtImageLacksEntry, kEntryName));
        return true;
    }
    mappedEntry_ = reinterpret_cast<std::uintptr_t>(entry);
    return true;
}

void Selection::MapCarriedCopy() {
    if (auto mapped = map_(carried_); mapped.err) {
        mappingError_ = std::move(*mapped.err);
    } else {
        // Looked up before the move on the next line empties mapped.value.
        mappedEntry_ = mapped.value->Proc(kEntryName);
        mapped_ = std::move(mapped.value);
        // A mapped image without the entry cannot serve; calling address 0
        // would crash the shell instead of reaching its prompt.
        if (mappedEntry_ == 0) mappingError_ = errors::Error(Format(kFmtImageLacksEntry, kEntryName));
    }
}

errors::Result<std::uintptr_t> Selection::CreateCoreWebView2EnvironmentWithOptions(
    std::uintptr_t browserExecutableFolder, std::uintptr_t userDataFolder, std::uintptr_t environmentOptions,
    std::uintptr_t environmentCreatedHandler) {
    auto systemError = BindSystemCopy();
    if (!systemError) {
        return errors::Ok(CallLoadedEntry(systemEntry_.load(std::memory_order_acquire), browserExecutableFolder,
                                          userDataFolder, environmentOptions, environmentCreatedHandler));
    }

    if (!fallbackDone_.load(std::memory_order_acquire)) {
        locks::Hold hold(fallbackLock_);
        if (!fallbackDone_.load(std::memory_order_relaxed)) UseCarriedCopy();
    }
    // Tested before the handles, since carriedFile_ or mapped_ can be set although the entry is
    // missing. The setup is not repeated: later calls return the same carried error beside a fresh
    // system error.
    if (mappingError_) {
        const std::string text =
            carriedFileFailure_.empty()
                ? Composite(systemError->Text(), mappingError_->Text())
                : CompositeCarriedFile(systemError->Text(), carriedFileFailure_, mappingError_->Text());
        return errors::Fail<std::uintptr_t>(errors::Error::Wrap(text, *mappingError_));
    }
    if (carriedFile_ != nullptr) {
        return errors::Ok(CallLoadedEntry(mappedEntry_, browserExecutableFolder, userDataFolder, environmentOptions,
                                          environmentCreatedHandler));
    }
    // In the order of the entry's parameters, each widened to 64 bits for Call, whose raw result
    // ResultOf cuts back to 32.
    const std::uint64_t args[] = {browserExecutableFolder, userDataFolder, environmentOptions,
                                  environmentCreatedHandler};
    return errors::Ok(ResultOf(mapped_->Call(mappedEntry_, args)));
}

}  // namespace webviewloader
