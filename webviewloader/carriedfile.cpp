#include "webviewloader/carriedfile.h"

#include "internal/w32/w32.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "internal/w32/errortext.h"
#include "internal/w32/owned.h"
#include "internal/w32/wide.h"
#include "webviewloader/loaderfolder.h"
#include "webviewloader/messages.h"

namespace webviewloader {

namespace {

// The carried file imports only from the system; its own folder is searched
// too so that nothing outside the two is ever asked.
constexpr DWORD kLoadFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
constexpr DWORD kChunk = 64 * 1024;

std::string Narrow(const std::wstring& text) { return w32::Utf16PtrToString(text.c_str()); }

errors::Error StepFailed(const char* step, const std::wstring& path, DWORD code) {
    return errors::Error(Format(kFmtCarriedFileStep, step, Narrow(path).c_str(), w32::ErrorText(code).c_str()), code);
}

errors::Result<std::wstring> FullPath(const std::wstring& path) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return errors::Fail<std::wstring>(StepFailed("resolve", path, GetLastError()));
    std::wstring full(needed, L'\0');
    const DWORD got = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (got == 0 || got >= needed) return errors::Fail<std::wstring>(StepFailed("resolve", path, GetLastError()));
    full.resize(got);
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    return errors::Ok(std::move(full));
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

errors::Status MakeFolders(const std::wstring& folder) {
    // Each ancestor in turn; the ones that exist refuse harmlessly.
    for (std::size_t i = 1; i < folder.size(); ++i) {
        if (folder[i] == L'\\' && folder[i - 1] != L'\\' && folder[i - 1] != L':') {
            CreateDirectoryW(folder.substr(0, i).c_str(), nullptr);
        }
    }
    if (CreateDirectoryW(folder.c_str(), nullptr) || IsFolder(folder)) return std::nullopt;
    const DWORD code = GetLastError();
    return StepFailed("create the folder", folder, code == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : code);
}

enum class Match { Same, Differs, Unreadable };

// Compares what the handle reads, from the start, with `image`.
Match Compare(HANDLE file, std::span<const std::uint8_t> image, DWORD& code) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        code = GetLastError();
        return Match::Unreadable;
    }
    if (static_cast<std::uint64_t>(size.QuadPart) != image.size()) return Match::Differs;
    std::vector<std::uint8_t> chunk(kChunk);
    std::size_t at = 0;
    while (at < image.size()) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(kChunk, image.size() - at));
        DWORD got = 0;
        if (!ReadFile(file, chunk.data(), want, &got, nullptr)) {
            code = GetLastError();
            return Match::Unreadable;
        }
        if (got == 0) return Match::Differs;
        if (std::memcmp(chunk.data(), image.data() + at, got) != 0) return Match::Differs;
        at += got;
    }
    return Match::Same;
}

// The file opened so that others may read it but neither write, rename nor
// delete it, when it holds exactly `image`; a null handle otherwise, with
// `failure` saying why.
HANDLE OpenVerified(const std::wstring& path, std::span<const std::uint8_t> image, errors::Error& failure) {
    w32::OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        failure = StepFailed("open", path, GetLastError());
        return nullptr;
    }
    DWORD code = 0;
    switch (Compare(file.get(), image, code)) {
    case Match::Same: return file.Detach();
    case Match::Differs: failure = errors::Error(kCarriedFileDiffers); return nullptr;
    case Match::Unreadable: break;
    }
    failure = StepFailed("read", path, code);
    return nullptr;
}

// Writes `image` to a new temporary file in `folder`, flushes it and moves it
// over `path`; the temporary file never outlives a failure.
errors::Status WriteReplacing(const std::wstring& folder, const std::wstring& path,
                              std::span<const std::uint8_t> image) {
    wchar_t temporary[MAX_PATH];
    if (GetTempFileNameW(folder.c_str(), L"wvl", 0, temporary) == 0) {
        return StepFailed("write a temporary file in", folder, GetLastError());
    }
    auto fail = [&](const char* step, const std::wstring& what) {
        const DWORD code = GetLastError();
        DeleteFileW(temporary);  // what is left of it is of no use; a failure here changes nothing
        return StepFailed(step, what, code);
    };
    {
        w32::OwnedHandle file(
            CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) return fail("write", temporary);
        std::size_t at = 0;
        while (at < image.size()) {
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(kChunk, image.size() - at));
            DWORD written = 0;
            if (!WriteFile(file.get(), image.data() + at, want, &written, nullptr) || written == 0) {
                return fail("write", temporary);
            }
            at += written;
        }
        if (!FlushFileBuffers(file.get())) return fail("flush", temporary);
    }
    if (!MoveFileExW(temporary, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return fail("replace", path);
    }
    return std::nullopt;
}

}  // namespace

VerifiedFile::VerifiedFile(VerifiedFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_), written_(other.written_) {
    other.handle_ = nullptr;
}

VerifiedFile& VerifiedFile::operator=(VerifiedFile&& other) noexcept {
    if (this != &other) {
        Close();
        path_ = std::move(other.path_);
        handle_ = other.handle_;
        written_ = other.written_;
        other.handle_ = nullptr;
    }
    return *this;
}

VerifiedFile::~VerifiedFile() { Close(); }

void VerifiedFile::Close() {
    // Closed here, once: the owner ends with this statement.
    const w32::OwnedHandle closing(static_cast<HANDLE>(std::exchange(handle_, nullptr)));
}

errors::Result<void*> VerifiedFile::Load() {
    HMODULE module = LoadLibraryExW(path_.c_str(), nullptr, kLoadFlags);
    const DWORD code = GetLastError();
    // Only now may the file change again: the system holds its own mapping.
    Close();
    if (module == nullptr) return errors::Fail<void*>(StepFailed("load", path_, code));
    // A library of that name already in the process could be handed back
    // instead; only the file just verified is acceptable.
    std::wstring loaded(MAX_PATH, L'\0');
    DWORD n = 0;
    while ((n = GetModuleFileNameW(module, loaded.data(), static_cast<DWORD>(loaded.size()))) == loaded.size()) {
        loaded.resize(loaded.size() * 2);
    }
    loaded.resize(n);
    if (CompareStringOrdinal(loaded.c_str(), -1, path_.c_str(), -1, TRUE) != CSTR_EQUAL) {
        FreeLibrary(module);
        return errors::Fail<void*>(
            errors::Error(Format(kFmtCarriedFileNotLoaded, Narrow(loaded).c_str(), Narrow(path_).c_str())));
    }
    return errors::Ok<void*>(module);
}

errors::Result<VerifiedFile> PlaceCarriedFile(const std::wstring& folder, std::span<const std::uint8_t> image) {
    auto full = FullPath(folder);
    if (full.err) return errors::Fail<VerifiedFile>(*full.err);
    if (auto err = MakeFolders(full.value)) return errors::Fail<VerifiedFile>(*err);
    const std::wstring path = full.value + L"\\" + kCarriedFileNameW;

    errors::Error failure;
    if (HANDLE h = OpenVerified(path, image, failure)) return errors::Ok(VerifiedFile(path, h, false));
    // Missing, different, or held by someone: write it anew. Another instance
    // of the shell may be doing the same; if its copy is in place when ours
    // cannot be moved there, that copy serves as well.
    const errors::Status written = WriteReplacing(full.value, path, image);
    if (HANDLE h = OpenVerified(path, image, failure)) return errors::Ok(VerifiedFile(path, h, !written));
    return errors::Fail<VerifiedFile>(written ? *written : failure);
}

}  // namespace webviewloader
