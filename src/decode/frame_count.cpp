// TEMPORARY stand-in for the frame counter that reads each layout's
// structure: it knows only the layouts that hold one frame and the stored
// block's division rule, and is replaced whole by the real one.
#include "decode/frame_count.hpp"

#include "decode/dispatch.hpp"

namespace dorvask {

FrameCount count_frames(const ImageDesc& image, const DataBlock& block) {
  ImageDesc one = image;
  one.frames = 1;
  if (find_dispatch(one) == nullptr) return {1, FrameCountBasis::unsupported};
  if (image.compression == 0) {
    const std::uint64_t frame = image.frame_pixels();
    if (frame == 0 || block.size() == 0 || block.size() % frame != 0) return {1, FrameCountBasis::ambiguous};
    return {static_cast<std::int32_t>(block.size() / frame), FrameCountBasis::block_size};
  }
  return {1, FrameCountBasis::single_layout};
}

const char* frame_count_basis_name(FrameCountBasis basis) {
  switch (basis) {
    case FrameCountBasis::single_layout:
      return "single-frame layout";
    case FrameCountBasis::frame_table:
      return "frame table";
    case FrameCountBasis::row_table:
      return "row table";
    case FrameCountBasis::records:
      return "records";
    case FrameCountBasis::block_size:
      return "block size";
    case FrameCountBasis::ambiguous:
      return "ambiguous";
    case FrameCountBasis::damaged:
      return "damaged";
    case FrameCountBasis::unsupported:
      return "unsupported";
  }
  return "unknown";
}

}  // namespace dorvask
