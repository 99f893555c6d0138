// The library's encoders: every code and frame form gives back exactly the
// pictures it was given once decoded, what a layout cannot hold is an
// error, auto picks the smallest block, and colours map to indices by the
// write-back's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "core/codecs.hpp"
#include "core/messages.hpp"
#include "decode/decoders.hpp"
#include "decode/dispatch.hpp"
#include "encode/colour_match.hpp"
#include "encode/encode.hpp"
#include "fixtures.hpp"
#include "support/code_forms.hpp"

namespace dorvask {
namespace {

using encode::Bytes;

ImageDesc desc(std::uint16_t width, std::uint16_t height, std::int32_t frames) {
  ImageDesc image;
  image.width = width;
  image.height = height;
  image.frames = frames;
  return image;
}

// What the decoders make of `block` as an image of `code`.
Bytes decoded(std::uint16_t code, ImageDesc image, const Bytes& block) {
  image.compression = code;
  image.data_size = static_cast<std::uint32_t>(block.size());
  const DataBlock data(ByteBuffer(block.begin(), block.end()), image.data_size);
  const Result<Indices> indices = decode_image(image, data);
  if (!indices.ok()) return {};
  Bytes out(indices.value().held.begin(), indices.value().held.end());
  out.resize(static_cast<std::size_t>(indices.value().count), 0);
  return out;
}

// The picture kinds every layout must hold (where its width allows).
struct Kind {
  const char* name;
  std::uint16_t width;
  std::uint16_t height;
  std::function<std::uint8_t(std::size_t frame, std::size_t x, std::size_t y)> pixel;
};

std::uint8_t noise(std::size_t a, std::size_t b, std::size_t c) {
  std::uint32_t v = static_cast<std::uint32_t>(a * 73856093u ^ b * 19349663u ^ c * 83492791u);
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  return static_cast<std::uint8_t>(v >> 24);
}

const Kind kKinds[] = {
    {"1x1", 1, 1, [](std::size_t f, std::size_t, std::size_t) { return static_cast<std::uint8_t>(7 + f); }},
    {"rows of one index", 40, 9, [](std::size_t f, std::size_t, std::size_t y) { return std::uint8_t(y * 31 + f); }},
    {"rows that never repeat", 50, 12, [](std::size_t f, std::size_t x, std::size_t y) { return noise(f, x, y); }},
    {"identical rows", 64, 200, [](std::size_t f, std::size_t x, std::size_t) { return noise(f, x, 0); }},
    {"shapes", 37, 23,
     [](std::size_t f, std::size_t x, std::size_t y) {
       return static_cast<std::uint8_t>((x - 18) * (x - 18) + (y - 11) * (y - 11) < 80 + 20 * f ? 200 : x % 8 < 4);
     }},
    // Wide rows, each running on into the next as the fixed stride lays them
    // out, so that every layout holds them.
    {"300 wide, continuing", 300, 6,
     [](std::size_t f, std::size_t x, std::size_t y) { return noise(f, 256 * y + x, 1); }},
    {"1000 wide", 1000, 3, [](std::size_t f, std::size_t x, std::size_t y) { return noise(f, x / 3, y); }},
};

Bytes pixels_of(const Kind& kind, std::int32_t frames) {
  Bytes pixels;
  for (std::int32_t f = 0; f < frames; ++f) {
    for (std::size_t y = 0; y < kind.height; ++y) {
      for (std::size_t x = 0; x < kind.width; ++x) pixels.push_back(kind.pixel(static_cast<std::size_t>(f), x, y));
    }
  }
  return pixels;
}

using test::CodeForm;

// Every code form, and the framed run-length with 31 frames, near the
// 16-bit offsets of its frame table.
const std::vector<CodeForm> kCodeForms = [] {
  std::vector<CodeForm> forms = test::code_forms();
  forms.push_back({0x2, 31, Layout::byte_rle_frames, false});
  return forms;
}();

TEST(EncodeBlock, EveryCodeAndFrameFormDecodesToItsPictures) {
  for (const CodeForm& form : kCodeForms) {
    for (const Kind& kind : kKinds) {
      for (const Container container : {Container::img_file, Container::raw_block}) {
        SCOPED_TRACE(::testing::Message() << std::hex << "code 0x" << form.code << std::dec << ", " << form.frames
                                          << " frames, " << kind.name << (container == Container::raw_block ? ", raw" : ""));
        if (form.needs_header && container == Container::raw_block) continue;  // refused, below
        const ImageDesc image = desc(kind.width, kind.height, form.frames);
        const Bytes pixels = pixels_of(kind, form.frames);
        // 31 frames of the larger kinds pass the 16-bit offsets of the frame
        // table (a limit tested on its own below).
        if (form.frames == 31 && pixels.size() > 40000) continue;
        const Result<Bytes> block = encode_block(form.code, image, pixels, container);
        const bool too_wide_for_the_stride = form.layout == Layout::stride256 &&
                                             std::string(kind.name) == "1000 wide";
        if (too_wide_for_the_stride) {
          ASSERT_FALSE(block.ok());
          EXPECT_EQ(block.error().code, ErrorCode::encode_stride_overlap);
          continue;
        }
        const bool too_large = container == Container::img_file && pixels.size() > 0xFFFF &&
                               form.layout == Layout::stored;
        if (too_large) {
          ASSERT_FALSE(block.ok());
          EXPECT_EQ(block.error().code, ErrorCode::encode_header_size);
          continue;
        }
        ASSERT_TRUE(block.ok()) << message_text(block.error());
        EXPECT_EQ(decoded(form.code, image, block.value()), pixels);
        ImageDesc written = image;
        written.compression = form.code;
        EXPECT_EQ(decodes_to(written, block.value(), pixels), DecodeCheck::exact);
      }
    }
  }
}

// Shapes that lead a row table's last row astray: its budget is what is
// left of the block after the rows the decoder counts as new, and shared
// rows, or rows followed by one met before, count nothing. Each block must
// decode as the game's decoder reads it, every read inside the block and
// every write inside the frames, in every code that holds it.
TEST(EncodeBlock, TheGamesDecoderStaysInsideEveryBlock) {
  const auto runs = [](std::size_t, std::size_t x, std::size_t y) {
    return static_cast<std::uint8_t>((x / 16) % 4 * 10 + (y / 5) % 2);
  };
  const auto flat = [](std::size_t, std::size_t, std::size_t) { return std::uint8_t{5}; };
  const Kind shapes[] = {
      {"flat 100 x 8", 100, 8, flat},
      {"flat 100 x 7", 100, 7, flat},
      {"flat 3 x 40", 3, 40, flat},
      {"runs 256 x 115", 256, 115, runs},
      {"runs 255 x 147", 255, 147, runs},
      {"one row", 300, 1, runs},
      {"two alternating rows", 64, 20, [](std::size_t, std::size_t x, std::size_t y) { return noise(0, x, y % 2); }},
      {"flat with a last row of its own", 50, 12,
       [](std::size_t, std::size_t x, std::size_t y) { return std::uint8_t(y == 11 ? x % 3 : 9); }},
      {"widest row that a literal word can stop", 32766, 9, flat},
      {"rows no literal word can stop", 40000, 9, flat},
      {"widest rows", 65535, 1, flat},
  };
  for (const CodeForm& form : kCodeForms) {
    for (const Kind& kind : shapes) {
      for (const Container container : {Container::img_file, Container::raw_block}) {
        SCOPED_TRACE(::testing::Message() << std::hex << "code 0x" << form.code << std::dec << ", " << form.frames
                                          << " frames, " << kind.name << (container == Container::raw_block ? ", raw" : ""));
        const ImageDesc image = desc(kind.width, kind.height, form.frames);
        if (image.total_pixels() > 400000 && form.frames > 1) continue;
        const Bytes pixels = pixels_of(kind, form.frames);
        const Result<Bytes> block = encode_block(form.code, image, pixels, container);
        const bool row_table = form.layout == Layout::row_table;
        if (!block.ok()) {
          // A row table holds all of these; the other layouts may refuse.
          EXPECT_FALSE(row_table) << message_text(block.error());
          continue;
        }
        ImageDesc written = image;
        written.compression = form.code;
        EXPECT_EQ(decodes_to(written, block.value(), pixels), DecodeCheck::exact);
      }
    }
  }
}

// The strict check tells the three faults apart, where the lenient decoder,
// which takes zeros past the block and drops writes past the frames, would
// give the right pixels.
TEST(DecodesTo, ReadsPastTheBlockAndWritesPastTheFramesAreFaults) {
  // A flat 100 x 8 picture ended as the row table once was: zero bytes for
  // a budget that counts every row as new, where only the last row is.
  const ImageDesc image = desc(100, 8, 1);
  const Bytes pixels(800, 5);
  Result<Bytes> block = encode_block(0x108, image, pixels, Container::img_file);
  ASSERT_TRUE(block.ok());
  Bytes old = block.value();
  ASSERT_EQ(old[old.size() - 2] | (old[old.size() - 1] << 8), 101);  // the word that stops the last row
  old.resize(old.size() - 2);
  old.insert(old.end(), 26, 0);
  EXPECT_EQ(decoded(0x108, image, old), pixels);
  ImageDesc written = image;
  written.compression = 0x108;
  EXPECT_EQ(decodes_to(written, old, pixels), DecodeCheck::reads_past_block);

  struct Case {
    const char* what;
    std::uint16_t code;
    ImageDesc image;
    Bytes block;
    Bytes pixels;
    DecodeCheck expected;
  };
  const Case cases[] = {
      {"exact", 0x2, desc(2, 1, 1), {0x81, 7}, {7, 7}, DecodeCheck::exact},
      {"a run past the frames", 0x2, desc(2, 1, 1), {0x82, 7}, {7, 7}, DecodeCheck::writes_past_frames},
      {"a second packet past the frames", 0x2, desc(2, 1, 1), {0x81, 7, 0x80, 7}, {7, 7},
       DecodeCheck::writes_past_frames},
      {"a literal cut off by the block's end", 0x2, desc(2, 1, 1), {0x80, 7, 0x00}, {7, 0},
       DecodeCheck::reads_past_block},
      {"pixels left unwritten", 0x2, desc(2, 1, 1), {0x80, 0}, {0, 0}, DecodeCheck::differs},
      {"other pixels", 0x2, desc(2, 1, 1), {0x81, 7}, {7, 8}, DecodeCheck::differs},
      {"a stored block too short", 0x800, desc(2, 2, 1), {1, 2, 3}, {1, 2, 3, 0}, DecodeCheck::reads_past_block},
      {"a stride row past the block", 0x100, desc(2, 2, 1), Bytes(257, 1), {1, 1, 1, 0},
       DecodeCheck::reads_past_block},
  };
  for (const Case& c : cases) {
    ImageDesc keyed = c.image;
    keyed.compression = c.code;
    EXPECT_EQ(decodes_to(keyed, c.block, c.pixels), c.expected) << c.what;
  }
}

// A run-length stream checked in the stretches between the marks its
// encoder noted gives one pass's verdict: the stretches alone say exact
// only where one pass does, and anything else (marks that are no packet's
// start, pixels that differ, a stream that reads or writes past its ends
// or stops early) goes to one pass.
TEST(DecodesTo, MarkedStretchesGiveTheVerdictOfOnePass) {
  const ImageDesc image = desc(200, 100, 1);
  const Bytes pixels = [] {
    Bytes made(20000);
    for (std::size_t i = 0; i < made.size(); ++i) made[i] = i % 900 < 500 ? noise(i, 9, 9) : std::uint8_t(i / 300);
    return made;
  }();
  std::vector<StreamMark> marks;
  const Bytes block = encode::byte_rle(pixels, image.width, 16, 4, &marks);
  ASSERT_TRUE(block == encode::byte_rle(pixels, image.width));
  ASSERT_EQ(marks.size(), 15u);
  const auto moved = [&](std::int64_t by) {
    std::vector<StreamMark> shifted = marks;
    shifted[7].source += by;
    return shifted;
  };
  const auto with = [&](const Bytes& tail) {
    Bytes longer = block;
    longer.insert(longer.end(), tail.begin(), tail.end());
    return longer;
  };
  Bytes other = pixels;
  other[15000] ^= 1;
  Bytes cut = block;
  cut.pop_back();
  std::vector<StreamMark> unordered = marks;
  std::swap(unordered[3], unordered[4]);
  // At a width of 100, a literal of 128 ends the stream, here just before
  // a mark, the pixels before it all given.
  const ImageDesc narrow = desc(100, 200, 1);
  std::vector<StreamMark> narrow_marks;
  Bytes stopped = encode::byte_rle(pixels, narrow.width, 16, 4, &narrow_marks);
  const auto stop_at = static_cast<std::size_t>(narrow_marks[7].source);
  stopped.insert(stopped.begin() + static_cast<std::ptrdiff_t>(stop_at), 129, 0x7f);
  for (std::size_t k = 7; k < narrow_marks.size(); ++k) narrow_marks[k].source += 129;
  struct Case {
    const char* what;
    std::uint16_t width;
    Bytes block;
    Bytes pixels;
    std::vector<StreamMark> marks;
    bool in_stretches;  // whether the stretches alone find it exact
  };
  const Case cases[] = {
      {"as written", 200, block, pixels, marks, true},
      {"a mark one byte on", 200, block, pixels, moved(1), false},
      {"a mark one byte back", 200, block, pixels, moved(-1), false},
      {"marks out of order", 200, block, pixels, unordered, false},
      {"a mark past the block", 200, block, pixels, {{static_cast<std::int64_t>(block.size()) + 5, 10}}, false},
      {"a pixel that differs", 200, block, other, marks, false},
      {"a wide literal after the pixels", 200, with(Bytes(130, 0x7f)), pixels, marks, false},
      {"a run after the pixels", 200, with({0x81, 3}), pixels, marks, false},
      {"the last byte cut", 200, cut, pixels, marks, false},
      {"literals wider than the row", 100, block, pixels, marks, false},
      {"a wide literal before a mark", 100, stopped, pixels, narrow_marks, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageDesc keyed = desc(c.width, 100, 1);
    keyed.compression = 0x2;
    if (c.width != image.width) keyed.height = 200;
    EXPECT_EQ(byte_rle_stream_matches(c.width, c.block, c.pixels, c.marks, 4), c.in_stretches);
    EXPECT_EQ(decodes_to(keyed, c.block, c.pixels, 4, c.marks), decodes_to(keyed, c.block, c.pixels));
  }
}

TEST(EncodeBlock, TheRowTableSharesIdenticalRows) {
  const Kind& kind = kKinds[3];
  ASSERT_STREQ(kind.name, "identical rows");
  for (const std::int32_t frames : {1, 3}) {
    const ImageDesc image = desc(kind.width, kind.height, frames);
    const Result<Bytes> block = encode_block(0x108, image, pixels_of(kind, frames), Container::img_file);
    ASSERT_TRUE(block.ok());
    // The table, and each frame's row laid out about once.
    EXPECT_LT(block.value().size(), 4u * kind.height * frames + 3u * kind.width * frames);
  }
}

struct Refusal {
  const char* what;
  std::uint16_t code;
  ImageDesc image;
  Container container;
  std::string message;
};

TEST(EncodeBlock, WhatALayoutCannotHoldIsAnError) {
  const Container img = Container::img_file;
  const Container raw = Container::raw_block;
  const Refusal refusals[] = {
      {"unknown code", 0x7, desc(4, 4, 1), img, "Unsupported compression format 0x7.\n"},
      {"fixed stride, two frames", 0x100, desc(4, 4, 2), img, "Compression 0x100 cannot hold 2 frames.\n"},
      {"stored 0x800, two frames", 0x800, desc(4, 4, 2), img, "Compression 0x800 cannot hold 2 frames.\n"},
      {"row table 0x1108, two frames", 0x1108, desc(4, 4, 2), img, "Compression 0x1108 cannot hold 2 frames.\n"},
      {"framed byte run-length, 32 frames", 0x2, desc(4, 4, 32), img,
       "Compression 0x2 holds at most 31 frames, not 32.\n"},
      {"code 1 without a header", 0x1, desc(4, 4, 1), raw,
       "Compression 0x1 is read only through an IMG header; without one, 0 and 0x800 store the same block.\n"},
      {"stored, 65536 bytes behind a header", 0x0, desc(256, 256, 1), img,
       "Compression 0 gives a block of 65536 bytes; the IMG header's 16-bit size holds at most 65535 (--raw "
       "writes the block without a header).\n"},
      {"row table of 16400 rows", 0x108, desc(1, 16400, 1), raw,
       "Compression 0x108 cannot hold this picture: an offset in its 16-bit table would pass 65535.\n"},
      {"framed streams past 65535", 0x2, desc(300, 100, 3), raw,
       "Compression 0x2 cannot hold this picture: an offset in its 16-bit table would pass 65535.\n"},
      {"wide noise in the fixed stride", 0x101, desc(300, 2, 1), raw,
       "Compression 0x101 cannot hold this picture: rows of 300 pixels run on into the next row, which differs at "
       "x 0, y 1.\n"},
      {"sparse records wider than 32767", 0x900, desc(32768, 1, 2), raw,
       "Compression 0x900 cannot hold frames of 32768 x 1: its frame records are at most 32767 x 32767.\n"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    Bytes pixels(static_cast<std::size_t>(r.image.total_pixels()));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = noise(i, 5, 9);
    const Result<Bytes> block = encode_block(r.code, r.image, pixels, r.container);
    ASSERT_FALSE(block.ok());
    EXPECT_EQ(message_text(block.error()), r.message);
  }
}

TEST(EncodeBlock, ARunLengthStreamOf32768BytesIsRefused) {
  // Noise never repeats, so its stream is longer than the row.
  Bytes row(33000);
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = noise(i, 1, 2);
  const Result<Bytes> block = encode::row_table(encode::table_frames({{row}}, encode::RowKind::word_rle), 33000, true);
  ASSERT_FALSE(block.ok());
  EXPECT_EQ(block.error().code, ErrorCode::encode_stream_limit);
}

TEST(EncodeBlock, TheCodeTableMirrorsTheDecoders) {
  for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
    for (const std::int32_t frames : {1, 2, 31, 32}) {
      ImageDesc image = desc(2, 2, frames);
      image.compression = static_cast<std::uint16_t>(code);
      const Codec* codec = find_dispatch(image);
      const Error error = check_encoding(image.compression, frames, Container::img_file);
      EXPECT_EQ(!error, codec != nullptr && frames <= codec->max_frames)
          << std::hex << code << std::dec << " with " << frames;
    }
  }
}

TEST(EncodeSmallest, PicksTheSmallestBlockTiesToTheLowerCode) {
  for (const std::int32_t frames : {1, 3}) {
    for (const Kind& kind : kKinds) {
      for (const Container container : {Container::img_file, Container::raw_block}) {
        SCOPED_TRACE(::testing::Message() << kind.name << ", " << frames << " frames");
        const ImageDesc image = desc(kind.width, kind.height, frames);
        const Bytes pixels = pixels_of(kind, frames);
        const Result<EncodedBlock> best = encode_smallest(image, pixels, container);
        ASSERT_TRUE(best.ok());
        EXPECT_EQ(decoded(best.value().code, image, best.value().bytes), pixels);
        const Result<Bytes> stored = encode_block(0x0, image, pixels, container);
        if (stored.ok()) {
          EXPECT_LE(best.value().bytes.size(), stored.value().size());
        }
        for (const std::uint16_t code : encodable_codes(frames, container)) {
          const Result<Bytes> block = encode_block(code, image, pixels, container);
          if (!block.ok()) continue;
          EXPECT_TRUE(block.value().size() > best.value().bytes.size() ||
                      (block.value().size() == best.value().bytes.size() && code >= best.value().code))
              << std::hex << "code 0x" << code << " gives " << std::dec << block.value().size() << " bytes";
        }
      }
    }
  }
}

// A large picture is encoded on several threads, its layouts at once: the
// block is the one a single thread chooses, also where `accept` refuses the
// block a layout's first code gives.
TEST(EncodeSmallest, GivesTheSameBlockOnAnyNumberOfThreads) {
  const std::size_t side = 1024;
  const Kind kinds[] = {
      {"bands", side, side, [](std::size_t, std::size_t x, std::size_t y) { return std::uint8_t(y / 8 + x / 256); }},
      {"noise", side, side, [](std::size_t, std::size_t x, std::size_t y) { return noise(0, x, y); }},
      {"rows with runs", side, side,
       [](std::size_t, std::size_t x, std::size_t y) { return x % 64 < 40 ? std::uint8_t(y % 3) : noise(0, x, y); }},
  };
  for (const Kind& kind : kinds) {
    for (const Container container : {Container::img_file, Container::raw_block}) {
      for (const bool refuse_first : {false, true}) {
        SCOPED_TRACE(::testing::Message() << kind.name << (container == Container::raw_block ? ", raw" : "")
                                          << (refuse_first ? ", first code refused" : ""));
        const ImageDesc image = desc(kind.width, kind.height, 1);
        ASSERT_GE(image.total_pixels(), kParallelEncodePixels);
        const Bytes pixels = pixels_of(kind, 1);
        const std::vector<std::uint16_t> codes = encodable_codes(1, container);
        const AcceptBlock accept = [&](std::uint16_t code, const Bytes&) { return !refuse_first || code != codes[0]; };
        const Result<EncodedBlock> one = encode_smallest(image, pixels, container, accept, 1);
        const Result<EncodedBlock> many = encode_smallest(image, pixels, container, accept, 8);
        ASSERT_EQ(one.ok(), many.ok());
        if (!one.ok()) {
          EXPECT_EQ(message_text(one.error()), message_text(many.error()));
          continue;
        }
        EXPECT_EQ(one.value().code, many.value().code);
        EXPECT_TRUE(one.value().bytes == many.value().bytes);
        EXPECT_EQ(decoded(many.value().code, image, many.value().bytes), pixels);
      }
    }
  }
  // A code given: the layouts that use the threads give the block of one,
  // the stream with marks that check it.
  const Kind& kind = kinds[2];
  const ImageDesc image = desc(kind.width, kind.height, 1);
  const Bytes pixels = pixels_of(kind, 1);
  for (const std::uint16_t code : {std::uint16_t{0x2}, std::uint16_t{0x108}}) {
    SCOPED_TRACE(code);
    const Result<Bytes> one = encode_block(code, image, pixels, Container::raw_block);
    const Result<EncodedBlock> many = encode_code(code, image, pixels, Container::raw_block, 8);
    ASSERT_EQ(one.ok(), many.ok());
    if (!one.ok()) {
      EXPECT_EQ(message_text(one.error()), message_text(many.error()));
      continue;
    }
    EXPECT_TRUE(one.value() == many.value().bytes);
    EXPECT_EQ(many.value().marks.empty(), code != 0x2);
    ImageDesc keyed = image;
    keyed.compression = code;
    EXPECT_EQ(decodes_to(keyed, many.value().bytes, pixels, 8, many.value().marks), DecodeCheck::exact);
  }
}

// The byte run-length stream made in stretches, stitched where the parse
// from the first byte meets each stretch's own, is the one-pass stream byte
// for byte: runs across the stretches' bounds, literals the width cuts,
// data where the two parses meet late or never.
TEST(ByteRleInParts, GivesTheStreamOfOnePass) {
  struct Case {
    const char* name;
    std::uint16_t width;
    Bytes pixels;
  };
  const auto made = [](std::size_t count, const std::function<std::uint8_t(std::size_t)>& pixel) {
    Bytes pixels(count);
    for (std::size_t i = 0; i < count; ++i) pixels[i] = pixel(i);
    return pixels;
  };
  // Runs of lengths about the packet's bounds, one after the other.
  Bytes runs;
  for (const std::size_t length : {1, 2, 3, 127, 128, 129, 130, 255, 256, 257, 1, 1, 385, 2, 1000}) {
    runs.insert(runs.end(), length, static_cast<std::uint8_t>(runs.size() % 251));
  }
  const Case cases[] = {
      {"one value", 50, Bytes(1000, 9)},
      {"noise", 300, made(2000, [](std::size_t i) { return noise(i, 1, 2); })},
      {"noise, width 1", 1, made(1000, [](std::size_t i) { return noise(i, 3, 4); })},
      {"noise, width 5", 5, made(1000, [](std::size_t i) { return noise(i, 5, 6); })},
      {"width 0: runs only", 0, made(1000, [](std::size_t i) { return noise(i / 3, 7, 8); })},
      {"runs about the bounds", 128, runs},
      {"runs about the bounds, width 3", 3, runs},
      {"pairs between literals", 200, made(2000, [](std::size_t i) { return std::uint8_t(i % 7 == 6 ? i - 1 : i); })},
      // Literals of 128 from every start: the two parses never meet in a
      // stretch, the window passed in the longer ones.
      {"alternating", 128, made(9000, [](std::size_t i) { return std::uint8_t(i % 2); })},
      {"one pixel", 1, Bytes(1, 4)},
  };
  for (const Case& c : cases) {
    const Bytes one = encode::byte_rle(c.pixels, c.width);
    for (const std::size_t parts : {std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64},
                                     std::min<std::size_t>(c.pixels.size(), 1000)}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << parts << " parts");
      EXPECT_TRUE(encode::byte_rle(c.pixels, c.width, parts, 3) == one);
    }
  }
}

TEST(EncodeSmallest, NoCodeHoldsANoisyPictureBehindAHeader) {
  Bytes pixels(300 * 300);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = noise(i, 3, 4);
  const Result<EncodedBlock> best = encode_smallest(desc(300, 300, 1), pixels, Container::img_file);
  ASSERT_FALSE(best.ok());
  // The encoder knows no file; the write-back names its output.
  Error named = best.error();
  named.name_after("out.img");
  EXPECT_EQ(message_text(named),
            "out.img: no compression holds the image in a block of at most 65535 bytes; --raw writes the block "
            "without a header.\n");
  const Result<EncodedBlock> raw = encode_smallest(desc(300, 300, 1), pixels, Container::raw_block);
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw.value().code, 0x0);
}

