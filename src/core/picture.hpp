// A picture read from a PNG or netpbm file on its way to palette indices:
// what it is, and its pixels row by row.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace dorvask {

// Red, green, blue and alpha, 8 bits each. Alpha 0 is fully transparent; a
// 16-bit sample's alpha is 0 only where the file's is.
using Rgba = std::array<std::uint8_t, 4>;

enum class PictureFormat : std::uint8_t { png, netpbm };

struct PictureInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PictureFormat format = PictureFormat::png;
  // An indexed picture's pixels are indices into its own palette (an
  // indexed PNG's PLTE with the alpha of its tRNS); any other picture's are
  // Rgba values.
  bool indexed = false;
  std::vector<Rgba> palette;
};

// `pixels` holds the pixels at (x0 + i * step, y), one byte each for an
// indexed picture and `channels` otherwise: four (Rgba), three (red, green,
// blue of a picture that has no alpha, every pixel opaque), two (grey and
// alpha) or one (grey, every pixel opaque), which a reader hands on as the
// file has them rather than widen every pixel. Interlaced pictures arrive
// pass by pass, so a row may hold every eighth pixel of an image row.
struct PictureRow {
  std::uint32_t y = 0;
  std::uint32_t x0 = 0;
  std::uint32_t step = 1;
  std::uint32_t count = 0;  // 0: no rows are left
  std::span<const std::uint8_t> pixels;
  std::uint32_t channels = 4;  // 1 to 4; an indexed picture's rows are 1 byte a pixel whatever this says
};

// The bytes of one of `row`'s pixels.
inline std::size_t pixel_bytes(const PictureInfo& info, const PictureRow& row) {
  return info.indexed ? 1 : row.channels;
}

}  // namespace dorvask
