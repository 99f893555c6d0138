#include <gtest/gtest.h>

#include <array>

#include "support/decode_support.hpp"

namespace dorvask {
namespace {

using test::Bytes;
using test::hex;
using test::join;
using test::repeat;

// Block byte p holds a value that differs from p's neighbours and from p +/- 256.
std::uint8_t block_byte(std::size_t p) { return static_cast<std::uint8_t>(p * 7 + p / 256 * 13 + 1); }

Bytes numbered_block(std::size_t size) {
  Bytes block(size);
  for (std::size_t p = 0; p < size; ++p) block[p] = block_byte(p);
  return block;
}

// The block bytes at [from, to), or zeros where they lie past `size`.
Bytes span_of(std::size_t from, std::size_t to, std::size_t size) {
  Bytes out;
  for (std::size_t p = from; p < to; ++p) out.push_back(p < size ? block_byte(p) : 0);
  return out;
}

struct StrideCase {
  const char* what;
  std::uint16_t width;
  std::uint16_t height;
  std::size_t block_size;
  Bytes expected;
};

TEST(UnpackStride256, CopiesRowsFrom256ByteBoundaries) {
  const StrideCase cases[] = {
      {"width 3", 3, 2, 600, join({span_of(0, 3, 600), span_of(256, 259, 600)})},
      {"width 256 is contiguous", 256, 3, 768, span_of(0, 768, 768)},
      {"width 300 overlaps the next row", 300, 2, 600, join({span_of(0, 300, 600), span_of(256, 556, 600)})},
      {"row cut by the block's end", 3, 2, 257, join({span_of(0, 3, 257), span_of(256, 259, 257)})},
      {"row past the block's end", 3, 3, 300, join({span_of(0, 3, 300), span_of(256, 259, 300), repeat(0, 3)})},
      {"empty block", 2, 2, 0, repeat(0, 4)},
      {"width 0", 0, 5, 600, {}},
      {"height 0", 5, 0, 600, {}},
  };
  for (const StrideCase& c : cases) {
    const ImageDesc state = test::image(c.width, c.height);
    const Bytes out = test::written(numbered_block(c.block_size), 1 << 12, [&](const BlockReader& b, IndexSink& o) {
      unpack_stride256(state, b, o);
    });
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

Bytes record(std::int16_t width, std::int16_t height, const Bytes& rows) {
  const auto w = static_cast<std::uint16_t>(width);
  const auto h = static_cast<std::uint16_t>(height);
  return join({Bytes{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(h),
                     static_cast<std::uint8_t>(h >> 8)},
               rows});
}

// A block with a table of `offsets` (one per frame) followed by `body`;
// offsets count from the block's first byte, so the body starts at 4 * frames.
Bytes sparse_block(const std::vector<std::uint32_t>& offsets, const Bytes& body) {
  Bytes block;
  for (const std::uint32_t offset : offsets) {
    for (int i = 0; i < 4; ++i) block.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
  }
  return join({block, body});
}

Bytes sparse_output(std::int32_t frames, const Bytes& block) {
  // The image's own size plays no part in decoding the records.
  const ImageDesc state = test::image(1, 1, frames);
  return test::written(block, 1 << 16, [&](const BlockReader& b, IndexSink& o) {
    unpack_sparse_frames(state, b, o);
  });
}

struct RowCase {
  const char* what;
  std::int16_t width;
  Bytes row;  // exactly the bytes the row consumes
  Bytes expected;
};

// Each row is followed by a second row of the same record that copies
// `width` bytes 0x5a (or, for a width of 0 or less, writes three zeros), so
// the output shows where the first row ended.
TEST(UnpackSparseFrames, DecodesRowsOfZeroRunsAndLiterals) {
  const RowCase cases[] = {
      {"zeros then a literal that completes the row", 5, hex("02 03 0a 0b 0c"), hex("00 00 0a 0b 0c")},
      {"a zero run that completes the row skips the count", 5, hex("05 00"), repeat(0, 5)},
      {"a literal past the width is written whole", 4, hex("03 02 0a 0b"), hex("00 00 00 0a 0b")},
      {"a zero run past the width", 4, hex("06 00"), repeat(0, 6)},
      {"an empty pair lets the row go on", 3, hex("00 00 01 01 09 01 00"), hex("00 09 00")},
      {"a stretch of empty pairs", 3, join({repeat(0, 200), hex("03 00")}), repeat(0, 3)},
      {"an odd stretch of zeros keeps pairs aligned", 3, hex("00 00 00 03 aa bb cc"), hex("aa bb cc")},
      {"a long odd stretch of zeros", 3, join({repeat(0, 201), hex("03 aa bb cc")}), hex("aa bb cc")},
      {"width 0 reads one pair", 0, hex("02 09"), repeat(0, 2)},
      {"a negative width reads one pair", -3, hex("02 09"), repeat(0, 2)},
      {"several pairs", 9, hex("01 02 0a 0b 02 01 0c 01 02 0d 0e"), hex("00 0a 0b 00 00 0c 00 0d 0e")},
  };
  for (const RowCase& c : cases) {
    const Bytes second = c.width > 0 ? join({Bytes{0, static_cast<std::uint8_t>(c.width)}, repeat(0x5a, c.width)})
                                     : hex("03 07");
    const Bytes second_output = c.width > 0 ? repeat(0x5a, c.width) : repeat(0, 3);
    const Bytes block = sparse_block({4}, record(c.width, 2, join({c.row, second})));
    EXPECT_EQ(sparse_output(1, block), join({c.expected, second_output})) << c.what;
  }
}

TEST(UnpackSparseFrames, FindsEachFrameThroughItsOwnEntry) {
  // Records after a table of three entries (12 bytes): A at 12, B at 20.
  const Bytes a = record(2, 1, hex("00 02 11 12"));
  const Bytes b = record(3, 1, hex("00 03 21 22 23"));
  const Bytes body = join({a, b});
  EXPECT_EQ(sparse_output(3, sparse_block({20, 12, 20}, body)), hex("21 22 23 11 12 21 22 23"));

  // Records that differ from each other in size are decoded back to back.
  const Bytes tall = record(1, 3, hex("00 01 31 00 01 32 01 00"));
  EXPECT_EQ(sparse_output(2, sparse_block({8, 20}, join({tall, record(2, 1, hex("00 02 41 42"))}))),
            hex("31 32 00 41 42"));
}

TEST(UnpackSparseFrames, RecordsWithoutRows) {
  const Bytes normal = record(2, 1, hex("00 02 11 12"));
  // Height 0 and -1: the rows after the header are never read.
  for (const std::int16_t height : {0, -1, -32768}) {
    const Bytes empty = record(5, height, hex("05 00 05 00"));
    EXPECT_EQ(sparse_output(2, sparse_block({8, 16}, join({empty, normal}))), hex("11 12")) << height;
  }
}

TEST(UnpackSparseFrames, BlockCutShort) {
  const Bytes normal = record(2, 1, hex("00 02 11 12"));  // at 8, 8 bytes
  // Row 1's literal is cut off by the block's end: its zero run is written,
  // the frame ends, and the next frame still decodes from its entry.
  const Bytes cut = record(4, 2, hex("00 04 a1 a2 a3 a4  01 05 aa"));
  EXPECT_EQ(sparse_output(2, sparse_block({16, 8}, join({normal, cut}))), hex("a1 a2 a3 a4 00 11 12"));
  // A record header cut off, an offset beyond the block.
  EXPECT_EQ(sparse_output(3, sparse_block({20, 1000000, 12}, join({normal, hex("03 00")}))), hex("11 12"));
  // A row of empty pairs that never completes ends at the block's end.
  const Bytes endless = record(3, 2, repeat(0, 301));
  EXPECT_EQ(sparse_output(2, sparse_block({16, 8}, join({normal, endless}))), hex("11 12"));
  // Table entries past the block's end: the frames listed there are not decoded.
  EXPECT_EQ(sparse_output(100, sparse_block({4}, hex("02 00 01 00 00 02 11 12"))), hex("11 12"));
  EXPECT_EQ(sparse_output(3, Bytes{}), Bytes{});
}

// A width of 0 or less ends every row at its zero run: each row is one
// pair, the zero count and a count byte that is skipped. Records start among
// the same long stretch of rows at either parity; some are cut off by their
// height, some by the block's end, one starts where the block ends.
TEST(UnpackSparseFrames, RecordsOfWidthZeroOrLessAreOnePairPerRow) {
  struct Record {
    std::uint32_t offset;
    std::int16_t width;
    std::int16_t height;
  };
  const Record records[] = {{28, 0, 3},      {41, -1, 300},  {106, -32768, 5000}, {207, 0, 257},
                            {1001, -5, 256}, {1500, 0, 249}, {1996, 0, 7}};
  const std::size_t size = 2000;
  Bytes block(size);
  for (std::size_t p = 0; p < size; ++p) block[p] = static_cast<std::uint8_t>(p * 5 % 7 + (p % 11 == 0 ? 40 : 0));
  std::vector<std::uint32_t> offsets;
  for (const Record& r : records) offsets.push_back(r.offset);
  const Bytes table = sparse_block(offsets, {});
  std::copy(table.begin(), table.end(), block.begin());

  std::size_t zeros = 0;
  for (const Record& r : records) {
    const Bytes header = record(r.width, r.height, {});
    std::copy(header.begin(), header.end(), block.begin() + r.offset);
  }
  for (const Record& r : records) {
    for (std::size_t at = r.offset + 4, row = 0; at < size && row < static_cast<std::size_t>(r.height); at += 2, ++row) {
      zeros += block[at];
    }
  }
  EXPECT_EQ(sparse_output(static_cast<std::int32_t>(offsets.size()), block), repeat(0, zeros));
}

TEST(StrideRoundTrip, DecodesToThePicture) {
  using test::Picture;
  for (const std::uint16_t code : {0x100, 0x101, 0x900}) {
    for (const std::uint16_t width : {1, 3, 255, 256}) {
      const std::uint16_t height = 7;
      const Bytes pixels = test::picture(Picture::gradient, width, height, code);
      const Bytes block = encode::held(encode::stride256(pixels, width, height));
      const ImageDesc state = test::image(width, height, 1, static_cast<std::uint32_t>(block.size()), code);
      EXPECT_EQ(test::dispatched(state, block), pixels) << std::hex << code << std::dec << " width " << width;
    }
  }
}

TEST(SparseRoundTrip, DecodesToThePictures) {
  using test::Picture;
  for (const std::uint16_t width : {1, 2, 7, 255, 256, 600}) {
    for (const std::int32_t frames : {2, 3, 6}) {
      const std::uint16_t height = 5;
      std::vector<encode::Rows> records;
      Bytes expected;
      for (std::int32_t f = 0; f < frames; ++f) {
        const Picture kind = std::array{Picture::sparse, Picture::noise, Picture::shapes, Picture::flat}[f % 4];
        const Bytes pixels = test::picture(kind, width, height, static_cast<std::uint32_t>(f * 100));
        records.push_back(test::rows_of(pixels, width));
        expected = join({expected, pixels});
      }
      const Bytes block = encode::held(encode::sparse_frames(records));
      const ImageDesc state = test::image(width, height, frames, static_cast<std::uint32_t>(block.size()), 0x900);
      EXPECT_EQ(test::dispatched(state, block), expected) << "width " << width << ", " << frames << " frames";
    }
  }
}

}  // namespace
}  // namespace dorvask