// --- Colours to indices ----------------------------------------------------

// Entry i of the test palette is (i, 2i, 255 - i); entries 10 and 20 repeat
// entry 5's colour.
MatchRules rules() {
  MatchRules r;
  for (std::size_t i = 0; i < 256; ++i) {
    r.palette[3 * i] = static_cast<std::uint8_t>(i);
    r.palette[3 * i + 1] = static_cast<std::uint8_t>(2 * i);
    r.palette[3 * i + 2] = static_cast<std::uint8_t>(255 - i);
  }
  for (const std::size_t i : {10, 20}) std::copy_n(r.palette.begin() + 15, 3, r.palette.begin() + 3 * i);
  return r;
}

Rgba entry(const MatchRules& r, std::size_t i, std::uint8_t alpha = 255) {
  return {r.palette[3 * i], r.palette[3 * i + 1], r.palette[3 * i + 2], alpha};
}

// One row of a picture mapped: the error's message, or the indices.
std::string mapped_row(const MatchRules& r, const PictureInfo& info, const Bytes& pixels) {
  Bytes frame(info.width, 0xEE);
  ColourMatcher matcher(r);
  matcher.start(info);
  const PictureRow row{0, 0, 1, info.width, pixels};
  if (const Error error = matcher.map_row(info, row, frame, "in.png")) return message_text(error);
  std::string out;
  for (const std::uint8_t index : frame) out += std::to_string(index) + " ";
  return out;
}

