/*
 * Converts between the 12 raw header bytes and an ImageDesc, and judges the fields in two separate
 * steps. Parsing and formatting share one set of offsets, so both directions keep the same layout.
 * Neither validates: a caller runs check_img_header for the error and size_warning for the
 * mismatch it may carry on from.
 */
#include "input/img_header.hpp"

#include <algorithm>

#include "core/bytes.hpp"

namespace dorvask {

namespace {

std::uint16_t u16_at(const HeaderBytes& bytes, std::size_t at) { return load_le16(bytes.data() + at); }

// Keeps only the low 16 bits of `value`: a data size of 65537 would be stored as 1.
void put16_at(HeaderBytes& bytes, std::size_t at, std::uint32_t value) {
  store_le16(bytes.data() + at, static_cast<std::uint16_t>(value));
}

constexpr std::size_t kWidthAt = 4;
constexpr std::size_t kHeightAt = 6;
constexpr std::size_t kCompressionAt = 8;
constexpr std::size_t kDataSizeAt = 10;

}  // namespace

ImageDesc parse_img_header(const HeaderBytes& bytes, std::int32_t frames) {
  ImageDesc desc;
  std::copy_n(bytes.begin(), desc.lead_bytes.size(), desc.lead_bytes.begin());
  desc.width = u16_at(bytes, kWidthAt);
  desc.height = u16_at(bytes, kHeightAt);
  desc.compression = u16_at(bytes, kCompressionAt);
  desc.data_size = u16_at(bytes, kDataSizeAt);  // a header's size is always below 65536
  desc.frames = frames;
  return desc;
}

HeaderBytes format_img_header(const ImageDesc& desc) {
  HeaderBytes bytes{};
  std::copy(desc.lead_bytes.begin(), desc.lead_bytes.end(), bytes.begin());
  put16_at(bytes, kWidthAt, desc.width);
  put16_at(bytes, kHeightAt, desc.height);
  put16_at(bytes, kCompressionAt, desc.compression);
  put16_at(bytes, kDataSizeAt, desc.data_size);
  return bytes;
}

std::array<std::uint8_t, 4> lead_bytes_of(std::uint32_t lead) {
  std::array<std::uint8_t, 4> bytes{};
  store_be32(bytes.data(), lead);
  return bytes;
}

Error check_img_header(const ImageDesc& desc) {
  if (desc.height == 0 || desc.width == 0) return message::header_zero_side();
  return {};
}

// A 320 x 240 image read from a header always draws this, since its 76800 pixels exceed the 65535
// that the size field can hold.
std::optional<Error> size_warning(const ImageDesc& desc) {
  // The product of two 16-bit values always fits in 32 bits.
  if (desc.data_size == desc.frame_pixels()) return std::nullopt;
  return message::size_warning(desc.width, desc.height, static_cast<std::int32_t>(desc.data_size));
}

}  // namespace dorvask
