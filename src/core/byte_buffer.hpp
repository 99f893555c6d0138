// The byte buffers that hold a data block and decoded indices.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <thread>
#include <vector>

#include "platform/mapping.hpp"

namespace dorvask {

// Growing a vector with this allocator leaves the new bytes uninitialised.
// The data block and the decoded output are written in full right after
// they are allocated (the reader and the decoders zero whatever they leave),
// so clearing them first would only double the memory traffic. Large
// buffers are asked to be backed by huge pages: filling a many-megabyte
// buffer page by page spends more time in page faults than in decoding.
struct BufferAllocator {
  using value_type = std::uint8_t;

  BufferAllocator() = default;
  template <typename U>
  struct rebind {
    using other = BufferAllocator;
  };

  std::uint8_t* allocate(std::size_t size);
  void deallocate(std::uint8_t* bytes, std::size_t size) noexcept;

  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U>
  void construct(U* at, const U& value) {
    ::new (static_cast<void*>(at)) U(value);
  }

  friend bool operator==(const BufferAllocator&, const BufferAllocator&) { return true; }
};

using ByteBuffer = std::vector<std::uint8_t, BufferAllocator>;

// While it lives, a few threads fault in the pages of a buffer from its
// front, ahead of the one reader or writer that goes through it from there:
// that one then seldom waits for a page, and the faults, each of which maps
// a page and for a fresh one clears it (in a virtual machine perhaps after
// waiting for the host to back it), run side by side. A buffer too small
// for that to pay is left alone. Faulting in a page leaves its bytes as they
// are.
class PrefaultAhead {
 public:
  enum class Access : std::uint8_t { read, write };
  PrefaultAhead(std::span<const std::uint8_t> bytes, Access access);
  PrefaultAhead(const PrefaultAhead&) = delete;
  PrefaultAhead& operator=(const PrefaultAhead&) = delete;
  ~PrefaultAhead();

 private:
  void work();

  const std::uint8_t* begin_ = nullptr;  // the page boundary at or before the buffer
  std::size_t size_ = 0;                 // from there to the buffer's end
  bool for_writing_ = false;
  std::atomic<std::size_t> next_{0};
  std::vector<std::thread> threads_;
};

// A data block may also be held as part of its file mapped into memory.
using platform::MappedBytes;

}  // namespace dorvask
