// PNG fixtures written and read by libspng, a PNG library independent of the
// libpng that dorvask reads pictures with and of its own PNG writer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace dorvask::test {

using PngBytes = std::vector<std::uint8_t>;

struct PngPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t colour_type = 3;  // 0 grey, 2 RGB, 3 indexed, 4 grey and alpha, 6 RGBA
  std::uint8_t bit_depth = 8;
  bool interlaced = false;
  std::vector<std::array<std::uint8_t, 3>> palette;  // PLTE, for colour type 3
  std::vector<std::uint8_t> palette_alpha;           // tRNS of an indexed picture
  std::optional<std::array<std::uint16_t, 3>> key;   // tRNS of grey (the first value) or RGB
  // Every pixel's samples in order, each within the bit depth.
  std::vector<std::uint16_t> samples;
};

int channels(std::uint8_t colour_type);

// The PNG file for `picture`; throws when libspng refuses it.
PngBytes write_png(const PngPicture& picture);

// An 8-bit indexed picture of width x height `indices`, its PLTE the entries
// of `palette`, three bytes each as a palette file holds them (most tests
// give test_palette()); and its PNG file.
PngPicture indexed_picture(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& indices,
                           const std::vector<std::uint8_t>& palette);
PngBytes indexed_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& indices,
                     const std::vector<std::uint8_t>& palette);

// An indexed PNG as libspng reads it, indices at 1, 2 and 4 bits unpacked to
// a byte each; throws for any other.
struct IndexedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bit_depth = 8;
  std::vector<std::uint8_t> indices;
  std::vector<std::uint8_t> palette;  // 3 bytes an entry
  std::vector<std::uint8_t> alpha;    // tRNS, empty without one
};
IndexedPng read_indexed_png(const PngBytes& file);

}  // namespace dorvask::test
