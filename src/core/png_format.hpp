// The fixed facts of the PNG format: the signature, the framing of a chunk,
// the chunk types this program reads and writes, IHDR's fields, the colour
// types and the row filters. The output layer writes by them and the input
// layer reads by them, so they are kept in core, below both. Every number in
// a PNG file is big-endian (core/bytes.hpp).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dorvask {

inline constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Whether `bytes` start with the signature.
constexpr bool starts_with_png_signature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin());
}

namespace png {

// A chunk: its data's length (4 bytes, at most 2^31 - 1) and type (4
// bytes), the data, then the CRC-32 of type and data (4 bytes).
inline constexpr std::size_t kChunkTypeAt = 4;
inline constexpr std::size_t kChunkHead = 8;
inline constexpr std::size_t kChunkTail = 4;
inline constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

// A chunk's head as a reader takes it: its data's length and its type.
struct ChunkHead {
  std::uint32_t length = 0;
  std::array<char, 4> type{};
  bool is(std::string_view name) const { return std::string_view(type.data(), type.size()) == name; }
  std::string name() const { return std::string(type.data(), type.size()); }
  // Bit 5 of the first letter clear: a chunk a reader must understand.
  bool critical() const { return (type[0] & 0x20) == 0; }
};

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
inline constexpr std::uint32_t kIhdrSize = 13;
inline constexpr std::size_t kIhdrWidthAt = 0;
inline constexpr std::size_t kIhdrHeightAt = 4;
inline constexpr std::uint8_t kDeflateCompression = 0;
inline constexpr std::uint8_t kAdaptiveFilters = 0;
inline constexpr std::uint8_t kNoInterlace = 0;

// The colour types.
inline constexpr std::uint8_t kGrey = 0;
inline constexpr std::uint8_t kRgb = 2;
inline constexpr std::uint8_t kIndexedColour = 3;
inline constexpr std::uint8_t kGreyAlpha = 4;
inline constexpr std::uint8_t kRgba = 6;

// PLTE holds 1 to 256 entries of three bytes.
inline constexpr std::uint32_t kMaxPlteSize = 3 * 256;

// The row filters of filter method 0, by the byte that starts each row.
inline constexpr std::uint8_t kFilterNone = 0;
inline constexpr std::uint8_t kFilterSub = 1;
inline constexpr std::uint8_t kFilterUp = 2;
inline constexpr std::uint8_t kFilterAverage = 3;
inline constexpr std::uint8_t kFilterPaeth = 4;
inline constexpr std::uint8_t kFilterTypes = 5;

// Paeth's prediction of a byte from the bytes to its left (a), above (b)
// and above-left (c): the one nearest a + b - c, ties going to a, then b.
// The writer filters with it and the reader undoes it, so both take it here.
constexpr int paeth_predictor(int a, int b, int c) {
  const auto distance = [](int x, int y) { return x > y ? x - y : y - x; };
  const int pa = distance(b, c);
  const int pb = distance(a, c);
  const int pc = distance(a + b, 2 * c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace png

}  // namespace dorvask
