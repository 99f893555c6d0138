// Fixed-stride rows written from indices, the inverse of their decoder.
// Grammar: see the head of decode/stride256.cpp.
#include <algorithm>

#include "core/layout.hpp"
#include "encode/packets.hpp"

namespace dorvask::encode {

using layout::kStride;

Result<Bytes> stride256(std::span<const std::uint8_t> pixels, std::uint16_t width, std::uint16_t height) {
  if (width == 0 || height == 0) return Bytes{};
  const auto stride = static_cast<std::size_t>(kStride);
  Bytes out;
  out.reserve(stride * (height - 1u) + width);
  for (std::size_t r = 0; r < height; ++r) {
    const std::span<const std::uint8_t> row = pixels.subspan(r * width, width);
    const std::size_t start = stride * r;
    // Up to the previous row's end the bytes are laid out already: a wide
    // row must find its start there, as the decoder will read it.
    const std::size_t known = std::min(out.size() - std::min(out.size(), start), row.size());
    const auto differs = std::mismatch(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(known),
                                       out.begin() + static_cast<std::ptrdiff_t>(std::min(start, out.size())));
    if (differs.first != row.begin() + static_cast<std::ptrdiff_t>(known)) {
      const auto x = static_cast<std::int64_t>(differs.first - row.begin());
      return message::encode_stride_overlap(kCodeOfCaller, width, x, static_cast<std::int64_t>(r));
    }
    out.resize(std::max(out.size(), start), 0);
    out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(known), row.end());
  }
  return out;
}

}  // namespace dorvask::encode
