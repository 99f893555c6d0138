#include "core/byte_buffer.hpp"

#include <sys/mman.h>

#include <cstdlib>

namespace dorvask {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a buffer takes at most a thousand ordinary pages.
constexpr std::size_t kHugePageThreshold = std::size_t{4} << 20;

std::size_t round_up_to_huge_page(std::size_t size) { return (size + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

std::uint8_t* BufferAllocator::allocate(std::size_t size) {
  if (size < kHugePageThreshold) {
    void* bytes = std::malloc(size == 0 ? 1 : size);
    if (bytes == nullptr) throw std::bad_alloc();
    return static_cast<std::uint8_t*>(bytes);
  }
  if (size > SIZE_MAX - kHugePage) throw std::bad_alloc();
  const std::size_t rounded = round_up_to_huge_page(size);
  void* bytes = std::aligned_alloc(kHugePage, rounded);
  if (bytes == nullptr) throw std::bad_alloc();
  // Only advice: where huge pages are not to be had, ordinary ones serve.
  (void)::madvise(bytes, rounded, MADV_HUGEPAGE);
  return static_cast<std::uint8_t*>(bytes);
}

void BufferAllocator::deallocate(std::uint8_t* bytes, std::size_t) noexcept { std::free(bytes); }

}  // namespace dorvask
