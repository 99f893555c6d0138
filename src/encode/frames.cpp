/*
 * Copies byte buffers end to end, and cuts a flat pixel buffer back into rows.
 */
#include "encode/encoders.hpp"

namespace dorvask::encode {

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes flatten(const Rows& rows) { return concat(rows); }

Rows rows_of(std::span<const std::uint8_t> pixels, std::uint16_t width) {
  Rows rows;
  // Width 0 yields no rows instead of looping forever; a trailing piece shorter than `width` is
  // dropped.
  for (std::size_t i = 0; width != 0 && i + width <= pixels.size(); i += width) {
    rows.emplace_back(pixels.begin() + static_cast<std::ptrdiff_t>(i),
                      pixels.begin() + static_cast<std::ptrdiff_t>(i + width));
  }
  return rows;
}

}  // namespace dorvask::encode
