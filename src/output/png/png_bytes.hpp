// The fixed bytes of a PNG file, by name: the signature, the framing of a
// chunk, the chunk types this program writes, and the fields of IHDR. Every
// number in a PNG file is big-endian (core/bytes.hpp).
#pragma once

#include <libdeflate.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/bytes.hpp"
#include "core/png_signature.hpp"

namespace dorvask::png {

inline constexpr const std::array<std::uint8_t, 8>& kSignature = kPngSignature;

// A chunk: its data's length (4 bytes) and type (4 bytes), the data, then
// the CRC-32 of type and data (4 bytes).
inline constexpr std::size_t kChunkTypeAt = 4;
inline constexpr std::size_t kChunkHead = 8;
inline constexpr std::size_t kChunkTail = 4;

inline constexpr std::string_view kIhdr = "IHDR";
inline constexpr std::string_view kPlte = "PLTE";
inline constexpr std::string_view kTrns = "tRNS";
inline constexpr std::string_view kIdat = "IDAT";
inline constexpr std::string_view kIend = "IEND";
// The animation's chunks: its frame count, each frame's control, and the
// data of every frame after the first.
inline constexpr std::string_view kActl = "acTL";
inline constexpr std::string_view kFctl = "fcTL";
inline constexpr std::string_view kFdat = "fdAT";

// IHDR's data: width and height, then one byte each for the bit depth, the
// colour type, the compression method, the filter method and interlacing.
inline constexpr std::size_t kIhdrSize = 13;
inline constexpr std::size_t kIhdrWidthAt = 0;
inline constexpr std::size_t kIhdrHeightAt = 4;
inline constexpr std::uint8_t kIndexedColour = 3;
inline constexpr std::uint8_t kDeflateCompression = 0;
inline constexpr std::uint8_t kAdaptiveFilters = 0;
inline constexpr std::uint8_t kNoInterlace = 0;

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
