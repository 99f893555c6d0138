/*
 * Walks the cells in order, passing each one's corner to unscale with that frame's own slice of
 * the output.
 */
#include "encode/unsheet.hpp"

namespace dorvask {

std::optional<MixedBlock> unsheet(std::span<const std::uint8_t> sheet, const SheetGrid& grid, std::uint64_t frames,
                                  unsigned scale, std::span<std::uint8_t> out) {
  const auto width = static_cast<std::uint32_t>(grid.cell_width / scale);
  const auto height = static_cast<std::uint32_t>(grid.cell_height / scale);
  const std::size_t frame_pixels = std::size_t{width} * height;
  for (std::uint64_t k = 0; k < frames; ++k) {
    // The slice needs out to hold frames * frame_pixels bytes; 32 x 16 cells at scale 2 give 128
    // each, so frame 3 starts at 384.
    const std::span<std::uint8_t> frame = out.subspan(static_cast<std::size_t>(k) * frame_pixels, frame_pixels);
    if (std::optional<MixedBlock> mixed =
            unscale(sheet, static_cast<std::size_t>(grid.width), static_cast<std::uint32_t>(grid.left(k)),
                    static_cast<std::uint32_t>(grid.top(k)), width, height, scale, frame)) {
      // Later frames' slices stay untouched.
      return mixed;
    }
  }
  return std::nullopt;
}

}  // namespace dorvask
