// Straightforward decoders, written for clarity rather than speed, that the
// fuzz targets compare the real ones against. They follow the same
// bounded-reading rule (see decode/bounded.hpp) but take every packet, table
// search and repeated row one step at a time, so any shortcut in the real
// decoders that changes a pixel shows up as a difference. Their work can
// grow with the square of the input; they give up after a fixed number of
// steps, and the comparison is then skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "input/image_state.hpp"

namespace dorvask::fuzz {

struct Decoded {
  std::vector<std::uint8_t> bytes;  // the output buffer
  std::size_t cursor = 0;
};

using Block = std::span<const std::uint8_t>;

std::optional<Decoded> reference_byte_rle(const ImageState& state, Block block, std::size_t out_size,
                                          std::int32_t budget);
std::optional<Decoded> reference_byte_rle_frames(const ImageState& state, Block block, std::size_t out_size);
std::optional<Decoded> reference_row_table(const ImageState& state, Block block, std::size_t out_size,
                                           std::int32_t budget);
std::optional<Decoded> reference_stride256(const ImageState& state, Block block, std::size_t out_size);
std::optional<Decoded> reference_sparse_frames(const ImageState& state, Block block, std::size_t out_size);

}  // namespace dorvask::fuzz
