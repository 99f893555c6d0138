// Shared by the fuzz targets: reading an image's parameters from the first
// bytes of an input, buffers allocated at exactly their size so that the
// address sanitizer sees any access one byte outside them, and inputs as
// files in memory.
#pragma once

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "core/image.hpp"

namespace dorvask::fuzz {

// Output buffers stay small so that each run is quick and a decoder that
// runs away shows up as a timeout rather than as memory growth.
inline constexpr std::int64_t kMaxOutput = std::int64_t{1} << 20;

// Consumes little-endian fields from the front of an input; a field that is
// cut off reads as 0.
class FieldReader {
 public:
  FieldReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t u8() { return at_ < size_ ? data_[at_++] : (at_++, 0); }
  // Low byte first, each read in its own statement: the operands of | are
  // unsequenced, and compilers that read them in other orders would read a
  // corpus file as other inputs.
  std::uint16_t u16() {
    const unsigned low = u8();
    const unsigned high = u8();
    return static_cast<std::uint16_t>(low | (high << 8));
  }
  std::uint32_t u32() {
    const std::uint32_t low = u16();
    const std::uint32_t high = u16();
    return low | (high << 16);
  }

  // What follows the fields.
  std::span<const std::uint8_t> rest() const {
    return at_ < size_ ? std::span(data_ + at_, size_ - at_) : std::span<const std::uint8_t>();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A heap buffer of exactly `size` bytes (new[] of 0 bytes still gives a
// distinct allocation, and any access to it is reported).
class ExactBuffer {
 public:
  explicit ExactBuffer(std::size_t size) : size_(size), bytes_(new std::uint8_t[size]()) {}
  explicit ExactBuffer(std::span<const std::uint8_t> content) : ExactBuffer(content.size()) {
    if (!content.empty()) std::memcpy(bytes_.get(), content.data(), content.size());
  }

  std::span<std::uint8_t> span() { return {bytes_.get(), size_}; }
  std::span<const std::uint8_t> span() const { return {bytes_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

// The output size the dispatch would allocate, or -1 when it is outside what
// a fuzz run should spend (negative, or above kMaxOutput).
inline std::int64_t output_size(const ImageDesc& image) {
  const std::int64_t product = std::int64_t{image.width} * image.height * image.frames;
  return product < 0 || product > kMaxOutput ? -1 : product;
}

[[noreturn]] inline void broken(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void check(bool condition, const char* what) {
  if (!condition) broken(what);
}

// Whether a message is one or more whole lines.
inline bool complete_lines(const std::string& text) { return !text.empty() && text.back() == '\n'; }

// The input as a file descriptor of a file in memory, which can seek, past
// its end too.
#ifndef _WIN32
inline int memory_file(std::span<const std::uint8_t> bytes) {
  const int fd = ::memfd_create("fuzz-input", MFD_CLOEXEC);
  if (fd < 0) broken("memfd_create failed");
  if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    broken("cannot fill the memory file");
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) broken("cannot rewind the memory file");
  return fd;
}
#else
// Windows has no file in memory: a temporary file, removed by the system
// when the descriptor is closed.
inline int memory_file(std::span<const std::uint8_t> bytes) {
  static std::atomic<unsigned> count{0};
  const std::filesystem::path name = std::filesystem::temp_directory_path() /
                                     ("fuzz-input-" + std::to_string(::_getpid()) + "-" + std::to_string(count++));
  const int fd = ::_wopen(name.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
  if (fd < 0) broken("cannot make the temporary file");
  if (!bytes.empty() && ::_write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) != static_cast<int>(bytes.size())) {
    broken("cannot fill the temporary file");
  }
  if (::_lseek(fd, 0, SEEK_SET) != 0) broken("cannot rewind the temporary file");
  return fd;
}
#endif

// PNG's Paeth predictor.
inline int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes row `row`'s filter in place, `above` the row before it undone
// (zeros for the first), as the PNG format defines each type; one byte a
// pixel, so the byte to the left is the pixel to the left.
inline void unfilter(std::uint8_t type, std::uint8_t* row, const std::uint8_t* above, std::size_t count) {
  for (std::size_t x = 0; x < count; ++x) {
    const int a = x > 0 ? row[x - 1] : 0, b = above[x], c = x > 0 ? above[x - 1] : 0;
    const int predicted = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? paeth(a, b, c) : 0;
    row[x] = static_cast<std::uint8_t>(row[x] + predicted);
  }
}

}  // namespace dorvask::fuzz
