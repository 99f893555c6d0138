// Enlarging by whole pixels: each index repeated `scale` times across and
// each row `scale` times down, so a scaled picture has exactly the indices
// of the original, only larger.
#include <algorithm>
#include <cstring>
#include <new>

#include "output/formats.hpp"
#include "output/picture_size.hpp"

namespace dorvask {

void scale_into(const Frame& frame, unsigned scale, std::uint8_t* at, std::size_t stride) {
  const std::size_t width = frame.width;
  const std::size_t out_width = width * scale;
  for (std::size_t y = 0; y < frame.height; ++y) {
    // The part of the row the frame holds, then zeros.
    const std::size_t first = y * width;
    const std::size_t held = first < frame.held.size() ? std::min(width, frame.held.size() - first) : 0;
    std::uint8_t* const row = at;
    if (scale == 1) {
      if (held != 0) std::memcpy(row, frame.held.data() + first, held);
    } else {
      for (std::size_t x = 0; x < held; ++x) std::memset(row + x * scale, frame.held[first + x], scale);
    }
    std::memset(row + held * scale, 0, (width - held) * scale);
    at += stride;
    for (unsigned copy = 1; copy < scale; ++copy, at += stride) std::memcpy(at, row, out_width);
  }
}

Frame scale_frame(const Frame& frame, unsigned scale, ByteBuffer& into) {
  const std::size_t out_width = std::size_t{frame.width} * scale;
  into.resize(out_width * frame.height * scale);
  scale_into(frame, scale, into.data(), out_width);
  Frame scaled;
  scaled.width = static_cast<std::uint16_t>(out_width);
  scaled.height = static_cast<std::uint16_t>(std::size_t{frame.height} * scale);
  scaled.held = into;
  return scaled;
}

namespace {

// In front of a writer of one frame a file (or a stream of them): each
// frame scaled, one at a time, into one buffer.
class ScaledWriter final : public FrameWriter {
 public:
  ScaledWriter(std::unique_ptr<FrameWriter> inner, unsigned scale) : inner_(std::move(inner)), scale_(scale) {}

  Error check(std::uint16_t width, std::uint16_t height) const override { return check_image(width, height, 1); }

  Error check_image(std::uint16_t width, std::uint16_t height, std::int32_t frames) const override {
    if (Error error = check_output_size(std::uint64_t{width} * scale_, std::uint64_t{height} * scale_)) return error;
    return inner_->check_image(static_cast<std::uint16_t>(width * scale_), static_cast<std::uint16_t>(height * scale_),
                               frames);
  }

  PictureSize written_size() const override { return inner_->written_size(); }

  Error write(const Frame& frame, ByteSink& sink) override {
    if (Error error = check(frame.width, frame.height)) return error;
    try {
      return inner_->write(scale_frame(frame, scale_, buffer_), sink);
    } catch (const std::bad_alloc&) {
      return message::out_of_memory();
    }
  }

 private:
  std::unique_ptr<FrameWriter> inner_;
  unsigned scale_;
  ByteBuffer buffer_;  // kept from frame to frame
};

}  // namespace

std::unique_ptr<FrameWriter> scaled_writer(std::unique_ptr<FrameWriter> inner, unsigned scale) {
  if (scale <= 1) return inner;
  return std::make_unique<ScaledWriter>(std::move(inner), scale);
}

}  // namespace dorvask