std::string mapped(const MatchRules& r, const std::vector<Rgba>& colours) {
  PictureInfo info;
  info.width = static_cast<std::uint32_t>(colours.size());
  info.height = 1;
  Bytes pixels;
  for (const Rgba& c : colours) pixels.insert(pixels.end(), c.begin(), c.end());
  return mapped_row(r, info, pixels);
}

std::string mapped_indexed(const MatchRules& r, const std::vector<Rgba>& palette, const Bytes& pixels) {
  PictureInfo info;
  info.width = static_cast<std::uint32_t>(pixels.size());
  info.height = 1;
  info.indexed = true;
  info.palette = palette;
  return mapped_row(r, info, pixels);
}

TEST(ColourMatcher, ExactColoursTakeTheLowestIndex) {
  const MatchRules r = rules();
  EXPECT_EQ(mapped(r, {entry(r, 0), entry(r, 20), entry(r, 255), entry(r, 10, 1)}), "0 5 255 5 ");
  EXPECT_EQ(mapped(r, {entry(r, 3), {1, 2, 3, 255}}),
            "Picture in.png: the colour at x 1, y 0 (1, 2, 3) is not in the palette; --nearest maps it to the "
            "nearest entry.\n");
}

TEST(ColourMatcher, NearestEntryOutsideTheKeptOutOnes) {
  MatchRules r = rules();
  r.nearest = true;
  // (5, 11, 249) lies at distance 2 from entries 5 and 6 (and 10 and 20, which repeat 5): the lowest wins.
  EXPECT_EQ(mapped(r, {{5, 11, 249, 255}, {0, 1, 255, 255}}), "5 0 ");
  r.keep_out[5] = true;
  r.keep_out[0] = true;
  // Exact colours still find kept-out entries; nearest ones skip them.
  EXPECT_EQ(mapped(r, {{5, 11, 249, 255}, {0, 1, 255, 255}, entry(r, 5)}), "6 1 5 ");
}

