// Fixed-stride rows: row r of the image is the `width` bytes at 256r, so
// with a width above 256 consecutive rows overlap in the block.
#include "core/layout.hpp"
#include "decode/decoders.hpp"

namespace dorvask {

void unpack_stride256(const ImageDesc& image, const BlockReader& block, OutputWriter& out) {
  for (std::int64_t row = 0; row < image.height && !out.full(); ++row) {
    out.copy(block, row * layout::kStride, image.width);
  }
}

}  // namespace dorvask
