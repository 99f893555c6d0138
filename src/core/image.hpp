// The small values that travel between the steps of a conversion: the image
// description, the data block, the decoded indices and the palette.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/byte_buffer.hpp"
#include "core/limits.hpp"

namespace dorvask {

// What the command line or the IMG header says about an image.
struct ImageDesc {
  std::array<std::uint8_t, 4> lead_bytes{};  // not interpreted
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t compression = 0;
  std::uint32_t data_size = 0;  // the data block's length in bytes
  std::int32_t frames = 1;      // at least 1 by the time an image is decoded

  std::uint64_t frame_pixels() const { return std::uint64_t{width} * height; }
  // Width x height x frames, or 0 for a frame count below 1.
  std::uint64_t total_pixels() const { return frames > 0 ? frame_pixels() * static_cast<std::uint32_t>(frames) : 0; }
};

// A packet's start in a run-length stream: its offset in the block and the
// pixels the stream has given before it. The encoder notes a few as it
// writes a large stream, so that the block's check can decode the stretches
// between them at once (once it has made sure that they are such starts).
struct StreamMark {
  std::int64_t source = 0;
  std::uint64_t pixels = 0;
};

// The IMG header's bytes as they stand in the file (container/img_file.hpp
// reads and writes them).
using HeaderBytes = std::array<std::uint8_t, kImgHeaderSize>;

// 256 entries of three bytes, red, green, blue, in the palette file's order.
using Palette = std::array<std::uint8_t, 768>;

// The data block: `size` bytes long, of which the input delivered the first
// held().size(), read into a buffer or mapped from the file; the rest reads
// as zero bytes without being stored, so that a size far beyond what the
// input holds costs no memory.
class DataBlock {
 public:
  DataBlock() = default;
  DataBlock(ByteBuffer bytes, std::uint32_t size) : bytes_(std::move(bytes)), size_(size) {}
  DataBlock(MappedBytes mapped, std::uint32_t size) : mapped_(std::move(mapped)), size_(size) {}

  std::span<const std::uint8_t> held() const {
    return mapped_ ? mapped_.bytes() : std::span<const std::uint8_t>(bytes_);
  }
  std::uint32_t size() const { return size_; }
  // The same bytes, as a block of `size` bytes: a stream's, whose size is
  // known only once it has been read.
  DataBlock with_size(std::uint32_t size) && {
    DataBlock block = std::move(*this);
    block.size_ = size;
    return block;
  }

 private:
  ByteBuffer bytes_;
  MappedBytes mapped_;
  std::uint32_t size_ = 0;
};

// The decoded palette indices of every frame, frame after frame: `count`
// of them, the first held.size() stored and the rest index 0. A stored
// block is its own indices, so `held` may point into the data block, which
// must then outlive this value.
struct Indices {
  ByteBuffer owned;  // decoded output, when the block needed decoding
  std::span<const std::uint8_t> held;
  std::uint64_t count = 0;
};

}  // namespace dorvask