TEST(ColourMatcher, TransparentPixels) {
  MatchRules r = rules();
  EXPECT_EQ(mapped(r, {entry(r, 1), {9, 9, 9, 0}}),
            "Picture in.png: the pixel at x 1, y 0 is transparent; --transparent=INDEX says which index it takes.\n");
  r.transparent = 42;
  EXPECT_EQ(mapped(r, {entry(r, 1), {9, 9, 9, 0}, entry(r, 3, 0)}), "1 42 42 ");
}

TEST(ColourMatcher, IndexedPictures) {
  MatchRules r = rules();
  // A palette equal to the first entries keeps every index as it is, even
  // duplicates and transparent entries.
  std::vector<Rgba> prefix;
  for (std::size_t i = 0; i < 21; ++i) prefix.push_back(entry(r, i, i == 3 ? 0 : 255));
  EXPECT_EQ(mapped_indexed(r, prefix, {20, 10, 5, 3, 0}), "20 10 5 3 0 ");
  EXPECT_EQ(mapped_indexed(r, prefix, {1, 21}),
            "Picture in.png: the pixel at x 1, y 0 has index 21, past its palette of 21 entries.\n");
  // Another palette: each entry's colour is looked up, an entry keeping its
  // own index where the palette has its colour there.
  std::vector<Rgba> other = prefix;
  other[3] = entry(r, 9);
  other[4] = {1, 1, 1, 255};
  EXPECT_EQ(mapped_indexed(r, other, {20, 10, 3, 0}), "20 10 9 0 ");
  EXPECT_EQ(mapped_indexed(r, other, {4}),
            "Picture in.png: the colour at x 0, y 0 (1, 1, 1) is not in the palette; --nearest maps it to the "
            "nearest entry.\n");
  std::swap(other[1], other[2]);
  EXPECT_EQ(mapped_indexed(r, other, {1, 2}), "2 1 ");
}

