// Files mapped into memory, read-only, and a file's next bytes filled in
// place through a mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>

namespace dorvask::platform {

// Part of a file mapped read-only into memory. The bytes are the page
// cache's own: holding a large data block this way costs neither a copy nor
// the page faults of filling a fresh buffer. Were the file cut short while
// it is mapped, the bytes past its new end read as zero (on POSIX systems
// through platform/mapping_guard.hpp; Windows refuses to cut short a file
// that is mapped), as past the end of any input that ends early.
class MappedBytes {
 public:
  MappedBytes() = default;
  // `length` bytes of `fd` from `offset`, or an empty value where the system
  // cannot map them.
  static MappedBytes map(int fd, std::uint64_t offset, std::size_t length);

  MappedBytes(MappedBytes&& other) noexcept { swap(other); }
  MappedBytes& operator=(MappedBytes&& other) noexcept {
    MappedBytes(std::move(other)).swap(*this);
    return *this;
  }
  ~MappedBytes();

  explicit operator bool() const { return base_ != nullptr; }
  std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(base_) + skip_, length_}; }

 private:
  void swap(MappedBytes& other) noexcept {
    std::swap(base_, other.base_);
    std::swap(mapped_, other.mapped_);
    std::swap(skip_, other.skip_);
    std::swap(length_, other.length_);
  }

  void* base_ = nullptr;
  std::size_t mapped_ = 0;  // from the page boundary at or before the offset
  std::size_t skip_ = 0;    // from that boundary to the offset
  std::size_t length_ = 0;
};

// Makes the bytes [begin, end) of an output at `to`, exactly those: any
// stretch may be asked for, in any order and from several threads at once.
using Producer = std::function<void(std::uint8_t* to, std::uint64_t begin, std::uint64_t end)>;

// Writes the `size` bytes that `produce` makes into `fd` at its position,
// as write() would, and moves the position past them, from up to `threads`
// threads through a shared mapping of the file. Returns false, with the
// file no longer than it was and its position unchanged, where filling in
// place does not pay (too few bytes or threads, a descriptor that is no
// regular file in memory or that appends, a system where it never pays) or
// where the system refuses any step; the caller then writes the bytes
// itself.
//
// On a memory-backed file system (Linux's tmpfs) each page written costs the
// kernel an allocation that write() makes one page at a time, under the
// file's lock: for a large file that is most of the time. Pages faulted in
// through a mapping are allocated under finer locks, so several threads
// allocate them side by side, and the bytes are made where they stay
// instead of being copied there. Another process cutting the file short
// while it is filled loses what lies past the new end, as with write().
bool fill_in_place(int fd, std::uint64_t size, const Producer& produce, unsigned threads);

}  // namespace dorvask::platform
