// Static TLS for an image the system loader does not know about.
//
// Code compiled with static TLS reads its variables through the thread's TLS
// vector (TEB ThreadLocalStoragePointer) at the slot number the loader wrote
// into the image. The system hands out those slots only to images it loads
// itself, so the mapped image gets a slot of its own past every slot the
// system can hand out on this thread: the thread's vector is replaced by a
// larger copy, laid out the way the running system lays out its own vectors,
// with the image's block in that extra slot.
//
// That layout is ntdll's own and undocumented, so this code serves only the
// last resort: the carried loader is normally a file the system loads (and
// seats its TLS itself); the in-memory mapping, and with it this file, runs
// only when no such file can be kept in the profile folder.
#pragma once

#include <cstdint>

#include "internal/errors/errors.h"

namespace webviewloader::tls {

// Puts `block` into a slot of the calling thread's TLS vector that no module
// the system loaded uses, and returns that slot.
errors::Result<std::uint32_t> Install(void* block);

// True when the calling thread's vector has `block` at `slot`.
bool Installed(std::uint32_t slot, void* block);

// Clears `slot` on the calling thread when it still holds `block`.
void Remove(std::uint32_t slot, void* block);

inline constexpr char kNoVector[] = "static TLS of the image cannot be set up: unknown TLS vector layout";
inline constexpr char kNoMemory[] = "static TLS of the image cannot be set up: out of memory";

}  // namespace webviewloader::tls
