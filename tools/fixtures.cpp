/*
 * Builds test inputs as plain byte buffers: a header joined to an already encoded block, and
 * palettes computed entry by entry. Nothing is shared between calls, and input that does not fit
 * is reported by throwing std::invalid_argument.
 */
#include "fixtures.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/limits.hpp"
#include "core/messages.hpp"
#include "input/img_header.hpp"

namespace dorvask::encode {

Bytes img_file(std::uint16_t width, std::uint16_t height, std::uint16_t compression,
               std::span<const std::uint8_t> block, std::uint32_t lead) {
  // Checked before the size is narrowed to 32 bits below, so that cast cannot lose bits.
  if (block.size() > kMaxHeaderDataSize) throw std::invalid_argument("img_file: block larger than 65535 bytes");
  ImageDesc desc;
  desc.lead_bytes = lead_bytes_of(lead);
  desc.width = width;
  desc.height = height;
  desc.compression = compression;
  desc.data_size = static_cast<std::uint32_t>(block.size());
  const HeaderBytes header = format_img_header(desc);
  Bytes out(header.size() + block.size());
  std::copy(header.begin(), header.end(), out.begin());
  std::copy(block.begin(), block.end(), out.begin() + static_cast<std::ptrdiff_t>(header.size()));
  return out;
}

Bytes palette_bytes(const Palette& palette, bool with_prefix) {
  Bytes out;
  if (with_prefix) out.assign(kPalettePrefixBytes, 0xA5);
  out.insert(out.end(), palette.begin(), palette.end());
  return out;
}

Palette distinct_palette() {
  Palette p{};
  for (std::size_t i = 0; i < 256; ++i) {
    p[3 * i] = static_cast<std::uint8_t>(i);
    p[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
    // The product wraps at 256: entry 7 gives 259, stored as 3.
    p[3 * i + 2] = static_cast<std::uint8_t>((37 * i) & 0xFF);
  }
  return p;
}

Palette ramp_palette() {
  // Key colours at entries 0, 51, 102, 153, 204, 255, blended in between.
  constexpr std::uint8_t keys[6][3] = {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 0}, {255, 0, 0}, {255, 255, 255}};
  Palette p{};
  for (int i = 0; i < 256; ++i) {
    // Entry 255 divides to 5; capping at 4 keeps segment + 1 inside keys, and t = 51 then lands
    // exactly on white.
    const int segment = std::min(i / 51, 4);
    const int t = i - 51 * segment;
    for (int c = 0; c < 3; ++c) {
      const int a = keys[segment][c];
      const int b = keys[segment + 1][c];
      // Signed arithmetic lets a channel fall: entry 60 has segment 1, t = 9, so blue is 255 - 45
      // = 210 and green 45.
      p[static_cast<std::size_t>(3 * i + c)] = static_cast<std::uint8_t>(a + (b - a) * t / 51);
    }
  }
  return p;
}

Bytes held(Result<Bytes> block) {
  // Tested first, so take() runs only on a result that holds a block.
  if (!block.ok()) throw std::invalid_argument("fixture not held by its layout: " + message_text(block.error()));
  return block.take();
}

}  // namespace dorvask::encode
