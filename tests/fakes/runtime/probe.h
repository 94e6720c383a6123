// Checks that let the double survive odd pointers from the shell: it asks the
// memory manager before it reads a text, writes an out cell or calls a handler,
// and logs what it found instead of faulting.
#pragma once

#include <windows.h>

#include <cstddef>

namespace runtime_double {

bool Readable(const void* p, std::size_t size);
bool Writable(void* p, std::size_t size);

// The object's first word points at a table whose first `slots` entries point
// at executable memory.
bool Callable(const void* object, int slots);

// Length of the zero-terminated text at `p` in UTF-16 units, or -1 when the
// text runs into memory that cannot be read or is longer than `limit`.
long long SafeTextLength(const wchar_t* p, std::size_t limit);

}  // namespace runtime_double