// A picture of one row mapped by one matcher: what map_row gave (the
// indices, or the error's message) and what the matcher counted.
struct Matched {
  std::string text;
  std::uint64_t moved = 0;
  MissingColours missing;
  bool kept = false;
};

Matched matched(const MatchRules& r, const PictureInfo& info, const Bytes& pixels) {
  Matched m;
  Bytes frame(info.width, 0xEE);
  ColourMatcher matcher(r);
  matcher.start(info);
  const PictureRow row{0, 0, 1, info.width, pixels};
  if (const Error error = matcher.map_row(info, row, frame, "in.png")) {
    m.text = message_text(error);
  } else {
    for (const std::uint8_t index : frame) m.text += std::to_string(index) + " ";
  }
  m.moved = matcher.moved();
  m.missing = matcher.missing();
  m.kept = matcher.kept_indices();
  return m;
}

// The picture's pixels as an indexed picture of `palette`, and as the same
// picture in RGBA.
struct Both {
  Matched indexed;
  Matched rgba;
};

Both matched_both(const MatchRules& r, const std::vector<Rgba>& palette, const Bytes& pixels) {
  PictureInfo info;
  info.width = static_cast<std::uint32_t>(pixels.size());
  info.height = 1;
  Bytes colours;
  for (const std::uint8_t p : pixels) {
    const Rgba c = p < palette.size() ? palette[p] : Rgba{};
    colours.insert(colours.end(), c.begin(), c.end());
  }
  Both both;
  both.rgba = matched(r, info, colours);
  info.indexed = true;
  info.palette = palette;
  both.indexed = matched(r, info, pixels);
  return both;
}

