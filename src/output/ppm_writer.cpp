// Binary PPM: "P6\n<width> <height>\n255\n", then three palette bytes per
// pixel.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/bytes.hpp"
#include "output/formats.hpp"

namespace dorvask {

namespace {

// Bytes made at a time where the sink writes them rather than taking them in
// place; a megabyte keeps the number of system calls low without an
// image-sized buffer.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
// "P6\n65535 65535\n255\n" and then some.
constexpr std::size_t kMaxHeaderBytes = 32;
constexpr std::uint64_t kPixelBytes = 3;

// Each entry holds the three palette bytes in its low bytes.
using PaletteLut = std::array<std::uint32_t, 256>;

PaletteLut make_lut(const Palette& palette) {
  PaletteLut lut{};
  for (std::size_t i = 0; i < lut.size(); ++i) {
    lut[i] = std::uint32_t{palette[3 * i]} | (std::uint32_t{palette[3 * i + 1]} << 8) |
             (std::uint32_t{palette[3 * i + 2]} << 16);
  }
  return lut;
}

// Four pixels' twelve bytes in one 8-byte and one 4-byte store: wider than a
// store per pixel, and exact.
void store_four(std::uint8_t* at, std::uint64_t p0, std::uint64_t p1, std::uint64_t p2, std::uint64_t p3) {
  store_le<8>(at, p0 | (p1 << 24) | (p2 << 48));
  store_le<4>(at + 8, (p2 >> 16) | (p3 << 8));
}

// Bytes [first, first + count) of one pixel's three.
void store_part(std::uint8_t* at, std::uint32_t rgb, std::size_t first, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) at[i] = static_cast<std::uint8_t>(rgb >> (8 * (first + i)));
}

// One frame's PPM file, made a stretch of bytes at a time. A stretch is
// written exactly, not a byte past its end: another thread may be making
// the next one.
class PpmFile {
 public:
  PpmFile(const PaletteLut& lut, const Frame& frame) : lut_(lut), frame_(frame) {
    const int written = std::snprintf(header_, sizeof header_, "P6\n%d %d\n%d\n", static_cast<int>(frame.width),
                                      static_cast<int>(frame.height), 255);
    header_size_ = static_cast<std::uint64_t>(written);
  }

  std::uint64_t size() const { return header_size_ + kPixelBytes * frame_.pixels(); }

  void produce(std::uint8_t* to, std::uint64_t begin, std::uint64_t end) const {
    for (; begin < end && begin < header_size_; ++begin) *to++ = static_cast<std::uint8_t>(header_[begin]);
    if (begin == end) return;
    std::uint64_t pixel = (begin - header_size_) / kPixelBytes;
    const auto lead = static_cast<std::size_t>((begin - header_size_) % kPixelBytes);
    std::uint64_t bytes = end - begin;
    if (lead != 0) {
      // The end of a pixel whose start the stretch before holds.
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPixelBytes - lead, bytes));
      store_part(to, rgb(pixel), lead, n);
      to += n;
      bytes -= n;
      ++pixel;
    }
    const std::uint64_t whole = bytes / kPixelBytes;
    expand(to, pixel, whole);
    store_part(to + kPixelBytes * whole, rgb(pixel + whole), 0, static_cast<std::size_t>(bytes % kPixelBytes));
  }

 private:
  std::uint32_t rgb(std::uint64_t pixel) const {
    return lut_[pixel < frame_.held.size() ? frame_.held[static_cast<std::size_t>(pixel)] : 0];
  }

  // Pixels [first, first + count): the indices held, then index 0.
  void expand(std::uint8_t* to, std::uint64_t first, std::uint64_t count) const {
    const std::uint64_t held = frame_.held.size();
    const std::uint64_t from_held = first < held ? std::min(count, held - first) : 0;
    const std::span<const std::uint8_t> indices =
        frame_.held.subspan(static_cast<std::size_t>(std::min(first, held)), static_cast<std::size_t>(from_held));
    // In locals: the byte stores could alias the members, which the
    // compiler would then load again after every store.
    const std::uint32_t* lut = lut_.data();
    std::size_t i = 0;
    for (; i + 4 <= indices.size(); i += 4, to += 4 * kPixelBytes) {
      store_four(to, lut[indices[i]], lut[indices[i + 1]], lut[indices[i + 2]], lut[indices[i + 3]]);
    }
    for (; i < indices.size(); ++i, to += kPixelBytes) store_part(to, lut[indices[i]], 0, kPixelBytes);
    const std::uint32_t zero = lut[0];
    std::uint64_t k = 0;
    for (; k + 4 <= count - from_held; k += 4, to += 4 * kPixelBytes) store_four(to, zero, zero, zero, zero);
    for (; k < count - from_held; ++k, to += kPixelBytes) store_part(to, zero, 0, kPixelBytes);
  }

  const PaletteLut& lut_;
  const Frame& frame_;
  char header_[kMaxHeaderBytes];
  std::uint64_t header_size_ = 0;
};

// Writes PPM frames through one chunk buffer, or straight into the file
// where the sink takes the bytes in place.
class PpmWriter final : public FrameWriter {
 public:
  // The chunk is no larger than one frame needs, so small frames cost no
  // megabyte of fresh memory.
  PpmWriter(const Rendering& rendering, std::size_t largest_frame)
      : lut_(make_lut(rendering.palette)),
        threads_(rendering.threads),
        chunk_bytes_(std::min(kChunkBytes, kMaxHeaderBytes + kPixelBytes * largest_frame)),
        chunk_(std::make_unique_for_overwrite<std::uint8_t[]>(chunk_bytes_)) {}

  Error write(const Frame& frame, ByteSink& sink) override {
    const PpmFile file(lut_, frame);
    written_ = {frame.width, frame.height};
    const Producer produce = [&file](std::uint8_t* to, std::uint64_t begin, std::uint64_t end) {
      file.produce(to, begin, end);
    };
    if (!sink.write_produced(file.size(), produce, {chunk_.get(), chunk_bytes_}, threads_)) {
      return message::output_write(sink.error(), {});
    }
    return {};
  }

 private:
  PaletteLut lut_;
  unsigned threads_;
  std::size_t chunk_bytes_;
  std::unique_ptr<std::uint8_t[]> chunk_;
};

}  // namespace

std::unique_ptr<FrameWriter> make_ppm_writer(const Rendering& rendering, std::size_t largest_frame) {
  return std::make_unique<PpmWriter>(rendering, largest_frame);
}

}  // namespace dorvask
