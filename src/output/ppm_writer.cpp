// Binary PPM: "P6\n<width> <height>\n255\n", then three palette bytes per
// pixel.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output/formats.hpp"

namespace dorvask {

namespace {

// Each chunk of RGB bytes goes to the sink in one write; a megabyte keeps the
// number of system calls low without an image-sized buffer.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
// "P6\n65535 65535\n255\n" and then some.
constexpr std::size_t kMaxHeaderBytes = 32;

// Each entry holds the three palette bytes in its low bytes, so one 4-byte
// store per pixel writes them; the next pixel overwrites the fourth byte.
using PaletteLut = std::array<std::uint32_t, 256>;

PaletteLut make_lut(const Palette& palette) {
  PaletteLut lut{};
  for (std::size_t i = 0; i < lut.size(); ++i) {
    lut[i] = std::uint32_t{palette[3 * i]} | (std::uint32_t{palette[3 * i + 1]} << 8) |
             (std::uint32_t{palette[3 * i + 2]} << 16);
  }
  return lut;
}

void store_le32(std::uint8_t* at, std::uint32_t value) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  std::memcpy(at, bytes, 4);
}

// Writes PPM frames through one chunk buffer: the header and the first
// pixels share the first write, and every later write is a full chunk but
// the last.
class PpmWriter final : public FrameWriter {
 public:
  // The chunk is no larger than one frame needs, so small frames cost no
  // megabyte of fresh memory.
  PpmWriter(const Palette& palette, std::size_t largest_frame)
      : lut_(make_lut(palette)),
        chunk_bytes_(std::min(kChunkBytes, kMaxHeaderBytes + 3 * largest_frame)),
        chunk_(std::make_unique_for_overwrite<std::uint8_t[]>(chunk_bytes_ + 1)) {}

  Error write(const Frame& frame, ByteSink& sink) override {
    const int header = std::snprintf(reinterpret_cast<char*>(chunk_.get()), chunk_bytes_ + 1, "P6\n%d %d\n%d\n",
                                     static_cast<int>(frame.width), static_cast<int>(frame.height), 255);
    used_ = static_cast<std::size_t>(header);
    const std::span<const std::uint8_t> indices = frame.held;
    const std::size_t total = frame.pixels();
    std::size_t done = 0;
    while (true) {
      const std::size_t n = std::min(total - done, room());
      const std::size_t from_indices = done < indices.size() ? std::min(n, indices.size() - done) : 0;
      expand(indices.subspan(std::min(done, indices.size()), from_indices));
      expand_index_zero(n - from_indices);
      done += n;
      if (!flush(sink)) return system_error(ErrorCode::output_write, sink.error());
      if (done == total) return {};
    }
  }

 private:
  // Pixels that still fit in the chunk.
  std::size_t room() const {
    if (used_ + 3 > chunk_bytes_) return 0;
    return (chunk_bytes_ - used_) / 3;
  }

  void expand(std::span<const std::uint8_t> indices) {
    std::uint8_t* at = chunk_.get() + used_;
    for (const std::uint8_t index : indices) {
      store_le32(at, lut_[index]);
      at += 3;
    }
    used_ += 3 * indices.size();
  }

  void expand_index_zero(std::size_t count) {
    std::uint8_t* at = chunk_.get() + used_;
    const std::uint32_t rgb = lut_[0];
    for (std::size_t i = 0; i < count; ++i) {
      store_le32(at, rgb);
      at += 3;
    }
    used_ += 3 * count;
  }

  bool flush(ByteSink& sink) {
    const bool written = sink.write({chunk_.get(), used_});
    used_ = 0;
    return written;
  }

  PaletteLut lut_;
  std::size_t chunk_bytes_;
  std::unique_ptr<std::uint8_t[]> chunk_;  // one spare byte for the last 4-byte store
  std::size_t used_ = 0;
};

}  // namespace

std::unique_ptr<FrameWriter> make_ppm_writer(const Rendering& rendering, std::size_t largest_frame) {
  return std::make_unique<PpmWriter>(rendering.palette, largest_frame);
}

}  // namespace dorvask
