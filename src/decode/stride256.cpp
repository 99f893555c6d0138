// Fixed-stride rows, codes 0x100 and 0x101, and 0x900 with one frame. This
// is the layout's grammar; the frame counter (decode/frame_count.cpp), the
// encoder (encode/stride256.cpp) and the fuzz reference (fuzz/reference.cpp)
// cite it rather than restate it.
//
// One frame of `height` rows: row r is the `width` bytes at offset 256r of
// the block. The bytes from a row's end to the next multiple of 256 are not
// read; with a width above 256 consecutive rows overlap, each row's last
// width - 256 bytes being the next row's first. Nothing ends a row early or
// stops the frame.
//
// The block reaches the last row's end, 256 (height - 1) + width bytes, as
// the encoder writes it. Damaged, shorter: a row takes 0 for its bytes
// outside the block (the bounded-reading rule of decode/block_reader.hpp).
#include "core/layout.hpp"
#include "decode/decoders.hpp"

namespace dorvask {

void unpack_stride256(const ImageDesc& image, const BlockReader& block, IndexSink& out) {
  for (std::int64_t row = 0; row < image.height && !out.full(); ++row) {
    out.copy(block, row * layout::kStride, image.width);
  }
}

}  // namespace dorvask
