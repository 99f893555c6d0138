// Un-scaling and un-sheeting on indices: each block one index, the first
// block that is not found in reading order whatever row of it differs, and
// a sheet's cells cut out in reading order with the gaps and the empty
// cells never read.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/sheet_grid.hpp"
#include "encode/unscale.hpp"
#include "encode/unsheet.hpp"

namespace dorvask {
namespace {

using Indices = std::vector<std::uint8_t>;

// `frame` (width x height) enlarged `scale` times into a picture of
// `stride` indices a row at (x0, y0); the rest 0xEE.
Indices enlarged(const Indices& frame, std::uint32_t width, std::uint32_t height, unsigned scale, std::size_t stride,
                 std::size_t rows, std::uint32_t x0 = 0, std::uint32_t y0 = 0) {
  Indices picture(stride * rows, 0xEE);
  for (std::uint32_t y = 0; y < height * scale; ++y) {
    for (std::uint32_t x = 0; x < width * scale; ++x) {
      picture[(y0 + y) * stride + x0 + x] = frame[(y / scale) * width + x / scale];
    }
  }
  return picture;
}

TEST(Unscale, GivesTheFrameAndFindsTheFirstMixedBlockInReadingOrder) {
  const Indices frame = {1, 2, 3, 4, 5, 6};  // 3 x 2
  Indices out(6);
  const Indices whole = enlarged(frame, 3, 2, 3, 9, 6);
  EXPECT_EQ(unscale(whole, 9, 0, 0, 3, 2, 3, out), std::nullopt);
  EXPECT_EQ(out, frame);

  struct Mixed {
    const char* name;
    std::vector<std::pair<std::size_t, std::uint8_t>> changes;  // (offset, index)
    std::uint32_t x;
    std::uint32_t y;
    std::uint8_t index;
    std::uint8_t other;
  };
  for (const Mixed& mixed : std::vector<Mixed>{
           {"the top left corner's neighbour", {{1, 9}}, 0, 0, 1, 9},
           // Block (2, 0) differs in its first row, block (1, 0) only in its
           // last: (1, 0) comes first.
           {"a block to the left, lower down", {{7, 9}, {2 * 9 + 4, 8}}, 3, 0, 2, 8},
           {"the second block row only", {{5 * 9 + 8, 7}}, 6, 3, 6, 7},
       }) {
    SCOPED_TRACE(mixed.name);
    Indices picture = whole;
    for (const auto& [at, index] : mixed.changes) picture[at] = index;
    const std::optional<MixedBlock> found = unscale(picture, 9, 0, 0, 3, 2, 3, out);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->x, mixed.x);
    EXPECT_EQ(found->y, mixed.y);
    EXPECT_EQ(found->index, mixed.index);
    EXPECT_EQ(found->other, mixed.other);
  }

  // Within a larger picture, the corner named in the picture's terms.
  Indices inside = enlarged(frame, 3, 2, 2, 10, 7, 3, 2);
  EXPECT_EQ(unscale(inside, 10, 3, 2, 3, 2, 2, out), std::nullopt);
  EXPECT_EQ(out, frame);
  inside[5 * 10 + 6] = 0;  // block (1, 1)
  const std::optional<MixedBlock> found = unscale(inside, 10, 3, 2, 3, 2, 2, out);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->x, 5u);
  EXPECT_EQ(found->y, 4u);
}

TEST(Unsheet, CutsTheCellsInReadingOrderAndReadsNothingElse) {
  // 5 frames of 2 x 1, scaled 2, 3 to a row, 1 apart (scaled: 2): two rows
  // of cells, the last with one empty cell.
  const SheetGrid grid = sheet_grid(4, 2, 5, 3, 2);
  ASSERT_EQ(grid.width, 3u * 4 + 2 * 2);
  ASSERT_EQ(grid.height, 2u * 2 + 2);
  // The gaps and the empty cell hold a different index at every pixel.
  Indices sheet(grid.width * grid.height);
  for (std::size_t i = 0; i < sheet.size(); ++i) sheet[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<Indices> frames;
  for (std::uint8_t k = 0; k < 5; ++k) {
    const Indices frame = {static_cast<std::uint8_t>(10 * k), static_cast<std::uint8_t>(10 * k + 1)};
    frames.push_back(frame);
    for (std::uint32_t y = 0; y < 2; ++y) {
      for (std::uint32_t x = 0; x < 4; ++x) {
        sheet[(grid.top(k) + y) * grid.width + grid.left(k) + x] = frame[x / 2];
      }
    }
  }
  Indices out(5 * 2);
  EXPECT_EQ(unsheet(sheet, grid, 5, 2, out), std::nullopt);
  Indices want;
  for (const Indices& frame : frames) want.insert(want.end(), frame.begin(), frame.end());
  EXPECT_EQ(out, want);

  // A mixed block in cell 4 (second row, second column), named in the sheet.
  sheet[(grid.top(4) + 1) * grid.width + grid.left(4) + 3] = 99;
  const std::optional<MixedBlock> found = unsheet(sheet, grid, 5, 2, out);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->x, grid.left(4) + 2);
  EXPECT_EQ(found->y, grid.top(4));
  EXPECT_EQ(found->other, 99);
}

}  // namespace
}  // namespace dorvask
