// How many frames a data block holds, read from the block's own structure
// (its frame table, row table or records), never guessed from pixels. The
// IMG header does not say, so the batch and the two-argument form ask here.
#pragma once

#include <cstdint>

#include "core/image.hpp"
#include "decode/block_reader.hpp"

namespace dorvask {

// How a count was found; each has a fixed name that --info and its JSON show.
enum class FrameCountBasis : std::uint8_t {
  single_layout,  // the layout holds one frame only
  frame_table,    // framed byte run-length: the frame table
  row_table,      // row table: the table's length against the height
  records,        // sparse frames: the records walked to the block's end
  block_size,     // stored: the block's size over width x height
  ambiguous,      // the structure allows more than one count: 1 is used
  damaged,        // the structure is broken: 1 is used
  unsupported,    // no decoder for the code: 1 is used
  single_stream,  // byte run-length: one stream over the whole block
  fixed_stride,   // code 0x900: rows 256 bytes apart, as one frame
};

struct FrameCount {
  std::int32_t frames = 1;  // at least 1
  FrameCountBasis basis = FrameCountBasis::single_layout;
};

// The frame count `block` shows for `image`'s code, width and height
// (image.frames is ignored). Reads only inside the block. A block that
// holds fewer bytes than its size is damaged.
FrameCount count_frames(const ImageDesc& image, const DataBlock& block);
// The same for a block in memory that is not a DataBlock (one just encoded).
FrameCount count_frames(const ImageDesc& image, const BlockReader& block);
// count_frames(image, block).frames, without a reading the count does not
// hang on (a one-frame form's, where the multi-frame form does not fit).
std::int32_t frames_shown(const ImageDesc& image, const BlockReader& block);

// Whether the count is 1 only because the structure shows none.
inline bool unclear(FrameCountBasis basis) {
  return basis == FrameCountBasis::ambiguous || basis == FrameCountBasis::damaged;
}

// The fixed name of a basis ("frame table", "damaged", ...).
const char* frame_count_basis_name(FrameCountBasis basis);

}  // namespace dorvask
