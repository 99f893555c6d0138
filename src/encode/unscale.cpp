/*
 * Shrinks the picture one block row at a time: it writes each block's corner index to the output,
 * then compares the picture rows with those corners and stops at the first block row holding a
 * mixed block, so on failure the output is already written up to and including that row.
 */
#include "encode/unscale.hpp"

#include <cstring>

namespace dorvask {

std::optional<MixedBlock> unscale(std::span<const std::uint8_t> picture, std::size_t stride, std::uint32_t x0,
                                  std::uint32_t y0, std::uint32_t width, std::uint32_t height, unsigned scale,
                                  std::span<std::uint8_t> out) {
  const std::uint8_t* const base = picture.data() + std::size_t{y0} * stride + x0;
  for (std::uint32_t by = 0; by < height; ++by) {
    const std::uint8_t* const top = base + std::size_t{by} * scale * stride;
    std::uint8_t* const row = out.data() + std::size_t{by} * width;
    for (std::uint32_t bx = 0; bx < width; ++bx) row[bx] = top[std::size_t{bx} * scale];
    // Every picture row of the block row against the block's corner; the
    // leftmost block that differs is the first in reading order.
    std::optional<MixedBlock> first;
    for (unsigned dy = 0; dy < scale; ++dy) {
      const std::uint8_t* const line = top + std::size_t{dy} * stride;
      const std::uint32_t end = first ? first->x : width;
      for (std::uint32_t bx = 0; bx < end; ++bx) {
        const std::uint8_t index = row[bx];
        const std::uint8_t* const block = line + std::size_t{bx} * scale;
        for (unsigned dx = 0; dx < scale; ++dx) {
          if (block[dx] != index) {
            first = MixedBlock{bx, by, index, block[dx]};
            break;
          }
        }
        // A find from an earlier line has a larger x than any bx here, so only a block that has
        // just differed ends this line.
        if (first && first->x == bx) break;
      }
    }
    if (first) {
      // From block to picture coordinates: x0 10, block 3 and scale 4 give 22.
      first->x = x0 + first->x * scale;
      first->y = y0 + first->y * scale;
      return first;
    }
  }
  return std::nullopt;
}

}  // namespace dorvask
