// The size check of the pictures that are made whole in memory before they
// are written: scaled frames and sheets.
#pragma once

#include <cstdint>

#include "core/error.hpp"
#include "core/limits.hpp"

namespace dorvask {

// Error output_too_large unless a picture of width x height fits a frame
// (kMaxOutputSide a side, kMaxOutputPixels in all).
inline Error check_output_size(std::uint64_t width, std::uint64_t height) {
  const bool fits = width <= kMaxOutputSide && height <= kMaxOutputSide && width * height <= kMaxOutputPixels;
  if (fits) return {};
  return message::output_too_large(static_cast<std::int64_t>(width), static_cast<std::int64_t>(height));
}

}  // namespace dorvask
