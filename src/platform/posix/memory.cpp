#include "platform/memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace dorvask::platform {

namespace {

// Linux 5.14; older kernels refuse them and the pages are faulted in as
// they are met.
#ifndef MADV_POPULATE_READ
constexpr int MADV_POPULATE_READ = 22;
#endif
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

}  // namespace

std::size_t page_size() {
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 0;
}

void* allocate_aligned(std::size_t alignment, std::size_t size) {
  void* bytes = std::aligned_alloc(alignment, size);
  // Only advice: where huge pages are not to be had, ordinary ones serve.
  if (bytes != nullptr) (void)::madvise(bytes, size, MADV_HUGEPAGE);
  return bytes;
}

void free_aligned(void* bytes) { std::free(bytes); }

bool populates_pages() { return true; }

bool populate(const std::uint8_t* begin, std::size_t size, bool for_writing) {
  // The memory is only read or written through the caller's pointer.
  return ::madvise(const_cast<std::uint8_t*>(begin), size, for_writing ? MADV_POPULATE_WRITE : MADV_POPULATE_READ) == 0;
}

}  // namespace dorvask::platform
