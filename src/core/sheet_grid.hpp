// Where the frames of an image stand on a sprite sheet: in cells of the
// frame's size left to right, then down, `gap` pixels apart. The sheet
// writer lays them out by it and the write-back cuts them out by it, so the
// two cannot disagree.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace dorvask {

struct SheetGrid {
  std::uint64_t columns = 0;
  std::uint64_t rows = 0;
  std::uint64_t width = 0;  // of the whole sheet
  std::uint64_t height = 0;
  std::uint64_t cell_width = 0;
  std::uint64_t cell_height = 0;
  std::uint64_t gap = 0;

  // The top left corner of frame k's cell.
  std::uint64_t left(std::uint64_t k) const { return (k % columns) * (cell_width + gap); }
  std::uint64_t top(std::uint64_t k) const { return (k / columns) * (cell_height + gap); }
};

// `frames` (at least 1) cells of cell_width x cell_height, in `columns`
// columns (never more than the frames fill) or, with none given, the fewest
// columns whose square holds every frame.
inline SheetGrid sheet_grid(std::uint64_t cell_width, std::uint64_t cell_height, std::uint64_t frames,
                            std::optional<std::uint64_t> columns, std::uint64_t gap) {
  SheetGrid grid;
  frames = std::max<std::uint64_t>(frames, 1);
  if (columns) {
    grid.columns = std::min<std::uint64_t>(std::max<std::uint64_t>(*columns, 1), frames);
  } else {
    grid.columns = 1;
    while (grid.columns * grid.columns < frames) ++grid.columns;
  }
  grid.rows = (frames + grid.columns - 1) / grid.columns;
  grid.cell_width = cell_width;
  grid.cell_height = cell_height;
  grid.gap = gap;
  grid.width = grid.columns * cell_width + (grid.columns - 1) * gap;
  grid.height = grid.rows * cell_height + (grid.rows - 1) * gap;
  return grid;
}

}  // namespace dorvask
