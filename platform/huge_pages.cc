#include "platform/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace kestrel::platform {

void* MapHugePages(size_t bytes) {
  if (bytes == 0) return nullptr;
  // Map a huge page more than needed, then give back what lies before the
  // first boundary and after the end.
  size_t span = bytes + kHugePageSize;
  void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto at = reinterpret_cast<uintptr_t>(p);
  uintptr_t aligned = (at + kHugePageSize - 1) & ~(uintptr_t{kHugePageSize} - 1);
  if (aligned > at) munmap(p, aligned - at);
  uintptr_t end = at + span;
  uintptr_t used_end = (aligned + bytes + 4095) & ~uintptr_t{4095};
  if (end > used_end) munmap(reinterpret_cast<void*>(used_end), end - used_end);
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void UnmapHugePages(void* p, size_t bytes) {
  if (p != nullptr) munmap(p, bytes);
}

}  // namespace kestrel::platform