// An indexed picture's entries are mapped once and its rows then go by a
// table (or are copied where every entry is its own index): each must give
// what the same picture in RGBA gives, pixel for pixel, with the same
// messages and counts, wherever no entry keeps its own index.
TEST(ColourMatcher, IndexedPicturesAsTheirColours) {
  MatchRules r = rules();
  // 13 pixels: groups of four and a rest; every value below 40.
  const Bytes pixels = {0, 39, 1, 2, 17, 3, 30, 31, 4, 5, 6, 7, 2};
  std::vector<Rgba> reversed;  // entry k has the palette's entry 255 - k
  for (std::size_t k = 0; k < 256; ++k) reversed.push_back(entry(r, 255 - k));
  std::vector<Rgba> subset;  // 40 entries, entry k the palette's 3k + 1
  for (std::size_t k = 0; k < 40; ++k) subset.push_back(entry(r, 3 * k + 1));
  std::vector<Rgba> missing = subset;  // two entries the palette lacks
  missing[2] = {1, 1, 1, 255};
  missing[30] = {200, 2, 3, 255};
  std::vector<Rgba> clear = subset;  // fully and partly transparent entries
  clear[3][3] = 0;
  clear[4][3] = 1;
  std::vector<Rgba> repeats = reversed;  // the palette's entry 5 by three entries, none of them 5, 10 or 20
  repeats[39] = repeats[1] = entry(r, 20);
  struct Case {
    std::vector<Rgba> palette;
    bool nearest;
    bool count_missing;
    std::optional<std::uint8_t> transparent;
  };
  const std::vector<Case> cases = {
      {reversed, false, false, {}}, {subset, false, false, {}},  {missing, false, false, {}},
      {missing, true, false, {}},   {missing, false, true, {}},  {clear, false, false, {}},
      {clear, false, false, 9},     {clear, true, false, 250},   {repeats, false, false, {}},
  };
  for (const Case& c : cases) {
    r.nearest = c.nearest;
    r.count_missing = c.count_missing;
    r.transparent = c.transparent;
    const Both both = matched_both(r, c.palette, pixels);
    EXPECT_EQ(both.indexed.text, both.rgba.text);
    EXPECT_EQ(both.indexed.moved, both.rgba.moved);
    EXPECT_EQ(both.indexed.missing.pixels, both.rgba.missing.pixels);
    EXPECT_EQ(both.indexed.missing.x, both.rgba.missing.x);
    EXPECT_EQ(both.indexed.missing.colour, both.rgba.missing.colour);
    EXPECT_FALSE(both.indexed.kept);
  }
  r = rules();
  EXPECT_EQ(matched_both(r, reversed, pixels).indexed.text, "255 216 254 253 238 252 225 224 251 250 249 248 253 ");
  EXPECT_EQ(matched_both(r, missing, pixels).indexed.text,
            "Picture in.png: the colour at x 3, y 0 (1, 1, 1) is not in the palette; --nearest maps it to the "
            "nearest entry.\n");
  r.nearest = true;
  EXPECT_EQ(matched_both(r, missing, pixels).indexed.moved, 3u);
  // A pixel past the palette, here on the table's way and on the entries'.
  for (const std::vector<Rgba>& palette : {subset, missing}) {
    EXPECT_EQ(matched_both(r, palette, {0, 1, 2, 3, 4, 40, 41}).indexed.text,
              "Picture in.png: the pixel at x 5, y 0 has index 40, past its palette of 40 entries.\n");
  }
}

