#include "webviewloader/selection.h"

#include "internal/w32/w32.h"

#include "internal/w32/errortext.h"
#include "webviewloader/messages.h"

namespace webviewloader {

namespace {

using Entry = HRESULT(STDMETHODCALLTYPE*)(PCWSTR, PCWSTR, void*, void*);

// An HRESULT is 32 bits; the upper half of RAX after the call carries nothing.
std::uintptr_t ResultOf(std::uint64_t rax) { return static_cast<std::uint32_t>(rax); }

}  // namespace

std::uint32_t SystemCopySearchFlags() { return LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32; }

Selection::Selection(std::wstring libraryName, std::span<const std::uint8_t> carried, MapFunction map)
    : libraryName_(std::move(libraryName)), carried_(carried), map_(std::move(map)) {
    if (!map_) map_ = [](std::span<const std::uint8_t> image) { return MemoryModule::Load(image); };
}

Selection::~Selection() {
    // Deliberately leaked: code the environment holds may still run in it.
    (void)mapped_.release();
}

const MemoryModule* Selection::CarriedCopy() const {
    return fallbackDone_.load(std::memory_order_acquire) ? mapped_.get() : nullptr;
}

std::uintptr_t Selection::CarriedEntry() const {
    return fallbackDone_.load(std::memory_order_acquire) ? mappedEntry_ : 0;
}

errors::Status Selection::BindSystemCopy() {
    if (library_.load(std::memory_order_acquire) == nullptr) {
        std::lock_guard lock(libraryLock_);
        if (library_.load(std::memory_order_relaxed) == nullptr) {
            HMODULE handle = LoadLibraryExW(libraryName_.c_str(), nullptr, SystemCopySearchFlags());
            if (handle == nullptr) {
                const DWORD code = GetLastError();
                return errors::Error(w32::ErrorText(code), code);
            }
            library_.store(handle, std::memory_order_release);
        }
    }
    if (systemEntry_.load(std::memory_order_acquire) == 0) {
        std::lock_guard lock(entryLock_);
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

void Selection::MapCarriedCopy() {
    if (carried_.empty()) {
        mappingError_ = errors::Error(kNoCarriedImage);
    } else if (auto mapped = map_(carried_); mapped.err) {
        mappingError_ = std::move(*mapped.err);
    } else {
        mappedEntry_ = mapped.value->Proc(kEntryName);
        mapped_ = std::move(mapped.value);
        // A mapped image without the entry cannot serve; calling address 0
        // would crash the shell instead of reaching its prompt.
        if (mappedEntry_ == 0) mappingError_ = errors::Error(Format(kFmtImageLacksEntry, kEntryName));
    }
    fallbackDone_.store(true, std::memory_order_release);
}

errors::Result<std::uintptr_t> Selection::CreateCoreWebView2EnvironmentWithOptions(
    std::uintptr_t browserExecutableFolder, std::uintptr_t userDataFolder, std::uintptr_t environmentOptions,
    std::uintptr_t environmentCreatedHandler) {
    auto systemError = BindSystemCopy();
    if (!systemError) {
        // The thread's last-error value after the call is not examined.
        const auto entry = reinterpret_cast<Entry>(systemEntry_.load(std::memory_order_acquire));
        const HRESULT hr = entry(reinterpret_cast<PCWSTR>(browserExecutableFolder), reinterpret_cast<PCWSTR>(userDataFolder),
                                 reinterpret_cast<void*>(environmentOptions),
                                 reinterpret_cast<void*>(environmentCreatedHandler));
        return errors::Ok<std::uintptr_t>(static_cast<std::uint32_t>(hr));
    }

    std::call_once(fallbackOnce_, [this] { MapCarriedCopy(); });
    if (mappingError_) {
        return errors::Fail<std::uintptr_t>(
            errors::Error::Wrap(Composite(systemError->Text(), mappingError_->Text()), *mappingError_));
    }
    const std::uint64_t args[] = {browserExecutableFolder, userDataFolder, environmentOptions, environmentCreatedHandler};
    return errors::Ok(ResultOf(mapped_->Call(mappedEntry_, args)));
}

}  // namespace webviewloader
