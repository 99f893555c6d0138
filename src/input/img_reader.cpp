#include "input/img_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>

#include "decode/dispatch.hpp"

namespace dorvask {

namespace {

std::uint16_t u16_at(const std::array<std::uint8_t, kImgHeaderSize>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

void read_header_into(ImageState& state) {
  std::array<std::uint8_t, kImgHeaderSize> bytes{};
  if (std::fread(bytes.data(), bytes.size(), 1, state.input) != 1) {
    // The end of the input sets no system error; say what happened rather
    // than let the line read "Success".
    std::string line = std::ferror(state.input) ? system_error_line("dorvask")
                                                 : std::string("dorvask: Unexpected end of file\n");
    fail(line + "Unable to read the image header.\n");
  }

  const ImgHeader header = parse_img_header(bytes);
  state.lead_bytes = header.lead_bytes;
  state.width = header.width;
  state.height = header.height;
  state.compression = header.compression;
  state.data_size = header.data_size;  // the upper 16 bits stay clear

  if (state.height == 0 || state.width == 0) fail("IMG cannot have image height or image width of 0.\n");

  // The product of two 16-bit values always fits in 32 bits.
  const std::uint32_t area = std::uint32_t{state.width} * std::uint32_t{state.height};
  if (state.data_size != area) {
    warn("IMG file size isn't a multiple of the image height and width.\n");
    warn(format_message("(%d, %d) != %d.\n", static_cast<int>(state.width), static_cast<int>(state.height),
                        static_cast<int>(state.data_size)));
  }
}

}  // namespace

ImgHeader parse_img_header(const std::array<std::uint8_t, kImgHeaderSize>& bytes) {
  ImgHeader header;
  for (std::size_t i = 0; i < header.lead_bytes.size(); ++i) header.lead_bytes[i] = bytes[i];
  header.width = u16_at(bytes, 4);
  header.height = u16_at(bytes, 6);
  header.compression = u16_at(bytes, 8);
  header.data_size = u16_at(bytes, 10);
  return header;
}

void read_image(ImageState& state, bool read_header) {
  if (read_header) read_header_into(state);

  // pixel_count and every offset into the block are signed 32-bit.
  if (state.data_size > static_cast<std::uint32_t>(INT32_MAX)) {
    fail(format_message("Data size %u is too large.\n", static_cast<unsigned>(state.data_size)));
  }
  allocate_buffer(state.data_buffer, state.data_size);
  state.pixel_count = static_cast<std::int32_t>(state.data_size);

  // A short block is not an error: the unread rest reads as zero.
  const std::size_t got = std::fread(state.data_buffer.data(), 1, state.data_buffer.size(), state.input);
  std::fill(state.data_buffer.begin() + static_cast<std::ptrdiff_t>(got), state.data_buffer.end(), 0);

  if (state.compression != 0) decompress_image(state);
}

}  // namespace dorvask