// A row of RGB (three bytes a pixel, read four at a time but for the last)
// gives what the same row of opaque Rgba gives: indices, messages, counts,
// the colours met before kept for the next row.
TEST(ColourMatcher, RgbRowsAsRgba) {
  MatchRules r = rules();
  const std::vector<std::vector<Rgba>> rows = {
      {entry(r, 1), entry(r, 1), entry(r, 20), entry(r, 255), entry(r, 7)},
      {entry(r, 7), {1, 2, 3, 255}, entry(r, 9), entry(r, 1), {1, 2, 3, 255}},
      {entry(r, 3), entry(r, 4), {200, 2, 3, 255}},
      {{4, 7, 250, 255}},
  };
  for (const bool nearest : {false, true}) {
    for (const bool count_missing : {false, true}) {
      r.nearest = nearest;
      r.count_missing = count_missing;
      ColourMatcher as_rgb(r);
      ColourMatcher as_rgba(r);
      for (std::uint32_t y = 0; y < rows.size(); ++y) {
        PictureInfo info;
        info.width = static_cast<std::uint32_t>(rows[y].size());
        info.height = 1;
        Bytes rgb;
        Bytes rgba;
        for (const Rgba& c : rows[y]) {
          rgb.insert(rgb.end(), c.begin(), c.begin() + 3);
          rgba.insert(rgba.end(), c.begin(), c.end());
        }
        rgb.shrink_to_fit();  // a byte read past the row is then out of bounds
        Bytes from_rgb(info.width, 0xEE);
        Bytes from_rgba(info.width, 0xEE);
        as_rgb.start(info);
        as_rgba.start(info);
        PictureRow row{0, 0, 1, info.width, rgb, 3};
        const Error rgb_error = as_rgb.map_row(info, row, from_rgb, "in.png");
        row.pixels = rgba;
        row.channels = 4;
        const Error rgba_error = as_rgba.map_row(info, row, from_rgba, "in.png");
        EXPECT_EQ(message_text(rgb_error), message_text(rgba_error));
        EXPECT_EQ(from_rgb, from_rgba);
        EXPECT_EQ(as_rgb.moved(), as_rgba.moved());
        EXPECT_EQ(as_rgb.missing().pixels, as_rgba.missing().pixels);
        EXPECT_EQ(as_rgb.missing().x, as_rgba.missing().x);
      }
    }
  }
}

