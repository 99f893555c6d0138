// The PNG writer with stripes of any size: whatever the frame, the level,
// the row filters, the compact form, the stripe size and the number of
// threads, the file is exactly IHDR, PLTE, tRNS when asked for, IDAT chunks
// and IEND with the right CRCs, and its IDAT chunks hold one zlib stream
// that libdeflate inflates to the frame's rows, which unfiltered hold the
// frame's indices, nothing after it; and the bytes are the same on one
// thread. An input is
//
//   width (u16), height (u16), level (u8, modulo 14: 13 is max), stripe
//   size in bytes (u16), threads (u8, 1 + modulo 4), options (u8: bit 0
//   transparency, bits 1 to 3 the filter, 7 for the level's own, bit 4
//   compact), transparent index (u8), then the indices
//
// little-endian; indices the input lacks are index 0. Frames above 64 Ki
// pixels are skipped. The same input is
// also walked as a raw deflate stream, to hold the walk to libdeflate's
// reading of arbitrary bytes: where both accept them, both end in the
// same byte; the compressed-size estimate is taken of them; and its two
// halves, as a row and the row above, are filtered by every vector kind
// the machine runs, which must give the plain loops' bytes and choice.
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes.hpp"
#include "fuzz_support.hpp"
#include "output/formats.hpp"
#include "output/png/deflate_estimate.hpp"
#include "output/png/deflate_walk.hpp"
#include "output/png/row_filters.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

