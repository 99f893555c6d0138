// The palette file: 768 bytes, or 776 whose first 8 are skipped.
#pragma once

#include <string>

#include "core/error.hpp"
#include "core/image.hpp"

namespace dorvask {

// A regular file is judged by the size its status gives before it is
// opened; anything else (a pipe, a device) by the number of bytes it
// delivers.
Result<Palette> load_palette(const std::string& path);

// How the palette's values are read.
enum class PaletteBits : std::uint8_t {
  eight,   // as stored
  six,     // VGA values 0 to 63, scaled to 0 to 255
  detect,  // six when every value is at most 63, else eight
};

// The palette as the output shows it. A six-bit palette with a value above
// 63 is an error naming `path`, the entry and the value.
Result<Palette> scale_palette(const Palette& stored, PaletteBits bits, const std::string& path);

// The palette file at `path` as the output shows it: load_palette, then
// scale_palette, with the first error of either.
Result<Palette> load_shown_palette(const std::string& path, PaletteBits bits);

// The rounded v x 255 / 63 of a 6-bit value v.
constexpr std::uint8_t six_bit_to_eight(std::uint8_t v) { return static_cast<std::uint8_t>((v * 255 + 31) / 63); }

}  // namespace dorvask
