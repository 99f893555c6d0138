#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/decode_support.hpp"

namespace dorvask {
namespace {

using testing::Bytes;
using testing::hex;

enum class Expect { byte_rle, byte_rle_frames, stride, sparse, row_table };

Bytes noise_block(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes block(size);
  for (std::uint8_t& b : block) b = static_cast<std::uint8_t>(random());
  return block;
}

Bytes buffer_of(const ImageState& state) { return Bytes(state.data_buffer.begin(), state.data_buffer.end()); }

ImageState loaded(std::uint16_t compression, std::int32_t frames, const Bytes& block, std::uint16_t width = 6,
                  std::uint16_t height = 5) {
  ImageState state = testing::image(width, height, frames, static_cast<std::uint32_t>(block.size()), compression);
  state.data_buffer.assign(block.begin(), block.end());
  state.pixel_count = static_cast<std::int32_t>(block.size());
  return state;
}

struct DecodeKey {
  std::uint16_t compression;
  std::int32_t frames;
  Expect decoder;
};

// The block of each key is encoded for the decoder the key should reach, so
// only that decoder gives back the pictures.
Bytes encoded(Expect decoder, const std::vector<Bytes>& pictures, std::uint16_t width) {
  std::vector<encode::Rows> frames;
  for (const Bytes& picture : pictures) frames.push_back(testing::rows_of(picture, width));
  switch (decoder) {
    case Expect::byte_rle: return encode::byte_rle(pictures.front(), width);
    case Expect::byte_rle_frames: return encode::byte_rle_frames(pictures, width);
    case Expect::stride: return encode::stride256(pictures.front(), width, static_cast<std::uint16_t>(frames.front().size()));
    case Expect::sparse: return encode::sparse_frames(frames);
    case Expect::row_table:
      return encode::row_table(encode::table_frames(frames, encode::RowKind::word_rle), width, true);
  }
  return {};
}

TEST(DecompressImage, ChoosesTheDecoderByCodeAndFrameCount) {
  const DecodeKey keys[] = {
      {0x2, 1, Expect::byte_rle},       {0x2, 0, Expect::byte_rle},       {0x2, 3, Expect::byte_rle_frames},
      {0x2, 2, Expect::byte_rle_frames}, {0x100, 1, Expect::stride},      {0x101, 1, Expect::stride},
      {0x900, 1, Expect::stride},       {0x100, 0, Expect::stride},       {0x900, 2, Expect::sparse},
      {0x108, 1, Expect::row_table},    {0x108, 0, Expect::row_table},    {0x108, 2, Expect::row_table},
      {0x1108, 1, Expect::row_table},
  };
  for (const DecodeKey& k : keys) {
    std::vector<Bytes> pictures;
    for (std::int32_t f = 0; f < std::max(k.frames, 1); ++f) {
      pictures.push_back(testing::picture(testing::Picture::noise, 6, 5, static_cast<std::uint32_t>(f)));
    }
    ImageState state = loaded(k.compression, k.frames, encoded(k.decoder, pictures, 6));
    decompress_image(state);
    EXPECT_EQ(state.pixel_count, 6 * 5 * k.frames);
    const Bytes expected = k.frames == 0 ? Bytes{} : encode::concat(pictures);
    EXPECT_EQ(buffer_of(state), expected) << std::hex << k.compression << " with " << k.frames << " frames";
  }
}

TEST(DecompressImage, StoredCodesKeepTheBlock) {
  for (const std::uint16_t code : {0x1, 0x800}) {
    for (const std::int32_t frames : {0, 1}) {
      const Bytes block = noise_block(7, code);
      ImageState state = loaded(code, frames, block, 4, 3);
      decompress_image(state);
      EXPECT_EQ(buffer_of(state), block);
      EXPECT_EQ(state.pixel_count, 4 * 3 * frames) << code;
    }
  }
}

struct UnsupportedCase {
  std::uint16_t compression;
  std::int32_t frames;
  const char* message;
};

TEST(DecompressImage, ReportsUnsupportedKeys) {
  const UnsupportedCase cases[] = {
      {0x1108, 2, "Unsupported compression format 0x1108.\n"},
      {0x800, 2, "Unsupported compression format 0x800.\n"},
      {0x1, 3, "Unsupported compression format 0x1.\n"},
      {0x100, 2, "Unsupported compression format 0x100.\n"},
      {0x101, 5, "Unsupported compression format 0x101.\n"},
      {0x3, 1, "Unsupported compression format 0x3.\n"},
      {0x109, 1, "Unsupported compression format 0x109.\n"},
      {0x8000, 1, "Unsupported compression format 0x8000.\n"},
      {0xffff, 2, "Unsupported compression format 0xffff.\n"},
  };
  for (const UnsupportedCase& c : cases) {
    const Bytes block = noise_block(9, 1);
    ImageState state = loaded(c.compression, c.frames, block);
    try {
      decompress_image(state);
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const Fatal& fatal) {
      EXPECT_EQ(fatal.message, c.message);
      EXPECT_EQ(buffer_of(state), block);
    }
  }
}

struct TooLargeCase {
  std::uint16_t width;
  std::uint16_t height;
  std::int32_t frames;
  std::uint16_t compression;
  const char* message;
};

TEST(DecompressImage, RejectsImagesTooLargeToAddress) {
  const TooLargeCase cases[] = {
      {65535, 65535, 1, 0x2, "Image too large: 65535 x 65535 x 1.\n"},
      {65535, 65535, 1, 0x1, "Image too large: 65535 x 65535 x 1.\n"},
      {65535, 32769, 1, 0x3, "Image too large: 65535 x 32769 x 1.\n"},
      {65535, 16385, 2, 0x108, "Image too large: 65535 x 16385 x 2.\n"},
      {2, 2, 2147483647, 0x900, "Image too large: 2 x 2 x 2147483647.\n"},
      // Just within the limit: the key is examined, and 0x3 is unsupported.
      {65535, 32768, 1, 0x3, "Unsupported compression format 0x3.\n"},
  };
  for (const TooLargeCase& c : cases) {
    ImageState state = loaded(c.compression, c.frames, hex("00"), c.width, c.height);
    try {
      decompress_image(state);
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const Fatal& fatal) {
      EXPECT_EQ(fatal.message, c.message);
    }
  }
}

TEST(DecompressImage, BytesNoDecoderWritesAreZero) {
  ImageState state = loaded(0x2, 1, hex("82 07 00 09"), 3, 3);
  decompress_image(state);
  EXPECT_EQ(buffer_of(state), hex("07 07 07 09 00 00 00 00 00"));
}

TEST(RunDecoder, StoredAndUnsupportedKeysHaveNoDecoder) {
  Bytes out(4, 0);
  for (const auto& [code, frames] : {std::pair{0x1, 1}, {0x800, 1}, {0x800, 2}, {0x3, 1}, {0x1108, 2}}) {
    const ImageState state = testing::image(2, 2, frames, 4, static_cast<std::uint16_t>(code));
    EXPECT_FALSE(run_decoder(state, hex("81 07 81 07"), out)) << code;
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
  constexpr std::size_t kLarge = 1 << 18;
  for (const DecodeKey& k : keys) {
    for (std::uint32_t seed = 0; seed < 40; ++seed) {
      Bytes block = noise_block(seed % 5 == 0 ? seed : 64 + 23 * seed, seed);
      if (k.decoder == Expect::sparse && block.size() > 26) {
        // Keep the records inside the block now and then, with small sizes.
        for (std::size_t f = 0; f < 3; ++f) {
          block[4 * f] = static_cast<std::uint8_t>(12 + 5 * f);
          block[4 * f + 1] = block[4 * f + 2] = block[4 * f + 3] = 0;
        }
        block[13] = block[18] = block[23] = 0;  // widths below 256
        block[15] = block[20] = block[25] = 0;  // heights below 256
      }
      const ImageState state =
          testing::image(7, 5, k.frames, static_cast<std::uint32_t>(block.size()), k.compression);
      Bytes large(kLarge, 0xEE);
      ASSERT_TRUE(run_decoder(state, block, large));
      for (const std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{35}, std::size_t{105}, std::size_t{4000}}) {
        Bytes small(room, 0xEE);
        run_decoder(state, block, small);
        EXPECT_TRUE(std::equal(small.begin(), small.end(), large.begin()))
            << std::hex << k.compression << std::dec << " seed " << seed << " room " << room;
      }
    }
  }
}

TEST(RunDecoder, FrameCountZeroWritesNothing) {
  for (const std::uint16_t code : {0x2, 0x100, 0x108}) {
    const Bytes block = noise_block(300, code);
    const ImageState state = testing::image(4, 4, 0, 300, code);
    std::vector<std::uint8_t> empty;
    EXPECT_TRUE(run_decoder(state, block, empty)) << code;
  }
}

}  // namespace
}  // namespace dorvask