namespace {

constexpr std::size_t kMaxPixels = std::size_t{1} << 16;
constexpr std::size_t kMaxInflated = std::size_t{1} << 20;

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* decompressor() {
  static const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(libdeflate_alloc_decompressor());
  return d.get();
}

Palette test_palette() {
  Palette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return palette;
}

// The file's chunks must be exactly the expected ones; returns the IDAT
// chunks' data joined.
struct Shape {
  std::uint8_t depth = 8;
  std::size_t entries = 256;
};

std::vector<std::uint8_t> check_chunks(const std::vector<std::uint8_t>& file, const Frame& frame,
                                       const Rendering& rendering, const Shape& shape) {
  const bool with_alpha = rendering.transparent && *rendering.transparent < shape.entries;
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  check(file.size() >= 8 && std::memcmp(file.data(), kSignature, 8) == 0, "no PNG signature");
  std::string types;
  std::vector<std::uint8_t> stream;
  std::size_t at = 8;
  while (at < file.size()) {
    check(file.size() - at >= 12, "a chunk cut off");
    const std::uint32_t length = load_be32(file.data() + at);
    check(file.size() - at - 12 >= length, "a chunk's data cut off");
    const std::string type(reinterpret_cast<const char*>(file.data() + at + 4), 4);
    const std::span<const std::uint8_t> data(file.data() + at + 8, length);
    check(libdeflate_crc32(0, file.data() + at + 4, 4 + length) == load_be32(file.data() + at + 8 + length), "bad CRC");
    if (type == "IHDR") {
      const std::uint8_t rest[5] = {shape.depth, 3, 0, 0, 0};
      check(length == 13 && load_be32(data.data()) == frame.width && load_be32(data.data() + 4) == frame.height &&
                std::memcmp(data.data() + 8, rest, 5) == 0,
            "IHDR is not this frame's, indexed at the expected depth");
    } else if (type == "PLTE") {
      check(length == 3 * shape.entries && std::memcmp(data.data(), rendering.palette.data(), length) == 0,
            "PLTE is not the palette's first entries");
    } else if (type == "tRNS") {
      check(with_alpha && length == std::size_t{*rendering.transparent} + 1, "tRNS of the wrong length");
      for (std::size_t i = 0; i < length; ++i) check(data[i] == (i + 1 == length ? 0 : 255), "tRNS values");
    } else if (type == "IDAT") {
      stream.insert(stream.end(), data.begin(), data.end());
    }
    if (type != "IDAT" || types.size() < 4 || types.substr(types.size() - 4) != "IDAT") types += type;
    at += 12 + length;
  }
  check(types == (with_alpha ? "IHDRPLTEtRNSIDATIEND" : "IHDRPLTEIDATIEND"), "wrong chunk sequence");
  return stream;
}

// Where libdeflate reads `bytes` as a raw deflate stream, the walk must end
// in the same byte.
void check_walk(std::span<const std::uint8_t> bytes) {
  const std::optional<DeflateShape> shape = walk_deflate(bytes);
  static std::vector<std::uint8_t> out(kMaxInflated);
  std::size_t consumed = 0;
  const libdeflate_result result = libdeflate_deflate_decompress_ex(decompressor(), bytes.data(), bytes.size(),
                                                                    out.data(), out.size(), &consumed, nullptr);
  if (shape) {
    check(shape->final_block_bit < shape->end_bit && shape->end_bit <= std::uint64_t{bytes.size()} * 8,
          "the walk ends outside the bytes");
    if (result == LIBDEFLATE_SUCCESS) check((shape->end_bit + 7) / 8 == consumed, "the walk and libdeflate disagree");
  }
}

// The estimate auto's filters are compared by: it reads only the bytes
// given, gives the same figure each time, and never prices them above
// literals of eight bits with four code tables' worth of lengths.
void check_estimate(std::span<const std::uint8_t> bytes) {
  static DeflateEstimate estimate;
  const std::uint64_t bits = estimate.bits(bytes);
  check(bits <= 8 * std::uint64_t{bytes.size()} + 4 * 256 * 4, "the estimate is above plain literals");
  check(estimate.bits(bytes) == bits, "the estimate differs on the same bytes");
}

// The input's halves as a row and the row above it.
void check_row_filters(std::span<const std::uint8_t> bytes) {
  const std::size_t count = bytes.size() / 2;
  const std::uint8_t* const row = bytes.data() + count;
  const std::uint8_t* const above = bytes.data();
  const std::uint8_t plain_choice = smallest_sum_filter_by(FilterCode::plain, row, above, count);
  std::vector<std::uint8_t> plain(count), other(count);
  for (const FilterCode code : {FilterCode::sse2, FilterCode::avx2}) {
    if (!filter_code_available(code)) continue;
    check(smallest_sum_filter_by(code, row, above, count) == plain_choice, "minsum chooses by the vector kind");
    for (std::uint8_t type = 0; type < 5; ++type) {
      filter_row_by(FilterCode::plain, type, row, above, count, plain.data());
      filter_row_by(code, type, row, above, count, other.data());
      check(plain == other, "a row filtered by a vector kind differs");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_walk({data, size});
  check_estimate({data, size});
  check_row_filters({data, size});

  FieldReader fields(data, size);
  const std::uint16_t width = fields.u16();
  const std::uint16_t height = fields.u16();
  const int level = fields.u8() % 14;
  const std::size_t stripe = fields.u16();
  const unsigned threads = 1 + fields.u8() % 4;
  const std::uint8_t options = fields.u8();
  const bool transparent = options % 2 == 1;
  const unsigned filter = (options >> 1) % 8;
  const bool compact = (options & 0x10) != 0;
  const std::uint8_t transparent_index = fields.u8();
  const std::span<const std::uint8_t> given = fields.rest();
  const std::size_t pixels = std::size_t{width} * height;
  if (pixels > kMaxPixels) return -1;

  static const Palette palette = test_palette();
  Rendering rendering;
  rendering.palette = palette;
  if (transparent) rendering.transparent = transparent_index;
  rendering.png_level = level;
  if (filter < 7) rendering.png_filter = static_cast<PngFilter>(filter);
  rendering.png_compact = compact;
  rendering.threads = threads;

  Frame frame;
  frame.width = width;
  frame.height = height;
  const ExactBuffer held(given.first(std::min(given.size(), pixels)));
  // A frame that holds no index has no storage at all, as the read path
  // gives it for a block without a byte.
  if (!held.span().empty()) frame.held = held.span();
  frame.zero_tail = pixels - frame.held.size();

  const std::unique_ptr<FrameWriter> writer = make_png_writer(rendering, pixels, stripe);
  MemorySink sink;
  const Error error = writer->write(frame, sink);
  if (width == 0 || height == 0) {
    check(error.code == ErrorCode::png_zero_side && sink.bytes().empty(), "an empty frame is not refused");
    return 0;
  }
  check(!error, "the writer failed");

  Shape shape;
  if (compact) {
    std::uint8_t highest = 0;
    for (const std::uint8_t index : frame.held) highest = std::max(highest, index);
    shape.entries = std::size_t{highest} + 1;
    shape.depth = highest < 2 ? 1 : highest < 4 ? 2 : highest < 16 ? 4 : 8;
  }
  const std::vector<std::uint8_t> stream = check_chunks(sink.bytes(), frame, rendering, shape);
  const std::size_t row_bytes = (std::size_t{width} * shape.depth + 7) / 8;
  const std::size_t row = row_bytes + 1;
  std::vector<std::uint8_t> rows(row * height);
  std::size_t consumed = 0;
  std::size_t produced = 0;
  check(libdeflate_zlib_decompress_ex(decompressor(), stream.data(), stream.size(), rows.data(), rows.size(), &consumed,
                                      &produced) == LIBDEFLATE_SUCCESS,
        "IDAT is no zlib stream");
  check(consumed == stream.size() && produced == rows.size(), "IDAT is not exactly the rows");
  const std::vector<std::uint8_t> zeros(row_bytes, 0);
  const unsigned per_byte = 8u / shape.depth;
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t type = rows[y * row];
    check(type <= 4, "a row's filter type is none of PNG's");
    if (filter < 5) check(type == filter, "a row has another filter than asked for");
    if (level == 0 && filter == 7) check(type == 0, "a stored row is filtered");
    std::uint8_t* const bytes = rows.data() + y * row + 1;
    unfilter(type, bytes, y == 0 ? zeros.data() : bytes - row, row_bytes);
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t i = y * width + x;
      const unsigned shift = 8u - shape.depth * (static_cast<unsigned>(x % per_byte) + 1);
      const unsigned index = (bytes[x / per_byte] >> shift) & ((1u << shape.depth) - 1);
      check(index == (i < frame.held.size() ? frame.held[i] : 0u), "an index differs");
    }
    if (width % per_byte != 0) {
      const unsigned padding = 8u - shape.depth * static_cast<unsigned>(width % per_byte);
      check((bytes[row_bytes - 1] & ((1u << padding) - 1)) == 0, "a row's padding bits are not zero");
    }
  }

  if (threads > 1) {
    rendering.threads = 1;
    MemorySink alone;
    check(!make_png_writer(rendering, pixels, stripe)->write(frame, alone), "the writer failed on one thread");
    check(alone.bytes() == sink.bytes(), "the file depends on the number of threads");
  }
  return 0;
}
