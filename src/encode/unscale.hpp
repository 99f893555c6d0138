// A picture enlarged by whole pixels (--scale), back to its own size: each
// scale x scale block of indices must be one index, which becomes one pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace dorvask {

// The first block, in reading order, that holds more than one index: its
// top left corner in the picture, that corner's index and another one the
// block holds.
struct MixedBlock {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint8_t index = 0;
  std::uint8_t other = 0;
};

// The indices `picture` holds, `stride` to a row, from (x0, y0) for
// width x height blocks of scale x scale, into `out` (width x height
// indices). The picture must hold every block whole.
std::optional<MixedBlock> unscale(std::span<const std::uint8_t> picture, std::size_t stride, std::uint32_t x0,
                                  std::uint32_t y0, std::uint32_t width, std::uint32_t height, unsigned scale,
                                  std::span<std::uint8_t> out);

}  // namespace dorvask
