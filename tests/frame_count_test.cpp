// Frame counts read from the block: per layout a good block, damaged
// structure, an ambiguous one where the layout allows it, and the encoders'
// own blocks for 1 frame up to the layout's most.
#include "decode/frame_count.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/codecs.hpp"
#include "encode/encode.hpp"
#include "support/decode_support.hpp"

namespace dorvask {
namespace {

using test::Bytes;
using test::hex;
using test::image;

FrameCount count(std::uint16_t code, std::uint16_t width, std::uint16_t height, const Bytes& block,
                 std::uint32_t size) {
  const ImageDesc desc = image(width, height, 1, size, code);
  return count_frames(desc, DataBlock(ByteBuffer(block.begin(), block.end()), size));
}

FrameCount count(std::uint16_t code, std::uint16_t width, std::uint16_t height, const Bytes& block) {
  return count(code, width, height, block, static_cast<std::uint32_t>(block.size()));
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes with(Bytes block, std::size_t at, const Bytes& bytes) {
  if (block.size() < at + bytes.size()) block.resize(at + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
  return block;
}

// A framed byte run-length block of 2 x 1 frames: each stream a run of two
// pixels of the value given.
Bytes framed(const std::vector<std::uint8_t>& values) {
  Bytes block(76, 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    block[12 + 2 * i] = static_cast<std::uint8_t>(76 + 2 * i);
    block.push_back(0x81);
    block.push_back(values[i]);
  }
  block[74] = static_cast<std::uint8_t>(block.size());
  return block;
}

struct Case {
  const char* what;
  std::uint16_t code;
  std::uint16_t width;
  std::uint16_t height;
  Bytes block;
  std::int32_t frames;
  FrameCountBasis basis;
};

TEST(FrameCount, ATableOfCasesPerLayout) {
  // A single stream of 256 pixels whose first literal holds a frame table
  // of two streams of 256 pixels: both forms fit.
  Bytes both = hex("7f 00x128 ff 09");
  both = with(both, 12, hex("4c 00 50 00"));
  both = with(both, 74, hex("54 00 ff 01 ff 01 ff 02 ff 02"));
  // Two record offsets to one record of 16 x 1 whose bytes are also a row
  // of 16 fixed-stride pixels.
  const Bytes records_and_stride = hex("08 00 00 00 08 00 00 00 10 00 01 00 0e 02 05 06");
  // Records of 1 x 2 (their block too short for fixed stride): one of two
  // rows of a zero run each, one of two rows of a literal each.
  const Bytes zero_rows = hex("01 00 02 00 01 00 01 00");
  const Bytes literal_rows = hex("01 00 02 00 00 01 05 00 01 06");
  // A row table of three rows of one pixel, and the offset past them.
  const Bytes three_rows = hex("2a 00 00 00 2b 00 00 00 2c 00 00 00 2d 00 01 02 03");
  const Case cases[] = {
      {"stored: three frames", 0x0, 2, 2, Bytes(12, 7), 3, FrameCountBasis::block_size},
      {"stored: not whole frames", 0x0, 2, 2, Bytes(10, 7), 1, FrameCountBasis::damaged},
      {"stored: empty", 0x0, 2, 2, {}, 1, FrameCountBasis::damaged},
      {"stored: frames of no pixels", 0x0, 0, 2, Bytes(4, 7), 1, FrameCountBasis::ambiguous},
      {"code 1 holds one frame", 0x1, 2, 2, Bytes(12, 7), 1, FrameCountBasis::single_layout},
      {"code 0x800 holds one frame", 0x800, 2, 2, Bytes(12, 7), 1, FrameCountBasis::single_layout},
      {"code 0x100 holds one frame", 0x100, 2, 2, Bytes(600), 1, FrameCountBasis::single_layout},
      {"code 0x1108 holds one frame", 0x1108, 1, 1, three_rows, 1, FrameCountBasis::single_layout},
      {"an unsupported code", 0x3, 2, 2, Bytes(4), 1, FrameCountBasis::unsupported},
      {"byte run-length: one stream", 0x2, 2, 1, hex("81 07"), 1, FrameCountBasis::single_stream},
      {"byte run-length: a stream one pixel short", 0x2, 2, 1, hex("80 07"), 1, FrameCountBasis::damaged},
      {"byte run-length: a literal wider than a row", 0x2, 1, 2, hex("01 07 07"), 1, FrameCountBasis::damaged},
      {"byte run-length: a stream past the block", 0x2, 2, 1, hex("01 07"), 1, FrameCountBasis::damaged},
      {"framed: two frames", 0x2, 2, 1, framed({7, 8}), 2, FrameCountBasis::frame_table},
      {"framed: thirty-one frames", 0x2, 2, 1, framed(std::vector<std::uint8_t>(31, 3)), 31,
       FrameCountBasis::frame_table},
      {"framed: zero start after the last frame", 0x2, 2, 1, with(framed({7, 8, 9}), 16, hex("00 00")), 1,
       FrameCountBasis::damaged},
      {"framed: a frame one pixel short", 0x2, 2, 1, with(framed({7, 8}), 78, hex("80")), 1,
       FrameCountBasis::damaged},
      {"framed: end field past the block", 0x2, 2, 1, with(framed({7, 8}), 74, hex("60")), 1,
       FrameCountBasis::damaged},
      {"framed and one stream alike", 0x2, 128, 2, both, 1, FrameCountBasis::ambiguous},
      {"fixed stride: rows to the last row's end", 0x900, 3, 2, Bytes(259, 1), 1, FrameCountBasis::fixed_stride},
      {"fixed stride: the last row padded", 0x900, 3, 2, Bytes(512, 1), 1, FrameCountBasis::fixed_stride},
      {"fixed stride: short of the last row", 0x900, 3, 2, Bytes(258, 1), 1, FrameCountBasis::damaged},
      {"fixed stride: past the last row's stride", 0x900, 3, 2, Bytes(513, 1), 1, FrameCountBasis::damaged},
      {"records outweigh fixed stride", 0x900, 16, 1, records_and_stride, 2, FrameCountBasis::records},
      {"records: two frames", 0x900, 1, 2, hex("08 00 00 00 10 00 00 00") + zero_rows + literal_rows, 2,
       FrameCountBasis::records},
      {"records: two frames share one", 0x900, 1, 2, hex("08 00 00 00 08 00 00 00") + zero_rows, 2,
       FrameCountBasis::records},
      {"records: a record of three pixels", 0x900, 1, 2,
       hex("08 00 00 00 10 00 00 00") + zero_rows + hex("01 00 02 00 02 00 01 00"), 1, FrameCountBasis::damaged},
      {"records: a gap before the next", 0x900, 1, 2,
       hex("08 00 00 00 11 00 00 00") + zero_rows + hex("00") + literal_rows, 1, FrameCountBasis::damaged},
      {"records: the last ends before the block", 0x900, 1, 2,
       hex("08 00 00 00 10 00 00 00") + zero_rows + literal_rows + hex("00"), 1, FrameCountBasis::damaged},
      {"records: one inside the table", 0x900, 1, 2, hex("08 00 00 00 04 00 00 00") + zero_rows, 1,
       FrameCountBasis::damaged},
      {"records: cut off", 0x900, 1, 2, hex("08 00 00 00 10 00 00 00") + zero_rows + hex("01 00 02 00 00 01"), 1,
       FrameCountBasis::damaged},
      {"row table: two frames of two rows", 0x108, 1, 2,
       hex("2e 00 00 00 2f 00 00 00 30 00 00 00 31 00 00 00 32 00 01 02 03 04"), 2, FrameCountBasis::row_table},
      {"row table: three rows of one", 0x108, 1, 1, three_rows, 3, FrameCountBasis::row_table},
      {"row table: rows right after the table", 0x108, 1, 1, hex("24 00 00 00 25 00 00 00 01 02"), 2,
       FrameCountBasis::row_table},
      {"row table: entries not a multiple of the height", 0x108, 1, 2, three_rows, 1, FrameCountBasis::damaged},
      {"row table: a row inside the table", 0x108, 1, 1, hex("26 00 00 00 1d 00 00 00 28 00 01 02"), 1,
       FrameCountBasis::damaged},
      {"row table: a raw row past the block", 0x108, 4, 1, hex("22 00 00 00 24 00 01 02"), 1,
       FrameCountBasis::damaged},
      {"row table: an offset that wraps", 0x108, 1, 1, hex("fe ff 00 00"), 1, FrameCountBasis::damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FrameCount found = count(c.code, c.width, c.height, c.block);
    EXPECT_EQ(found.frames, c.frames);
    EXPECT_EQ(found.basis, c.basis) << frame_count_basis_name(found.basis);
  }
}

// A block of which the input delivered less than its size is damaged: its
// size is the header's word, and zeros standing for the missing bytes are
// no structure of the block's.
TEST(FrameCount, ABlockShorterThanItsSizeIsDamaged) {
  struct Case {
    const char* name;
    std::uint16_t code;
    std::uint16_t width;
    std::uint16_t height;
    Bytes held;
    std::uint32_t size;
  };
  const Case cases[] = {
      {"stored, two frames' size, one frame held", 0x0, 2, 2, Bytes(4, 7), 8},
      {"stored, 15 bytes of 60928 for frames of 2 pixels", 0x0, 1, 2, Bytes(15, 7), 60928},
      {"stored, nothing held", 0x0, 2, 2, {}, 8},
      {"a stream whose last packet lies past what is held", 0x2, 2, 1, hex("80 07"), 4},
      {"records of a block far larger than held", 0x900, 2, 1, hex("08 00 00 00"), 1u << 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameCount found = count(c.code, c.width, c.height, c.held, c.size);
    EXPECT_EQ(found.frames, 1);
    EXPECT_EQ(found.basis, FrameCountBasis::damaged) << frame_count_basis_name(found.basis);
  }
  // One byte short of two frames' worth, and then whole.
  EXPECT_EQ(count(0x0, 2, 2, Bytes(7, 7), 8).basis, FrameCountBasis::damaged);
  EXPECT_EQ(count(0x0, 2, 2, Bytes(8, 7), 8).frames, 2);
}

// Pictures of each kind, frame after frame: noise that differs per frame,
// a flat picture, frames that repeat the first.
Bytes pixels(int kind, const ImageDesc& desc) {
  Bytes out(static_cast<std::size_t>(desc.total_pixels()));
  const auto frame = static_cast<std::size_t>(desc.frame_pixels());
  for (std::size_t i = 0; i < out.size(); ++i) {
    switch (kind) {
      case 0:
        out[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
        break;
      case 1:
        out[i] = 0;
        break;
      default:
        out[i] = static_cast<std::uint8_t>(i % frame % 3 == 0 ? 0 : i % frame + 1);
        break;
    }
  }
  return out;
}

TEST(FrameCount, TheEncodersBlocksHoldTheirFrames) {
  for (const Codec& codec : kCodecs) {
    const std::int32_t most = std::min(codec.max_frames, 40);
    const std::int32_t least = codec.form == FrameForm::several_frames ? 2 : 1;
    for (std::int32_t frames = least; frames <= most; ++frames) {
      for (const auto& [width, height] : {std::pair{5, 3}, std::pair{300, 2}, std::pair{1, 1}}) {
        for (int kind = 0; kind < 3; ++kind) {
          ImageDesc desc = image(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), frames);
          const Bytes picture = pixels(kind, desc);
          const Result<Bytes> block = encode_block(codec.code, desc, picture, Container::img_file);
          if (!block.ok()) continue;  // a stride overlap, an offset limit
          SCOPED_TRACE(::testing::Message() << std::hex << "code 0x" << codec.code << std::dec << ", " << frames
                                            << " frames of " << width << " x " << height << ", kind " << kind);
          const FrameCount found = count(codec.code, desc.width, desc.height, block.value());
          EXPECT_EQ(found.frames, frames) << frame_count_basis_name(found.basis);
        }
      }
    }
  }
}

}  // namespace
}  // namespace dorvask