// Rows of grey (one byte a pixel) and of grey and alpha (two) give what the
// same rows of Rgba give, the original's indices expected or not: indices,
// messages, counts, the values met before kept for the next row.
TEST(ColourMatcher, GreyRowsAsRgba) {
  MatchRules r = rules();
  for (const auto& [index, grey] : std::vector<std::pair<std::size_t, std::uint8_t>>{{30, 0}, {31, 77}, {32, 200}, {40, 77}}) {
    std::fill_n(r.palette.begin() + static_cast<std::ptrdiff_t>(3 * index), 3, grey);
  }
  // Grey and alpha; the grey rows take the grey alone, every pixel opaque.
  using Pixel = std::pair<std::uint8_t, std::uint8_t>;
  const std::vector<std::vector<Pixel>> rows = {
      {{77, 255}, {77, 255}, {0, 255}, {200, 9}, {77, 255}},
      {{5, 255}, {77, 0}, {200, 255}, {5, 255}, {0, 1}},
      {{200, 255}, {6, 255}},
  };
  const Bytes original = {31, 40, 30, 32, 40, 3, 40, 32, 7, 30, 32, 0};  // the rows' expected indices, five wide
  for (const std::size_t channels : {1, 2}) {
    for (const bool nearest : {false, true}) {
      for (const bool count_missing : {false, true}) {
        for (const bool expect : {false, true}) {
          r.nearest = nearest;
          r.count_missing = count_missing;
          r.transparent = nearest ? std::optional<std::uint8_t>(9) : std::nullopt;
          ColourMatcher as_grey(r);
          ColourMatcher as_rgba(r);
          PictureInfo info;
          info.width = 5;
          info.height = 3;
          Bytes from_grey(15, 0xEE);
          Bytes from_rgba(15, 0xEE);
          as_grey.start(info);
          as_rgba.start(info);
          if (expect) {
            as_grey.expect(original);
            as_rgba.expect(original);
          }
          for (std::uint32_t y = 0; y < rows.size(); ++y) {
            Bytes grey;
            Bytes rgba;
            for (const auto& [value, alpha] : rows[y]) {
              const std::uint8_t a = channels == 2 ? alpha : 255;
              grey.push_back(value);
              if (channels == 2) grey.push_back(a);
              rgba.insert(rgba.end(), {value, value, value, a});
            }
            const auto count = static_cast<std::uint32_t>(rows[y].size());
            PictureRow row{y, 0, 1, count, grey, static_cast<std::uint32_t>(channels)};
            const Error grey_error = as_grey.map_row(info, row, from_grey, "in.png");
            row.pixels = rgba;
            row.channels = 4;
            const Error rgba_error = as_rgba.map_row(info, row, from_rgba, "in.png");
            EXPECT_EQ(message_text(grey_error), message_text(rgba_error));
            EXPECT_EQ(as_grey.moved(), as_rgba.moved());
            EXPECT_EQ(as_grey.missing().pixels, as_rgba.missing().pixels);
            EXPECT_EQ(as_grey.missing().x, as_rgba.missing().x);
            EXPECT_EQ(as_grey.missing().y, as_rgba.missing().y);
            EXPECT_EQ(as_grey.missing().colour, as_rgba.missing().colour);
          }
          EXPECT_EQ(from_grey, from_rgba);
        }
      }
    }
  }
}

// A palette equal to the palette's first entries keeps every index, copied:
// also a palette of all 256 entries, and one of fewer with a pixel past it.
TEST(ColourMatcher, IndexedPicturesKeptAsTheyAre) {
  const MatchRules r = rules();
  std::vector<Rgba> all;
  for (std::size_t i = 0; i < 256; ++i) all.push_back(entry(r, i));
  PictureInfo info;
  info.indexed = true;
  info.height = 1;
  Bytes pixels;
  for (std::size_t i = 0; i < 259; ++i) pixels.push_back(static_cast<std::uint8_t>(i * 37 % 256));
  info.width = static_cast<std::uint32_t>(pixels.size());
  info.palette = all;
  const Matched whole = matched(r, info, pixels);
  std::string expected;
  for (const std::uint8_t p : pixels) expected += std::to_string(p) + " ";
  EXPECT_EQ(whole.text, expected);
  EXPECT_TRUE(whole.kept);
  info.palette.resize(200);
  EXPECT_EQ(matched(r, info, pixels).text,
            "Picture in.png: the pixel at x 6, y 0 has index 222, past its palette of 200 entries.\n");
}

}  // namespace
}  // namespace dorvask
