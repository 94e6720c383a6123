// The carried loader as a file for the system loader: placed in its folder
// when missing or different, checked byte for byte through a handle that keeps
// others from changing it, and loaded while that handle is held. The
// Selection calls it before it falls back to mapping the image from memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "internal/errors/errors.h"

namespace webviewloader {

// An open, verified copy of the carried image. While the object lives, nobody
// can write, rename or delete the file (others may only read it).
class VerifiedFile {
public:
    VerifiedFile() = default;
    VerifiedFile(std::wstring path, void* handle, bool written)
        : path_(std::move(path)), handle_(handle), written_(written) {}
    VerifiedFile(VerifiedFile&& other) noexcept;
    VerifiedFile& operator=(VerifiedFile&& other) noexcept;
    VerifiedFile(const VerifiedFile&) = delete;
    VerifiedFile& operator=(const VerifiedFile&) = delete;
    ~VerifiedFile();

    // The file's full path.
    const std::wstring& Path() const { return path_; }
    // True when the file was missing or differed and had to be written.
    bool Written() const { return written_; }

    // Loads the file by its full path (its own folder, then the system folder
    // for what it imports), still holding the handle, and lets go of the
    // handle after. Value: the HMODULE, kept for the life of the process.
    errors::Result<void*> Load();

private:
    void Close();
    std::wstring path_;
    void* handle_ = nullptr;  // HANDLE, or null once closed
    bool written_ = false;
};

// Makes `folder` (and its parents), then opens <folder>\WebView2Loader.dll and
// compares it with `image`; a file that is missing or differs is replaced
// through a temporary file in the same folder and checked again. An error
// means the file cannot be made or trusted here: the caller maps the image
// from memory instead.
errors::Result<VerifiedFile> PlaceCarriedFile(const std::wstring& folder, std::span<const std::uint8_t> image);

}  // namespace webviewloader
