// Writing a PNG file's chunks, by the format's facts in core/png_format.hpp.
#pragma once

#include <libdeflate.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/bytes.hpp"
#include "core/png_format.hpp"

namespace dorvask::png {

inline constexpr const std::array<std::uint8_t, 8>& kSignature = kPngSignature;

// Appends a whole chunk to `out`: length, type, data and the CRC-32 of
// type and data.
inline void put_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  append_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  append_be32(out, static_cast<std::uint32_t>(libdeflate_crc32(0, out.data() + type_at, out.size() - type_at)));
}

}  // namespace dorvask::png
