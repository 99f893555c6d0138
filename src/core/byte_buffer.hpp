// The byte buffers that hold a data block and decoded indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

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

}  // namespace dorvask
