#include "platform/memory.hpp"

#include <malloc.h>
#include <windows.h>

namespace dorvask::platform {

std::size_t page_size() {
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwPageSize;
}

// Large pages need a privilege that ordinary users lack: plain pages.
void* allocate_aligned(std::size_t alignment, std::size_t size) { return ::_aligned_malloc(size, alignment); }

void free_aligned(void* bytes) { ::_aligned_free(bytes); }

// No call faults pages in for writing without writing them: the one reader
// or writer faults its own.
bool populates_pages() { return false; }

bool populate(const std::uint8_t*, std::size_t, bool) { return false; }

}  // namespace dorvask::platform
