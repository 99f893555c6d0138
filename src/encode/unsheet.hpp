// The frames of a sprite sheet cut back out of it: frame k is cell k in
// reading order (core/sheet_grid.hpp), each cell un-scaled; the gaps and
// the empty cells of the last row are not looked at.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/sheet_grid.hpp"
#include "encode/unscale.hpp"

namespace dorvask {

// `sheet` holds grid.width x grid.height indices; `out` receives `frames`
// frames of (cell_width / scale) x (cell_height / scale), one after the
// other. The first block of a cell that is not one index stops it.
std::optional<MixedBlock> unsheet(std::span<const std::uint8_t> sheet, const SheetGrid& grid, std::uint64_t frames,
                                  unsigned scale, std::span<std::uint8_t> out);

}  // namespace dorvask
