#pragma once

#include <span>

#include "decode/bounded.hpp"
#include "input/image_state.hpp"

namespace dorvask {

// Every decoder takes the image's dimensions from `state`, reads the block
// through `block`, writes forward through `out`, and returns the cursor it
// reached.

// Byte run-length streams.
std::size_t unpack_byte_rle(const ImageState& state, OutputWriter& out, const BlockReader& block,
                            std::int64_t source, std::int32_t budget);
std::size_t unpack_byte_rle_frames(const ImageState& state, OutputWriter& out, const BlockReader& block);

// Row-offset table with raw and word run-length rows.
std::size_t unpack_word_rle(const ImageState& state, OutputWriter& out, const BlockReader& block,
                            std::int64_t source, std::int32_t budget);
std::size_t unpack_row_table(const ImageState& state, OutputWriter& out, const BlockReader& block,
                             std::int32_t budget);

// Fixed-stride rows and sparse frame records.
std::size_t unpack_stride256(const ImageState& state, OutputWriter& out, const BlockReader& block);
std::size_t unpack_sparse_frames(const ImageState& state, OutputWriter& out, const BlockReader& block);

// Replaces state.data_buffer by the decoded indices (or keeps a stored
// block) and sets state.pixel_count. Throws Fatal for an unsupported code or
// an image too large to address.
void decompress_image(ImageState& state);

// One decoder applied to a block and an output buffer, as the dispatch runs
// it, with the bytes it leaves set to 0; false when the dispatch key has no
// decoder (stored or unsupported).
bool run_decoder(const ImageState& state, std::span<const std::uint8_t> block, std::span<std::uint8_t> out);

}  // namespace dorvask
