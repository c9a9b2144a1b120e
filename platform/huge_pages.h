// Memory for large tables that are read at random: mapped on a 2 MB
// boundary and advised for transparent huge pages, so that a walk jumping
// all over the table does not also miss the address translation cache at
// nearly every jump. Where the kernel gives no huge pages the memory is
// ordinary pages, and everything works the same.
#pragma once

#include <cstddef>

namespace kestrel::platform {

inline constexpr size_t kHugePageSize = 0x200000;

// Zeroed memory of `bytes`, or nullptr when it cannot be mapped.
void* MapHugePages(size_t bytes);
void UnmapHugePages(void* p, size_t bytes);

}  // namespace kestrel::platform
