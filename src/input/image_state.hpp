// The run's shared record and the palette table, and the one way a fatal
// condition leaves the code that finds it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dorvask {

// 256 entries of three bytes, in the order the palette file stores them.
using Palette = std::array<std::uint8_t, 768>;

// Growing a vector with this allocator leaves the new bytes uninitialised.
// The data block and the decoded output are written in full right after
// they are allocated (the reader and the decoders zero whatever they leave),
// so clearing them first would only double the memory traffic.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

using ByteBuffer = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

struct ImageState {
  // The first five fields mirror the 12-byte IMG header (data_size widened).
  std::array<std::uint8_t, 4> lead_bytes{};
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t compression = 0;
  std::uint32_t data_size = 0;

  std::int32_t frame_count = 1;
  ByteBuffer data_buffer;
  std::int32_t pixel_count = 0;  // palette-index bytes the output covers
  std::FILE* input = nullptr;    // not owned
};

// Thrown where a fatal condition is found and caught only by the entry
// routine, which writes `message` to standard error exactly as it stands and
// ends the run with status 1.
struct Fatal {
  std::string message;
};

// "prefix: <text of the current system error>\n", as perror prints it.
std::string system_error_line(const char* prefix);

// printf-style formatting into a string.
std::string format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

[[noreturn]] void fail(std::string message);

// Non-fatal messages go straight to standard error.
void warn(const std::string& message);

// Sizes `buffer` to `size` bytes, leaving their content to the caller. A
// failed allocation is reported like every other fatal condition.
inline void allocate_buffer(ByteBuffer& buffer, std::size_t size) {
  try {
    buffer.resize(size);
  } catch (const std::bad_alloc&) {
    fail("Out of memory.\n");
  } catch (const std::length_error&) {
    fail("Out of memory.\n");
  }
}

}  // namespace dorvask
