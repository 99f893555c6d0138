/*
 * Checks the byte run-length decoder on single streams and on blocks with a frame table, then
 * takes pictures through the encoder and back. The decoder cases are tables of hand-made packets
 * with the bytes they should give, fed through small adapters that collect what was written. A
 * control byte with its top bit set repeats the next byte, and one without it copies the bytes
 * that follow; the low seven bits hold the count less one. Encoder and decoder must be given the
 * same width, because it limits how long a literal may be.
 */
#include <gtest/gtest.h>

#include "support/decode_support.hpp"

namespace dorvask {
namespace {

using test::Bytes;
using test::StreamCase;
using test::hex;
using test::join;
using test::repeat;

// The sum is cut to a byte, so values wrap after 255. The 128 bytes used for the longest literal
// run from 1 to 128 without a repeat, so a lost or shifted byte shows in the comparison.
Bytes counting(std::size_t count, std::uint8_t first = 1) {
  Bytes out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

Bytes stream_output(std::uint16_t width, std::int32_t budget, const Bytes& stream) {
  return test::stream_written(unpack_byte_rle, width, budget, stream, 1 << 16);
}

TEST(UnpackByteRle, DecodesPackets) {
  // The budget counts stream bytes, not pixels, and is tested only before a packet. With budget 3,
  // 81 07 uses 2, so 81 08 still starts and is decoded whole; with 4 used, 81 09 is not read. A
  // literal longer than the width ends the stream before any of it is written, while runs have no
  // such limit. A packet that the block's end cuts short writes nothing.
  const StreamCase cases[] = {
      {"run of 2", 8, 2, hex("81 07"), hex("07 07")},
      {"run of 128", 8, 2, hex("ff 07"), repeat(7, 128)},
      {"run of 1", 8, 2, hex("80 07"), hex("07")},
      {"literal of 1", 8, 2, hex("00 05"), hex("05")},
      {"literal of 128 at width 128", 128, 129, join({hex("7f"), counting(128)}), counting(128)},
      {"literal of 128 at width 300", 300, 129, join({hex("7f"), counting(128)}), counting(128)},
      {"literal of 128 stops at width 100", 100, 129, join({hex("7f"), counting(128)}), {}},
      {"literal of 100 at width 100", 100, 101, join({hex("63"), counting(100)}), counting(100)},
      {"guard stop keeps what came before", 100, 200, join({hex("81 07 7f"), counting(128), hex("81 09")}),
       hex("07 07")},
      {"runs ignore the width", 1, 2, hex("ff 07"), repeat(7, 128)},
      {"width 0 allows runs only", 0, 4, hex("81 07 00 05"), hex("07 07")},
      {"mixed packets", 4, 10, hex("82 01 02 0a 0b 0c 80 02"), hex("01 01 01 0a 0b 0c 02")},
      {"budget 1 decodes one whole run", 8, 1, hex("ff 07 81 09"), repeat(7, 128)},
      {"budget 1 decodes one whole literal", 8, 1, hex("03 0a 0b 0c 0d 81 09"), hex("0a 0b 0c 0d")},
      {"budget tested before each packet only", 8, 3, hex("81 07 81 08 81 09"), hex("07 07 08 08")},
      {"budget 0 decodes nothing", 8, 0, hex("81 07"), {}},
      {"negative budget decodes nothing", 8, -5, hex("81 07"), {}},
      {"run cut off by the block's end", 8, 10, hex("81 07 81"), hex("07 07")},
      {"literal cut off by the block's end", 8, 10, hex("81 07 03 0a 0b"), hex("07 07")},
      {"budget beyond the block stops at its end", 8, 1000, hex("81 07 80 08"), hex("07 07 08")},
  };
  for (const StreamCase& c : cases) {
    EXPECT_EQ(stream_output(c.width, c.budget, c.stream), c.expected) << c.what;
  }
}

TEST(UnpackByteRle, StartsAtTheGivenSource) {
  const ImageDesc state = test::image(8, 1);
  const Bytes block = hex("81 07 80 08 80 09");
  // Decoding starts at byte 2, and the budget of 4 covers just the packets 80 08 and 80 09. The
  // run at byte 0 would show as 07 07 if the start were ignored.
  const Bytes out = test::written(block, 16, [&](const BlockReader& b, IndexSink& o) {
    unpack_byte_rle(state.width, b, o, 2, 4);
  });
  EXPECT_EQ(out, hex("08 09"));
}

// Frame-table blocks: 76 bytes of header and table, then from byte 76 on run
// packets of one byte each, "80 p" at every even position p, so the output
// lists the positions of the packets each frame decoded.
Bytes framed_block(const std::vector<std::pair<std::size_t, std::uint16_t>>& fields, std::size_t size) {
  Bytes block(size, 0);
  for (std::size_t p = 76; p + 1 < size; p += 2) {
    block[p] = 0x80;
    block[p + 1] = static_cast<std::uint8_t>(p);
  }
  // Fields are stored low byte first, so 300 becomes 2c 01. Both bytes must lie inside the block,
  // since the position is not checked here.
  for (const auto& [position, value] : fields) {
    block[position] = static_cast<std::uint8_t>(value);
    block[position + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return block;
}

Bytes positions(std::size_t from, std::size_t to) {  // even positions in [from, to)
  Bytes out;
  for (std::size_t p = from; p < to; p += 2) out.push_back(static_cast<std::uint8_t>(p));
  return out;
}

Bytes frames_output(std::uint16_t width, std::int32_t frames, const Bytes& block) {
  const ImageDesc state = test::image(width, 1, frames);
  return test::written(block, 1 << 16, [&](const BlockReader& b, IndexSink& out) {
    unpack_byte_rle_frames(state, b, out);
  });
}

struct FramesCase {
  const char* what;
  std::uint16_t width;
  std::int32_t frames;
  Bytes block;
  Bytes expected;
};

TEST(UnpackByteRleFrames, DecodesEachFrameFromItsTableEntry) {
  // Starts sit at 12 + 2 * i, so the start of frame 31 falls on byte 74, the end field. Frames 0
  // to 29 start and end at 76 and write nothing, frame 30 runs from 76 to 80, and frame 31 starts
  // and ends at 80.
  std::vector<std::pair<std::size_t, std::uint16_t>> thirty_two;
  for (std::size_t i = 0; i < 31; ++i) thirty_two.emplace_back(12 + 2 * i, 76);
  thirty_two.emplace_back(74, 80);

  // A frame ends where the next one starts, and the last one ends at the field at 74. In the first
  // case 90 - 76 = 14 bytes hold seven packets. In the guard case frame 0 stops at control byte
  // 05, a literal of 6 at width 2, yet frame 1 still decodes from byte 82.
  const FramesCase cases[] = {
      {"budgets 14, 30, 30", 8, 3, framed_block({{12, 76}, {14, 90}, {16, 120}, {74, 150}}, 170),
       join({positions(76, 90), positions(90, 120), positions(120, 150)})},
      {"entries past the last frame's are not read", 8, 2,
       framed_block({{12, 76}, {14, 90}, {16, 120}, {74, 100}}, 170), join({positions(76, 90), positions(90, 100)})},
      {"an end before the start writes nothing", 8, 2, framed_block({{12, 80}, {14, 76}, {74, 90}}, 120),
       positions(76, 90)},
      {"an end equal to the start writes nothing", 8, 2, framed_block({{12, 80}, {14, 80}, {74, 84}}, 120),
       positions(80, 84)},
      {"32 frames: the last starts at the end field", 8, 32, framed_block(thirty_two, 120), positions(76, 80)},
      {"a guard stop ends only its own frame", 2, 2,
       join({repeat(0, 12), hex("4c 00 52 00"), repeat(0, 58), hex("54 00"), hex("81 07 05 aa bb cc 81 09")}),
       hex("07 07 09 09")},
      {"a start beyond the block writes nothing", 8, 4,
       framed_block({{12, 300}, {14, 400}, {16, 76}, {18, 80}, {74, 84}}, 90),
       positions(76, 84)},
      {"a stream that passes the block's end stops there", 8, 2, framed_block({{12, 76}, {14, 80}, {74, 500}}, 90),
       positions(76, 90)},
  };
  for (const FramesCase& c : cases) {
    EXPECT_EQ(frames_output(c.width, c.frames, c.block), c.expected) << c.what;
  }
}

TEST(UnpackByteRleFrames, TableCutShortByTheBlock) {
  // A block of 75 bytes: the end field at 74 is not whole, so the last frame
  // has no end and writes nothing; the frames before it still decode.
  Bytes block(75, 0);
  // The packets may lie over the later table entries because three frames need only the starts at
  // 12, 14 and 16.
  for (std::size_t p = 20; p + 1 < 74; p += 2) {
    block[p] = 0x80;
    block[p + 1] = static_cast<std::uint8_t>(p);
  }
  block[12] = 20;
  block[14] = 30;
  block[16] = 40;
  EXPECT_EQ(frames_output(8, 3, block), join({positions(20, 30), positions(30, 40)}));
  // Start fields past the block's end: nothing after them is decoded.
  EXPECT_EQ(frames_output(8, 40, Bytes(13, 0)), Bytes{});
  EXPECT_EQ(frames_output(8, 2, Bytes{}), Bytes{});
}

TEST(ByteRleRoundTrip, SingleStreamDecodesToThePicture) {
  using test::Picture;
  // The widths lie below, at and above 128, the longest literal. At width 1 the encoder may not
  // emit a literal of 2, or the decoder would stop there and lose the rest.
  for (const std::uint16_t width : {1, 2, 7, 100, 128, 129, 300}) {
    for (const Picture kind : {Picture::noise, Picture::stripes, Picture::gradient, Picture::shapes, Picture::flat}) {
      const std::uint16_t height = 9;
      const Bytes pixels = test::picture(kind, width, height, width);
      const Bytes block = encode::byte_rle(pixels, width);
      const ImageDesc state = test::image(width, height, 1, static_cast<std::uint32_t>(block.size()), 2);
      EXPECT_EQ(test::dispatched(state, block), pixels) << "width " << width << " picture " << int(kind);
    }
  }
}

TEST(ByteRleRoundTrip, WidthZeroEncodesRunsOnly) {
  const Bytes pixels = test::picture(test::Picture::noise, 50, 1, 3);
  const Bytes block = encode::byte_rle(pixels, 0);
  // At width 0 even a literal of one byte stops the decoder, so the comparison holds only if the
  // encoder wrote single pixels as runs of 1.
  EXPECT_EQ(stream_output(0, static_cast<std::int32_t>(block.size()), block), pixels);
}

TEST(ByteRleRoundTrip, FramesDecodeToThePictures) {
  using test::Picture;
  // 31 is the most frames for which the last start, at 12 + 2 * 30 = 72, is still apart from the
  // end field at 74.
  for (const std::int32_t frames : {2, 5, 31}) {
    for (const std::uint16_t width : {3, 64, 200}) {
      const std::uint16_t height = 6;
      std::vector<Bytes> pictures;
      for (std::int32_t f = 0; f < frames; ++f) {
        pictures.push_back(test::picture(static_cast<Picture>(f % 5), width, height, static_cast<std::uint32_t>(f)));
      }
      const Bytes block = encode::held(encode::byte_rle_frames(pictures, width));
      const ImageDesc state = test::image(width, height, frames, static_cast<std::uint32_t>(block.size()), 2);
      EXPECT_EQ(test::dispatched(state, block), join(pictures)) << frames << " frames, width " << width;
    }
  }
}

}  // namespace
}  // namespace dorvask
