// One frame as an output format receives it, and the split of an image's
// indices into its frames.
#pragma once

#include <cstdint>
#include <span>

#include "core/image.hpp"

namespace dorvask {

struct Frame {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::span<const std::uint8_t> held;  // the frame's first indices
  std::size_t zero_tail = 0;           // then this many pixels of index 0

  std::size_t pixels() const { return held.size() + zero_tail; }
};

// A picture's width and height as its file gives them.
struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Frame k: the k-th stretch of width x height indices. Pixels the indices
// do not hold are index 0.
Frame frame_at(const ImageDesc& image, const Indices& indices, std::int32_t k);

}  // namespace dorvask
