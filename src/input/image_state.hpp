// The run's shared record and the palette table, and the one way a fatal
// condition leaves the code that finds it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "input/byte_buffer.hpp"

namespace dorvask {

// 256 entries of three bytes, in the order the palette file stores them.
using Palette = std::array<std::uint8_t, 768>;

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
