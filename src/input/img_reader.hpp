#pragma once

#include "input/image_state.hpp"

namespace dorvask {

constexpr std::size_t kImgHeaderSize = 12;

// The 12-byte header at the start of an IMG file, little-endian.
struct ImgHeader {
  std::array<std::uint8_t, 4> lead_bytes{};
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t compression = 0;
  std::uint16_t data_size = 0;
};

ImgHeader parse_img_header(const std::array<std::uint8_t, kImgHeaderSize>& bytes);

// Reads the optional header and the data block from state.input into
// state.data_buffer, then decodes a compressed block. Throws Fatal.
void read_image(ImageState& state, bool read_header);

}  // namespace dorvask
