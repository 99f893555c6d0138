// Where an output format's bytes go: a file descriptor, or memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace dorvask {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes every byte, or returns false with the reason in error().
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  int error() const { return error_; }

 protected:
  int error_ = 0;
};

// Unbuffered writes to a descriptor it does not own: the formats hand over
// large pieces, which a stream buffer would only split.
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool write(std::span<const std::uint8_t> bytes) override;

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
