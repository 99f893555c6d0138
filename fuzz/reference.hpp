// Straightforward decoders, written for clarity rather than speed, that the
// fuzz targets compare the real ones against. They read each layout as its
// grammar says (at the head of its decoder's file in src/decode/), by the
// same bounded-reading rule (decode/block_reader.hpp), but take every
// packet, table search and repeated row one step at a time, so any
// shortcut in the real decoders that changes a pixel shows up as a
// difference. Their work can grow with the square of the input; they give
// up after a fixed number of steps, and the comparison is then skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/image.hpp"

namespace dorvask::fuzz {

struct Decoded {
  std::vector<std::uint8_t> bytes;  // the output buffer
  std::size_t cursor = 0;
};

// A block of `size` bytes whose first held.size() are given; the rest read
// as 0 (held.size() <= size).
struct ReferenceBlock {
  std::span<const std::uint8_t> held;
  std::uint64_t size = 0;
};

std::optional<Decoded> reference_byte_rle(const ImageDesc& image, const ReferenceBlock& block, std::size_t out_size,
                                          std::int32_t budget);
std::optional<Decoded> reference_byte_rle_frames(const ImageDesc& image, const ReferenceBlock& block,
                                                 std::size_t out_size);
// The block's size is the row table's budget and data size.
std::optional<Decoded> reference_row_table(const ImageDesc& image, const ReferenceBlock& block, std::size_t out_size);
std::optional<Decoded> reference_stride256(const ImageDesc& image, const ReferenceBlock& block, std::size_t out_size);
std::optional<Decoded> reference_sparse_frames(const ImageDesc& image, const ReferenceBlock& block,
                                               std::size_t out_size);

}  // namespace dorvask::fuzz
