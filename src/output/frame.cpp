/*
 * Cuts one frame out of an image's indices as a view, counting the pixels that are missing at its
 * end.
 */
#include "output/frame.hpp"

#include <algorithm>

namespace dorvask {

Frame frame_at(const ImageDesc& image, const Indices& indices, std::int32_t k) {
  const std::uint64_t per_frame = image.frame_pixels();
  const std::uint64_t begin = per_frame * static_cast<std::uint32_t>(std::max(k, 0));
  const std::uint64_t held = indices.held.size();
  // With 100 pixels a frame and 250 held, frame 2 gets 50 and a zero_tail of 50; frame 3 gets
  // none.
  const std::uint64_t available = begin < held ? std::min(per_frame, held - begin) : 0;
  Frame frame;
  frame.width = image.width;
  frame.height = image.height;
  // An offset past the end is undefined for subspan, hence the clamp to `held`.
  frame.held =
      indices.held.subspan(static_cast<std::size_t>(std::min(begin, held)), static_cast<std::size_t>(available));
  frame.zero_tail = static_cast<std::size_t>(per_frame - available);
  return frame;
}

}  // namespace dorvask
