// Enlarging by whole pixels: each index repeated `scale` times across and
// each row `scale` times down, so a scaled picture has exactly the indices
// of the original, only larger.
#include <cstring>
#include <new>
#include <vector>

#include "output/formats.hpp"
#include "output/picture_size.hpp"

namespace dorvask {

namespace {

class ScaledWriter final : public FrameWriter {
 public:
  ScaledWriter(std::unique_ptr<FrameWriter> inner, unsigned scale) : inner_(std::move(inner)), scale_(scale) {}

  Error check(std::uint16_t width, std::uint16_t height) const override { return check_image(width, height, 1); }

  Error check_image(std::uint16_t width, std::uint16_t height, std::int32_t frames) const override {
    const std::uint64_t scaled_width = std::uint64_t{width} * scale_;
    const std::uint64_t scaled_height = std::uint64_t{height} * scale_;
    if (Error error = check_output_size(scaled_width, scaled_height)) return error;
    return inner_->check_image(static_cast<std::uint16_t>(scaled_width), static_cast<std::uint16_t>(scaled_height),
                               frames);
  }

  Error write(const Frame& frame, ByteSink& sink) override {
    if (Error error = check(frame.width, frame.height)) return error;
    try {
      buffers_.resize(1);
      return inner_->write(scale(frame, buffers_[0]), sink);
    } catch (const std::bad_alloc&) {
      return make_error(ErrorCode::out_of_memory);
    }
  }

  Error write_all(std::span<const Frame> frames, ByteSink& sink) override {
    if (frames.empty()) return inner_->write_all(frames, sink);
    if (Error error = check(frames[0].width, frames[0].height)) return error;
    try {
      buffers_.resize(frames.size());
      std::vector<Frame> scaled;
      scaled.reserve(frames.size());
      for (std::size_t k = 0; k < frames.size(); ++k) scaled.push_back(scale(frames[k], buffers_[k]));
      return inner_->write_all(scaled, sink);
    } catch (const std::bad_alloc&) {
      return make_error(ErrorCode::out_of_memory);
    }
  }

 private:
  // The frame enlarged into `into`, every pixel held.
  Frame scale(const Frame& frame, ByteBuffer& into) const {
    const std::size_t width = frame.width;
    const std::size_t out_width = width * scale_;
    into.resize(out_width * frame.height * scale_);
    std::uint8_t* out = into.data();
    for (std::size_t y = 0; y < frame.height; ++y) {
      std::uint8_t* const row = out;
      const std::size_t first = y * width;
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t pixel = first + x;
        const std::uint8_t index = pixel < frame.held.size() ? frame.held[pixel] : 0;
        std::memset(out, index, scale_);
        out += scale_;
      }
      for (unsigned copy = 1; copy < scale_; ++copy, out += out_width) std::memcpy(out, row, out_width);
    }
    Frame scaled;
    scaled.width = static_cast<std::uint16_t>(out_width);
    scaled.height = static_cast<std::uint16_t>(std::size_t{frame.height} * scale_);
    scaled.held = into;
    return scaled;
  }

  std::unique_ptr<FrameWriter> inner_;
  unsigned scale_;
  std::vector<ByteBuffer> buffers_;  // one a frame, kept from image to image
};

}  // namespace

std::unique_ptr<FrameWriter> scaled_writer(std::unique_ptr<FrameWriter> inner, unsigned scale) {
  if (scale <= 1) return inner;
  return std::make_unique<ScaledWriter>(std::move(inner), scale);
}

}  // namespace dorvask
