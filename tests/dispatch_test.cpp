/*
 * Checks how an image's compression code and frame count together select a decoder, and what comes
 * out when the block is stored, short, oversized, unsupported or random. Most cases build an image
 * description and a block, pass them through decode_image and compare the indices after padding
 * them with zeros to their full count. The later cases call run_decoder directly with a caller's
 * buffer, to see its return value and exactly which bytes it writes. Random blocks come from fixed
 * seeds, so a failing seed can be run again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/messages.hpp"
#include "fixtures.hpp"
#include "support/decode_support.hpp"

namespace dorvask {
namespace {

using test::Bytes;
using test::hex;
using test::join;

enum class Expect { byte_rle, byte_rle_frames, stride, sparse, row_table };

// The standard fixes the output sequence of mt19937, so a seed gives the same block on every
// platform. Only the low byte of each number is kept.
Bytes noise_block(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes block(size);
  for (std::uint8_t& b : block) b = static_cast<std::uint8_t>(random());
  return block;
}

// An image's description with its block as read, `block` whole.
struct Loaded {
  ImageDesc image;
  DataBlock block;
};

// The declared size in the description and in the DataBlock both equal the bytes held, so nothing
// reads as missing here; UnheldBytesReadAsZero builds its blocks by hand to get a difference.
Loaded loaded(std::uint16_t compression, std::int32_t frames, const Bytes& block, std::uint16_t width = 6,
              std::uint16_t height = 5) {
  return {test::image(width, height, frames, static_cast<std::uint32_t>(block.size()), compression),
          DataBlock(ByteBuffer(block.begin(), block.end()), static_cast<std::uint32_t>(block.size()))};
}

// Every index, the ones the value holds and the zeros after them.
Bytes all_of(const Indices& indices) {
  // `held` can be shorter than `count`: a 4 x 3 image over a 7-byte block has 12 indices, and the
  // last 5 are added here as zeros.
  Bytes out(indices.held.begin(), indices.held.end());
  out.resize(static_cast<std::size_t>(indices.count), 0);
  return out;
}

// decode_image's indices, which may point into `l`'s block.
Result<Indices> decoded(const Loaded& l) { return decode_image(l.image, l.block); }

struct DecodeKey {
  std::uint16_t compression;
  std::int32_t frames;
  Expect decoder;
};

// The block of each key is encoded for the decoder the key should reach, so
// only that decoder gives back the pictures.
Bytes encoded(Expect decoder, const std::vector<Bytes>& pictures, std::uint16_t width) {
  std::vector<encode::Rows> frames;
  // The encoders take either flat pictures or rows, so both forms are kept; the stride case also
  // gets its height from the number of rows.
  for (const Bytes& picture : pictures) frames.push_back(test::rows_of(picture, width));
  switch (decoder) {
    // The two single-picture encoders, this one and stride, use the first picture only, so
    // `pictures` must not be empty.
    case Expect::byte_rle: return encode::byte_rle(pictures.front(), width);
    case Expect::byte_rle_frames: return encode::held(encode::byte_rle_frames(pictures, width));
    case Expect::stride: return encode::held(encode::stride256(pictures.front(), width, static_cast<std::uint16_t>(frames.front().size())));
    case Expect::sparse: return encode::held(encode::sparse_frames(frames));
    case Expect::row_table:
      return encode::held(encode::row_table(encode::table_frames(frames, encode::RowKind::word_rle), width, true));
  }
  return {};
}

TEST(DecodeImage, ChoosesTheDecoderByCodeAndFrameCount) {
  const DecodeKey keys[] = {
      {0x2, 1, Expect::byte_rle},       {0x2, 0, Expect::byte_rle},       {0x2, 3, Expect::byte_rle_frames},
      {0x2, 2, Expect::byte_rle_frames}, {0x100, 1, Expect::stride},      {0x101, 1, Expect::stride},
      {0x900, 1, Expect::stride},       {0x100, 0, Expect::stride},       {0x900, 2, Expect::sparse},
      {0x108, 1, Expect::row_table},    {0x108, 0, Expect::row_table},    {0x108, 2, Expect::row_table},
      {0x1108, 1, Expect::row_table},
  };
  for (const DecodeKey& k : keys) {
    std::vector<Bytes> pictures;
    // A frame count of 0 still gets one picture, because encoded() reads the first one. The block
    // then holds real data, yet no index may come out.
    for (std::int32_t f = 0; f < std::max(k.frames, 1); ++f) {
      pictures.push_back(test::picture(test::Picture::noise, 6, 5, static_cast<std::uint32_t>(f)));
    }
    // `l` must stay alive while the indices are in use, since they may refer to its block instead
    // of owning their bytes.
    const Loaded l = loaded(k.compression, k.frames, encoded(k.decoder, pictures, 6));
    const Result<Indices> indices = decoded(l);
    ASSERT_TRUE(indices.ok());
    EXPECT_EQ(indices.value().count, 6u * 5 * static_cast<std::uint32_t>(k.frames));
    const Bytes expected = k.frames == 0 ? Bytes{} : join(pictures);
    EXPECT_EQ(all_of(indices.value()), expected) << std::hex << k.compression << " with " << k.frames << " frames";
  }
}

TEST(DecodeImage, StoredCodesAreTheirBlock) {
  for (const std::uint16_t code : {0x0, 0x1, 0x800}) {
    // Height 1 needs 4 indices, so the 7-byte block is cut; height 3 needs 12, so 5 zeros follow
    // it.
    for (const std::uint16_t height : {1, 3}) {
      // 7 bytes: more than a 4 x 1 image needs, fewer than 4 x 3.
      const Bytes block = noise_block(7, code);
      const Loaded l = loaded(code, 1, block, 4, height);
      const Result<Indices> indices = decoded(l);
      ASSERT_TRUE(indices.ok());
      EXPECT_EQ(indices.value().count, 4u * height) << code;
      Bytes expected = block;
      expected.resize(4u * height, 0);
      EXPECT_EQ(all_of(indices.value()), expected) << code;
    }
  }
}

// Code 0x0 accepts several frames, unlike 0x1 and 0x800, which are refused with more than one.
// Here 2 x 3 x 3 gives 18 indices, and the last 2 of the 20 bytes are left out.
TEST(DecodeImage, PlainIndicesWhateverTheFrameCount) {
  const Bytes block = noise_block(20, 3);
  const Loaded l = loaded(0x0, 3, block, 2, 3);
  const Result<Indices> indices = decoded(l);
  ASSERT_TRUE(indices.ok());
  EXPECT_EQ(all_of(indices.value()), Bytes(block.begin(), block.begin() + 18));
}

struct FailureCase {
  std::uint16_t width;
  std::uint16_t height;
  std::int32_t frames;
  std::uint16_t compression;
  const char* message;
};

// The size is checked before the code: 0x3 at 65535 x 32769 (2147516415 indices) is reported as
// too large, while at 65535 x 32768 (2147450880) it is reported as unsupported. The product needs
// more than 32 bits: 2 x 2 x 2147483647 is 8589934588.
TEST(DecodeImage, ReportsUnsupportedKeysAndImagesTooLarge) {
  const FailureCase cases[] = {
      {6, 5, 2, 0x1108, "Unsupported compression format 0x1108.\n"},
      {6, 5, 2, 0x800, "Unsupported compression format 0x800.\n"},
      {6, 5, 3, 0x1, "Unsupported compression format 0x1.\n"},
      {6, 5, 2, 0x100, "Unsupported compression format 0x100.\n"},
      {6, 5, 5, 0x101, "Unsupported compression format 0x101.\n"},
      {6, 5, 1, 0x3, "Unsupported compression format 0x3.\n"},
      {6, 5, 1, 0x109, "Unsupported compression format 0x109.\n"},
      {6, 5, 1, 0x8000, "Unsupported compression format 0x8000.\n"},
      {6, 5, 2, 0xffff, "Unsupported compression format 0xffff.\n"},
      {65535, 65535, 1, 0x2, "Image too large: 65535 x 65535 x 1.\n"},
      {65535, 65535, 1, 0x1, "Image too large: 65535 x 65535 x 1.\n"},
      {65535, 65535, 1, 0x0, "Image too large: 65535 x 65535 x 1.\n"},
      {65535, 32769, 1, 0x3, "Image too large: 65535 x 32769 x 1.\n"},
      {65535, 16385, 2, 0x108, "Image too large: 65535 x 16385 x 2.\n"},
      {2, 2, 2147483647, 0x900, "Image too large: 2 x 2 x 2147483647.\n"},
      // Just within the limit: the key is examined, and 0x3 is unsupported.
      {65535, 32768, 1, 0x3, "Unsupported compression format 0x3.\n"},
  };
  for (const FailureCase& c : cases) {
    const Loaded l = loaded(c.compression, c.frames, noise_block(9, 1), c.width, c.height);
    const Result<Indices> indices = decoded(l);
    ASSERT_FALSE(indices.ok()) << c.message;
    EXPECT_EQ(message_text(indices.error()), c.message);
  }
}

// The bytes 82 07 give three sevens and 00 09 a single literal 9. The block ends after 4 of the 9
// indices, and the other 5 must be zero.
TEST(DecodeImage, BytesNoDecoderWritesAreZero) {
  const Loaded l = loaded(0x2, 1, hex("82 07 00 09"), 3, 3);
  const Result<Indices> indices = decoded(l);
  ASSERT_TRUE(indices.ok());
  EXPECT_EQ(all_of(indices.value()), hex("07 07 07 09 00 00 00 00 00"));
}

// A block that the input delivered only in part decodes as if the rest were
// zero bytes, without those bytes being stored.
TEST(DecodeImage, UnheldBytesReadAsZero) {
  // Together these keys reach all five decoders.
  const std::vector<std::pair<std::uint16_t, std::int32_t>> keys = {
      {0x2, 1}, {0x2, 3}, {0x100, 1}, {0x900, 3}, {0x108, 1}, {0x108, 3}};
  for (const auto& [code, frames] : keys) {
    for (std::uint32_t seed = 0; seed < 30; ++seed) {
      const Bytes held = noise_block(40 + 13 * seed, seed);
      // At least one byte is always missing: seed 0 holds 40 of 41 bytes, seed 29 holds 417 of
      // 621.
      const std::uint32_t size = static_cast<std::uint32_t>(held.size() + 7 * seed + 1);
      Bytes whole = held;
      whole.resize(size, 0);
      const ImageDesc image = test::image(7, 5, frames, size, code);
      const Result<Indices> partial = decode_image(image, DataBlock(ByteBuffer(held.begin(), held.end()), size));
      const Result<Indices> full = decode_image(image, DataBlock(ByteBuffer(whole.begin(), whole.end()), size));
      ASSERT_TRUE(partial.ok() && full.ok());
      EXPECT_EQ(all_of(partial.value()), all_of(full.value())) << std::hex << code << std::dec << " seed " << seed;
    }
  }
}

TEST(RunDecoder, StoredAndUnsupportedKeysHaveNoDecoder) {
  Bytes out(4, 0);
  for (const auto& [code, frames] : {std::pair{0x1, 1}, {0x800, 1}, {0x800, 2}, {0x3, 1}, {0x1108, 2}}) {
    const ImageDesc state = test::image(2, 2, frames, 4, static_cast<std::uint16_t>(code));
    // This block would expand to four sevens as byte runs, so a decoder started by mistake would
    // show in `out` as well as in the return value.
    EXPECT_FALSE(run_decoder(state, BlockReader(hex("81 07 81 07")), out)) << code;
  }
  EXPECT_EQ(out, Bytes(4, 0));
}

// Whatever the block holds, a decoder given a smaller output buffer writes
// exactly the start of what it writes into a larger one, and never reads or
// writes outside either buffer (the sanitizers watch that part).
TEST(RunDecoder, OutputIsCutAtTheBufferEnd) {
  const DecodeKey keys[] = {
      {0x2, 1, Expect::byte_rle},  {0x2, 3, Expect::byte_rle_frames}, {0x100, 1, Expect::stride},
      {0x900, 3, Expect::sparse},  {0x108, 1, Expect::row_table},     {0x108, 3, Expect::row_table},
  };
  // Far more than the 35 or 105 indices of the images, so output running past the picture is still
  // recorded for comparison.
  constexpr std::size_t kLarge = 1 << 18;
  for (const DecodeKey& k : keys) {
    for (std::uint32_t seed = 0; seed < 40; ++seed) {
      // Every fifth seed gives a very short block, beginning with an empty one at seed 0; the
      // others have 87 to 961 bytes.
      Bytes block = noise_block(seed % 5 == 0 ? seed : 64 + 23 * seed, seed);
      // The highest byte patched below is at index 25, so the block must reach that far.
      if (k.decoder == Expect::sparse && block.size() > 26) {
        // Keep the records inside the block now and then, with small sizes.
        for (std::size_t f = 0; f < 3; ++f) {
          // Three 4-byte little-endian offsets fill bytes 0 to 11, so the records are placed at
          // 12, 17 and 22. Purely random offsets would nearly always point outside the block.
          block[4 * f] = static_cast<std::uint8_t>(12 + 5 * f);
          block[4 * f + 1] = block[4 * f + 2] = block[4 * f + 3] = 0;
        }
        block[13] = block[18] = block[23] = 0;  // widths below 256
        block[15] = block[20] = block[25] = 0;  // heights below 256
      }
      const ImageDesc state =
          test::image(7, 5, k.frames, static_cast<std::uint32_t>(block.size()), k.compression);
      // Both buffers start with the same filler, so a byte the decoder skips compares equal, while
      // one written in only one of them shows up unless it happens to be 0xEE.
      Bytes large(kLarge, 0xEE);
      ASSERT_TRUE(run_decoder(state, BlockReader(block), large));
      // No room, one byte, one 7 x 5 frame, three frames, and more than the whole picture.
      for (const std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{35}, std::size_t{105}, std::size_t{4000}}) {
        Bytes small(room, 0xEE);
        run_decoder(state, BlockReader(block), small);
        EXPECT_TRUE(std::equal(small.begin(), small.end(), large.begin()))
            << std::hex << k.compression << std::dec << " seed " << seed << " room " << room;
      }
    }
  }
}

// The block has 300 bytes to decode but the buffer has no room, so a write would be out of bounds.
// The result is still true, because a decoder exists for each of these codes.
TEST(RunDecoder, FrameCountZeroWritesNothing) {
  for (const std::uint16_t code : {0x2, 0x100, 0x108}) {
    const Bytes block = noise_block(300, code);
    const ImageDesc state = test::image(4, 4, 0, 300, code);
    std::vector<std::uint8_t> empty;
    EXPECT_TRUE(run_decoder(state, BlockReader(block), empty)) << code;
  }
}

}  // namespace
}  // namespace dorvask
