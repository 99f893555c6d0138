// Fixtures for the tests, the bundled samples, fuzz seeds and benchmarks:
// palettes and IMG files around blocks that the library's encoders
// (src/encode/) write.
#pragma once

#include <cstdint>
#include <span>

#include "core/image.hpp"
#include "encode/encoders.hpp"

namespace dorvask::encode {

// An IMG file: the 12-byte header (the lead bytes `lead`, most significant
// byte first), then the block. Throws std::invalid_argument for a block the
// header's 16-bit size cannot hold.
Bytes img_file(std::uint16_t width, std::uint16_t height, std::uint16_t compression,
               std::span<const std::uint8_t> block, std::uint32_t lead = 0x494D4720);

// A palette file: the 768 bytes, after 8 prefix bytes when `with_prefix`.
Bytes palette_bytes(const Palette& palette, bool with_prefix = false);

// A palette in which every entry differs from its neighbours: entry i is
// (i, 255 - i, 37i mod 256).
Palette distinct_palette();

// A smooth colour ramp for pictures: black, then blue, green, yellow, red,
// white across the 256 entries.
Palette ramp_palette();

// A block the layout must hold: the encoder's error is a fault in the
// fixture, thrown as std::invalid_argument.
Bytes held(Result<Bytes> block);

}  // namespace dorvask::encode
