// Where an output format's bytes go: a file descriptor, or memory.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/mapping.hpp"

namespace dorvask {

// Makes the bytes [begin, end) of an output at `to`, exactly those: any
// stretch may be asked for, in any order and from several threads at once.
using platform::Producer;

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes every byte, or returns false with the reason in error().
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  // Writes the `size` bytes that `produce` makes, as write() would. Here
  // they are made into `scratch` (not empty) a piece at a time and each
  // piece is written; a sink whose destination can be filled in place may
  // do that instead, with up to `threads` threads.
  virtual bool write_produced(std::uint64_t size, const Producer& produce, std::span<std::uint8_t> scratch,
                              unsigned threads);
  int error() const { return error_; }

 protected:
  int error_ = 0;
};

// Unbuffered writes to a descriptor it does not own: the formats hand over
// large pieces, which a stream buffer would only split. Produced bytes go
// straight into the file's pages where it lies in memory (platform/mapping.hpp).
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool write(std::span<const std::uint8_t> bytes) override;
  bool write_produced(std::uint64_t size, const Producer& produce, std::span<std::uint8_t> scratch,
                      unsigned threads) override;

 private:
  int fd_;
};

class MemorySink final : public ByteSink {
 public:
  bool write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  void clear() { bytes_.clear(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace dorvask
