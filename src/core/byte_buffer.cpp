#include "core/byte_buffer.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <utility>

#include "platform/memory.hpp"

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
  void* bytes = platform::allocate_aligned(kHugePage, rounded);
  if (bytes == nullptr) throw std::bad_alloc();
  return static_cast<std::uint8_t*>(bytes);
}

void BufferAllocator::deallocate(std::uint8_t* bytes, std::size_t size) noexcept {
  if (size < kHugePageThreshold) {
    std::free(bytes);
  } else {
    platform::free_aligned(bytes);
  }
}

PrefaultAhead::PrefaultAhead(std::span<const std::uint8_t> bytes, Access access)
    : for_writing_(access == Access::write) {
  const std::size_t page = platform::page_size();
  if (bytes.size() < kHugePageThreshold || page == 0 || !platform::populates_pages()) return;
  const auto address = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t skip = address % page;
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
    (void)platform::populate(begin_ + at, std::min(kPrefaultStep, size_ - at), for_writing_);
  }
}

}  // namespace dorvask
