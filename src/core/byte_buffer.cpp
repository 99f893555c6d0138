#include "core/byte_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>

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

#ifndef MADV_POPULATE_WRITE
// Linux 5.14; older kernels refuse it and the writer faults the pages itself.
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

PrefaultAhead::PrefaultAhead(std::span<std::uint8_t> bytes) : bytes_(bytes) {
  if (bytes.size() < kHugePageThreshold) return;
  for (unsigned i = 0; i < kPrefaultThreads; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::exception&) {
      break;  // only advice: the writer faults its pages itself
    }
  }
}

PrefaultAhead::~PrefaultAhead() {
  next_ = bytes_.size();
  for (std::thread& thread : threads_) thread.join();
}

void PrefaultAhead::work() {
  for (std::size_t at = next_.fetch_add(kPrefaultStep); at < bytes_.size(); at = next_.fetch_add(kPrefaultStep)) {
    // Whole pages: a huge buffer starts on a huge page boundary.
    (void)::madvise(bytes_.data() + at, std::min(kPrefaultStep, bytes_.size() - at), MADV_POPULATE_WRITE);
  }
}

MappedBytes MappedBytes::map(int fd, std::uint64_t offset, std::size_t length) {
  MappedBytes mapping;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (length == 0 || page <= 0) return mapping;
  const std::uint64_t start = offset / static_cast<std::uint64_t>(page) * static_cast<std::uint64_t>(page);
  const auto skip = static_cast<std::size_t>(offset - start);
  if (length > SIZE_MAX - skip || start > static_cast<std::uint64_t>(INT64_MAX)) return mapping;
  // Populated at once: one call maps every page instead of a fault for
  // every few of them as the decoder walks the block.
  void* base = ::mmap(nullptr, skip + length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, static_cast<off_t>(start));
  if (base == MAP_FAILED) return mapping;
  mapping.base_ = base;
  mapping.mapped_ = skip + length;
  mapping.skip_ = skip;
  mapping.length_ = length;
  return mapping;
}

MappedBytes::~MappedBytes() {
  if (base_ != nullptr) ::munmap(base_, mapped_);
}

void MappedBytes::swap(MappedBytes& other) noexcept {
  std::swap(base_, other.base_);
  std::swap(mapped_, other.mapped_);
  std::swap(skip_, other.skip_);
  std::swap(length_, other.length_);
}

}  // namespace dorvask
