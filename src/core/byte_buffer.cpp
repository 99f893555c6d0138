#include "core/byte_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <utility>

#include "core/mapping_guard.hpp"

namespace dorvask {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a buffer takes at most a thousand ordinary pages.
constexpr std::size_t kHugePageThreshold = std::size_t{4} << 20;

// Faulted in a huge page at a time.
constexpr std::size_t kPrefaultStep = kHugePage;
// Two threads keep ahead of a decoder even where every fault waits for the
// host; more would only take cores from the frame output that follows.
constexpr unsigned kPrefaultThreads = 2;

// Linux 5.14; older kernels refuse them and the pages are faulted in as
// they are met.
#ifndef MADV_POPULATE_READ
constexpr int MADV_POPULATE_READ = 22;
#endif
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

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

PrefaultAhead::PrefaultAhead(std::span<const std::uint8_t> bytes, Access access)
    : advice_(access == Access::read ? MADV_POPULATE_READ : MADV_POPULATE_WRITE) {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (bytes.size() < kHugePageThreshold || page <= 0) return;
  const auto address = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t skip = address % static_cast<std::uintptr_t>(page);
  begin_ = bytes.data() - skip;
  size_ = bytes.size() + skip;
  for (unsigned i = 0; i < kPrefaultThreads; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::exception&) {
      break;  // only advice: the reader or writer faults its pages itself
    }
  }
}

PrefaultAhead::~PrefaultAhead() {
  next_ = size_;
  for (std::thread& thread : threads_) thread.join();
}

void PrefaultAhead::work() {
  for (std::size_t at = next_.fetch_add(kPrefaultStep); at < size_; at = next_.fetch_add(kPrefaultStep)) {
    // The memory is only read or written through this object's pointer.
    (void)::madvise(const_cast<std::uint8_t*>(begin_ + at), std::min(kPrefaultStep, size_ - at), advice_);
  }
}

MappedBytes MappedBytes::map(int fd, std::uint64_t offset, std::size_t length) {
  MappedBytes mapping;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (length == 0 || page <= 0) return mapping;
  const std::uint64_t start = offset / static_cast<std::uint64_t>(page) * static_cast<std::uint64_t>(page);
  const auto skip = static_cast<std::size_t>(offset - start);
  if (length > SIZE_MAX - skip || start > static_cast<std::uint64_t>(INT64_MAX)) return mapping;
  // Not populated here: the frame output's threads fault in what they read
  // side by side, and a decoder has the pages faulted in ahead of it.
  void* base = ::mmap(nullptr, skip + length, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
  if (base == MAP_FAILED) return mapping;
  // A file cut short while it is mapped then reads as zero bytes past its new
  // end; where no guard is left, the block is read instead.
  if (!guard_mapping(base, skip + length)) {
    ::munmap(base, skip + length);
    return mapping;
  }
  mapping.base_ = base;
  mapping.mapped_ = skip + length;
  mapping.skip_ = skip;
  mapping.length_ = length;
  return mapping;
}

MappedBytes::~MappedBytes() {
  if (base_ == nullptr) return;
  ::munmap(base_, mapped_);
  unguard_mapping(base_);
}

void MappedBytes::swap(MappedBytes& other) noexcept {
  std::swap(base_, other.base_);
  std::swap(mapped_, other.mapped_);
  std::swap(skip_, other.skip_);
  std::swap(length_, other.length_);
}

}  // namespace dorvask
