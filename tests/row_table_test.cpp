#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "support/decode_support.hpp"

namespace dorvask {
namespace {

using test::Bytes;
using test::StreamCase;
using test::hex;
using test::join;
using test::repeat;

TEST(UnpackWordRle, DecodesPackets) {
  const StreamCase cases[] = {
      {"run of 1", 4, 3, hex("ff ff 07"), hex("07")},
      {"run word 0x8000 writes 32768 bytes", 4, 3, hex("00 80 07"), repeat(7, 32768)},
      {"runs ignore the width", 1, 3, hex("f0 ff 07"), repeat(7, 16)},
      {"literal as wide as a row", 4, 6, hex("04 00 01 02 03 04"), hex("01 02 03 04")},
      {"literal wider than a row ends the stream", 1, 4, hex("02 00 0a 0b"), {}},
      {"guard stop keeps what came before", 4, 20, hex("ff ff 07 05 00 01 02 03 04 05 ff ff 08"), hex("07")},
      {"literal of 0 takes two bytes of budget", 4, 5, hex("00 00 fe ff 09"), hex("09 09")},
      {"literal of 0 writes nothing", 4, 2, hex("00 00 fe ff 09"), {}},
      {"budget tested before each packet only", 4, 1, hex("fe ff 07 fe ff 08"), hex("07 07")},
      {"budget 0", 4, 0, hex("fe ff 07"), {}},
      {"negative budget", 4, -3, hex("fe ff 07"), {}},
      {"100 empty literals use up a budget of 200", 4, 200, join({repeat(0, 200), hex("fe ff 09")}), {}},
      {"100 empty literals leave 1 of 201", 4, 201, join({repeat(0, 200), hex("fe ff 09")}), hex("09 09")},
      {"300 empty literals use up a budget of 600", 4, 600, join({repeat(0, 600), hex("fe ff 09")}), {}},
      {"300 empty literals leave 1 of 601", 4, 601, join({repeat(0, 600), hex("fe ff 09")}), hex("09 09")},
      {"an odd zero stretch keeps word alignment", 4, 10, hex("00 00 00 fe 07"), repeat(7, 512)},
      {"a long odd zero stretch keeps word alignment", 4, 1000, join({repeat(0, 301), hex("ff 07")}),
       repeat(7, 256)},
      {"zeros up to the block's end", 4, 1000, repeat(0, 301), {}},
      {"run cut off by the block's end", 4, 10, hex("fe ff 07 ff ff"), hex("07 07")},
      {"literal cut off by the block's end", 4, 10, hex("03 00 0a 0b"), {}},
      {"lone byte at the block's end", 4, 10, hex("01"), {}},
  };
  for (const StreamCase& c : cases) {
    EXPECT_EQ(test::stream_written(unpack_word_rle, c.width, c.budget, c.stream, 1 << 17), c.expected) << c.what;
  }
}

Bytes table_output(std::uint16_t width, std::uint16_t height, std::int32_t frames, const Bytes& block) {
  const ImageDesc state = test::image(width, height, frames, static_cast<std::uint32_t>(block.size()), 0x108);
  return test::written(block, 1 << 17, [&](const BlockReader& b, IndexSink& out) {
    unpack_row_table(state, b, out);
  });
}

Bytes padded(Bytes block, std::size_t size, std::uint8_t fill = 0) {
  block.resize(size, fill);
  return block;
}

struct TableCase {
  const char* what;
  std::uint16_t width;
  std::uint16_t height;
  std::int32_t frames;
  Bytes block;  // its size is data_size
  Bytes expected;
};

TEST(UnpackRowTable, DecodesHandBuiltTables) {
  const TableCase cases[] = {
      // Row 0 measures 41 - 38 = 3; the raw last row ignores its S - 34.
      {"raw last row after a run-length row", 4, 2, 1,
       padded(hex("24 00 00 80 29 00 00 00  04 00 fc ff 11  21 22 23 24"), 45),
       hex("11 11 11 11 21 22 23 24")},
      // Entry 0 searches and finds 48 at entry 2; entry 1 takes 6 from the
      // cache; the last row gets 60 - 34 and ends at the word 0x7070.
      {"shared first rows and a last row cut by the guard", 2, 3, 1,
       padded(hex("28 00 00 80 28 00 00 80 30 00 00 80  00 00 ff ff 11 01 00 22  00 00 02 00 33 44"), 60, 0x70),
       hex("11 22 11 22 33 44")},
      // Entry 2 repeats entry 0's offset: the cached length 3, not new, so S
      // keeps 49 - 9 and the last row's budget is 49 - 9 - 34 = 6.
      {"a shared entry from the cache leaves S alone", 4, 4, 1,
       padded(hex("2c 00 00 80 31 00 00 80 2c 00 00 80 36 00 00 80  00 00 fc ff 11  00 00 fc ff 22"
                  "  00 00 ff ff 33 ff ff 34 ff ff 35 ff ff 36"),
              49),
       hex("11 11 11 11 22 22 22 22 11 11 11 11 33 34")},
      // Entry 0 measures 46 - 46 = 0, which the cache does not keep, so
      // entry 2 (same offset) measures again: 60 - 46 = 14.
      {"a length of 0 leaves its cache slot empty", 4, 4, 1,
       padded(hex("2c 00 00 80 2e 00 00 00 2c 00 00 80 3c 00 00 00  00 00 fc ff 11 fe ff 22 00x8 41 42 43 44"), 36),
       hex("fc ff 11 fe  11 11 11 11 22 22  41 42 43 44")},
      // Entry 0 measures 40000, cached as its low 16 bits; entry 2 reads it
      // back negative and searches (53 at entry 4: length 3), storing 3,
      // which entry 3 then takes from the cache.
      {"a cached length from 32768 up reads back negative", 4, 5, 1,
       padded(hex("30 00 00 80 72 9c 00 00 30 00 00 80 30 00 00 80 35 00 00 00"
                  "  00 00 fc ff 11 fe ff 22 77 77"),
              56),
       hex("11 11 11 11 22 22  00 00 00 00  11 11 11 11  11 11 11 11  fe ff 22 77")},
      // Entry 2 reads entry 0's 40000 back negative and searches from entry 4
      // on (56: length 6); entry 3's 53 is not examined.
      {"a search starts two entries on", 4, 5, 1,
       padded(hex("30 00 00 80 72 9c 00 00 30 00 00 80 35 00 00 00 38 00 00 00"
                  "  00 00 fc ff 11 fe ff 22 77 77"),
              40),
       hex("11 11 11 11 22 22  00 00 00 00  11 11 11 11 22 22  fe ff 22 77  77 77 00 00")},
      {"a literal wider than the row ends only that row", 2, 3, 1,
       hex("28 00 00 80 2f 00 00 00 31 00 00 00  00 00 01 00 0a 05 00  0b 0c 0d 0e"),
       hex("0a 0b 0c 0d 0e")},
      // Two frames of one row: the last entry measures against the first two
      // bytes after the table (46 - 43 = 3) and gets no S - 34.
      {"multi-frame last row measures against the bytes after the table", 2, 1, 2,
       padded(hex("24 00 00 80 29 00 00 80  2e 00 fe ff 11  00 00 fe ff 22 fe ff 33"), 60),
       hex("11 11 22 22")},
      {"multi-frame last row with a negative length writes nothing", 2, 1, 2,
       padded(hex("24 00 00 80 29 00 00 80  00 00 fe ff 11  00 00 fe ff 22 fe ff 33"), 60), hex("11 11")},
      // Entry 0 measures 36 - 38, searches and finds 41 right after the table.
      {"multi-frame last row from the cache", 2, 1, 2,
       padded(hex("24 00 00 80 24 00 00 80  29 00 fe ff 11  00 00 fe ff 22 fe ff 33"), 60),
       hex("11 11 11 11")},
      // The same block as one frame of two rows: S - 34 = 60 - 9 - 34 = 17.
      {"single-frame last row takes S - 34", 2, 2, 1,
       padded(hex("24 00 00 80 29 00 00 80  2e 00 fe ff 11  00 00 fe ff 22 fe ff 33"), 60),
       hex("11 11 22 22 33 33")},
      {"frame count 0 writes nothing", 4, 2, 0, padded(hex("24 00 00 80 29 00 00 00  04 00 fc ff 11"), 45), {}},
      {"height 0 writes nothing", 4, 0, 1, padded(hex("24 00 00 80 29 00 00 00  04 00 fc ff 11"), 45), {}},
  };
  for (const TableCase& c : cases) {
    EXPECT_EQ(table_output(c.width, c.height, c.frames, c.block), c.expected) << c.what;
  }
}

TEST(UnpackRowTable, RowsOutsideTheBlock) {
  const TableCase cases[] = {
      {"raw row starting before the block", 4, 1, 1, hex("1a 00 00 00 aa bb"), hex("00 00 1a 00")},
      {"offsets 0xfffe and 0xffff wrap to keys 0 and 1", 4, 1, 2, padded(hex("fe ff 00 00 ff ff 00 80"), 40, 0x81),
       hex("00 00 00 00")},
      {"run-length row starting before the block", 2, 1, 2,
       hex("14 00 00 80 26 00 00 80  2b 00 00 00 fe ff 55"), hex("55 55")},
      {"raw row running past the block's end", 4, 1, 1, hex("1e 00 00 00 aa"), hex("00 00 aa 00")},
      {"word stream running past the block's end", 4, 1, 2, hex("24 00 00 80 c8 00 00 80  00 00 fe ff 11 fe ff"),
       hex("11 11")},
      // Entries past the block read as offset 0 and flags 0: raw rows at
      // block - 28, all zeros.
      {"table longer than the block", 2, 3, 1, hex("1e 00 34 12"), hex("34 12 00 00 00 00")},
      {"empty block", 2, 2, 1, {}, hex("00 00 00 00")},
  };
  for (const TableCase& c : cases) {
    EXPECT_EQ(table_output(c.width, c.height, c.frames, c.block), c.expected) << c.what;
  }
}

// Entry 0 (offset 100, key 102, a run-length row) measures 50 - 102 and
// searches. Its stream at block byte 74 is 15 one-byte run packets a0, a1,
// ..., so the output shows its length: ceil(length / 3) packets. Entries 1 to
// 3 are raw rows of two bytes at block bytes 22, 32 and 42.
Bytes search_block(std::uint16_t value_at_16, std::uint16_t value_at_20, std::uint16_t value_at_24) {
  Bytes block = hex("64 00 00 80 32 00 00 00 3c 00 00 00 46 00 00 00");
  block.resize(120, 0);
  auto put = [&](std::size_t at, std::uint16_t v) {
    block[at] = static_cast<std::uint8_t>(v);
    block[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  put(16, value_at_16);
  put(20, value_at_20);
  put(24, value_at_24);
  put(22, 0xb2b1);
  put(32, 0xc2c1);
  put(42, 0xd2d1);
  for (std::size_t i = 0; i < 15; ++i) {
    block[74 + 3 * i] = 0xff;
    block[75 + 3 * i] = 0xff;
    block[76 + 3 * i] = static_cast<std::uint8_t>(0xa0 + i);
  }
  return block;
}

Bytes packets(std::size_t count) {
  Bytes out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(0xa0 + i));
  return out;
}

TEST(UnpackRowTable, SearchBounds) {
  const Bytes tail = hex("b1 b2 c1 c2 d1 d2");
  const TableCase cases[] = {
      // Two frames of two rows: positions 2 to 5 (block + 8 to 20) are examined.
      {"nothing found: data_size - 102 = 18", 2, 2, 2, search_block(16, 16, 105), join({packets(6), tail})},
      {"130 at block + 20: length 28", 2, 2, 2, search_block(16, 130, 105), join({packets(10), tail})},
      {"the first value of the key or more wins", 2, 2, 2, search_block(105, 130, 105), join({packets(1), tail})},
      {"a found length of 0 decodes nothing", 2, 2, 2, search_block(102, 130, 105), tail},
      // One frame of two rows: only position 2 (block + 8, the first bytes
      // after the table) is examined; entry 1 reads block + 22 as before.
      {"single frame: nothing found", 2, 2, 1, search_block(130, 130, 130), join({packets(6), hex("b1 b2")})},
  };
  for (const TableCase& c : cases) {
    EXPECT_EQ(table_output(c.width, c.height, c.frames, c.block), c.expected) << c.what;
  }
  // One frame, with the first bytes after the table (block + 8) at 130.
  Bytes single = search_block(130, 130, 130);
  single[8] = 130;
  single[9] = 0;
  EXPECT_EQ(table_output(2, 2, 1, single), join({packets(10), hex("b1 b2")}));
}

// A long table: entry 0 is a run-length row right after the table, every
// other entry a raw row of one byte at block + 0, except entry m, whose offset
// is entry 0's key + 12, so that the search finds it and gives the length 12.
// Entry m's own byte is the first byte (0xff) of entry 0's fifth packet.
TEST(UnpackRowTable, SearchFindsDistantEntries) {
  constexpr std::size_t entries = 5000;
  const std::size_t stream = 4 * entries + 2;
  const auto key0 = static_cast<std::uint16_t>(4 * entries + 30);
  for (const std::size_t m : {std::size_t{2}, std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{4095},
                              std::size_t{4096}, std::size_t{4097}, entries - 1, entries}) {
    Bytes block(stream + 3 * 10 + 40, 0);
    auto put = [&](std::size_t at, std::uint16_t v) {
      block[at] = static_cast<std::uint8_t>(v);
      block[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put(0, static_cast<std::uint16_t>(key0 - 2));
    put(2, 0x8000);
    for (std::size_t e = 1; e < entries; ++e) put(4 * e, 28);
    put(4 * m, static_cast<std::uint16_t>(key0 + 12));  // m == entries: the bytes after the table
    for (std::size_t i = 0; i < 10; ++i) {
      put(stream + 3 * i, 0xffff);
      block[stream + 3 * i + 2] = static_cast<std::uint8_t>(0xa0 + i);
    }
    Bytes expected = packets(4);
    for (std::size_t e = 1; e < entries; ++e) expected.push_back(e == m ? 0xff : block[0]);
    EXPECT_EQ(table_output(1, entries, 1, block), expected) << "found at " << m;
  }
}

struct TripCase {
  std::uint16_t width;
  std::uint16_t height;
  std::int32_t frames;
  test::Picture picture;
};

TEST(RowTableRoundTrip, DecodesToThePictures) {
  using test::Picture;
  const TripCase cases[] = {
      {1, 7, 1, Picture::noise},    {2, 7, 1, Picture::stripes}, {3, 9, 1, Picture::stripes},
      {5, 6, 3, Picture::shapes},   {64, 20, 1, Picture::shapes}, {64, 12, 4, Picture::stripes},
      {300, 5, 2, Picture::noise},  {33, 40, 2, Picture::flat},   {17, 30, 1, Picture::gradient},
      {2, 8, 5, Picture::flat},     {1, 12, 3, Picture::flat},    {200, 3, 1, Picture::sparse},
  };
  for (const TripCase& c : cases) {
    std::vector<encode::Rows> frames;
    for (std::int32_t f = 0; f < c.frames; ++f) {
      frames.push_back(test::rows_of(test::picture(c.picture, c.width, c.height, static_cast<std::uint32_t>(f % 2)),
                                        c.width));
    }
    Bytes expected;
    for (const encode::Rows& rows : frames) expected = join({expected, encode::flatten(rows)});

    for (int mix = 0; mix < 3; ++mix) {
      std::vector<encode::TableFrame> table = encode::table_frames(frames, encode::RowKind::word_rle);
      std::size_t n = 0;
      for (encode::TableFrame& frame : table) {
        for (encode::TableRow& row : frame) {
          if (mix == 1 || (mix == 2 && n % 3 == 1)) row.kind = encode::RowKind::raw;
          ++n;
        }
      }
      for (const bool share : {false, true}) {
        const Bytes block = encode::held(encode::row_table(table, c.width, share));
        const ImageDesc state =
            test::image(c.width, c.height, c.frames, static_cast<std::uint32_t>(block.size()), 0x108);
        EXPECT_EQ(test::dispatched(state, block), expected)
            << c.width << "x" << c.height << "x" << c.frames << " mix " << mix << " share " << share;
      }
    }
  }
}

TEST(RowTableRoundTrip, ThousandsOfEntriesShareOneRow) {
  const std::uint16_t width = 300;
  const std::uint16_t height = 4000;
  Bytes row = test::picture(test::Picture::noise, width, 1, 9);
  encode::TableFrame frame(height, encode::TableRow{row, encode::RowKind::word_rle});
  const Bytes block = encode::held(encode::row_table({frame}, width, true));
  ASSERT_LT(block.size(), 4u * height + 3u * width);
  const ImageDesc state = test::image(width, height, 1, static_cast<std::uint32_t>(block.size()), 0x108);
  Bytes expected;
  for (std::uint16_t r = 0; r < height; ++r) expected.insert(expected.end(), row.begin(), row.end());
  EXPECT_EQ(test::dispatched(state, block), expected);
}

}  // namespace
}  // namespace dorvask
