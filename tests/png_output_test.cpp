// The PNG writer on frames in memory, every file read back by libspng and
// libpng (and pngcheck, where installed) and taken apart chunk by chunk.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "output/formats.hpp"
#include "support/cli_support.hpp"
#include "support/png_check.hpp"
#include "support/png_support.hpp"

namespace dorvask::test {
namespace {

constexpr std::size_t kOneStripe = std::numeric_limits<std::size_t>::max();

Palette distinct_palette() {
  Palette palette{};
  for (std::size_t i = 0; i < 256; ++i) {
    palette[3 * i] = static_cast<std::uint8_t>(i);
    palette[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
    palette[3 * i + 2] = static_cast<std::uint8_t>(37 * i);
  }
  return palette;
}

const Bytes kPalette = [] {
  const Palette palette = distinct_palette();
  return Bytes(palette.begin(), palette.end());
}();

Rendering rendering(std::optional<std::uint8_t> transparent = {}, std::optional<int> level = 6, unsigned threads = 1) {
  Rendering r;
  r.palette = distinct_palette();
  r.transparent = transparent;
  r.png_level = level;
  r.threads = threads;
  return r;
}

// A picture with flat stretches, ramps and noise, row by row.
Bytes picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1) {
  Bytes pixels(std::size_t{width} * height);
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const std::size_t x = i % width;
    const std::size_t y = i / width;
    const std::size_t kind = (x / 32 + y / 16 + seed) % 3;
    pixels[i] = kind == 0   ? static_cast<std::uint8_t>(y)
                : kind == 1 ? static_cast<std::uint8_t>(x / 4 + y)
                            : static_cast<std::uint8_t>(state);
  }
  return pixels;
}

// A frame of which `held` gives the first pixels; the rest are index 0.
Frame frame_of(std::uint16_t width, std::uint16_t height, const Bytes& held) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.held = held;
  frame.zero_tail = std::size_t{width} * height - held.size();
  return frame;
}

Bytes write_png(const Rendering& r, const Frame& frame, std::size_t stripe_bytes = kPngStripeBytes) {
  const std::unique_ptr<FrameWriter> writer = make_png_writer(r, frame.pixels(), stripe_bytes);
  MemorySink sink;
  const Error error = writer->write(frame, sink);
  EXPECT_FALSE(error) << static_cast<int>(error.code);
  return sink.bytes();
}

TEST(PngWriter, WritesIndexedFramesThatDecodersReadBack) {
  struct Case {
    const char* name;
    std::uint16_t width;
    std::uint16_t height;
    std::size_t held;  // pixels the frame holds; the rest are index 0
    std::optional<std::uint8_t> transparent;
  };
  const Case cases[] = {
      {"one pixel", 1, 1, 1, std::nullopt},
      {"one pixel of the zero tail, index 0 transparent", 1, 1, 0, 0},
      {"rows past the first, none held (the frame has no storage)", 3, 2, 0, std::nullopt},
      {"partly held", 5, 3, 7, std::nullopt},
      {"320 x 200, index 255 transparent", 320, 200, 64000, 255},
      {"index 5 transparent", 40, 30, 1200, 5},
      {"one column", 1, 1000, 1000, std::nullopt},
      {"one row of 65535", 65535, 1, 65535, std::nullopt},
      {"65535 x 17, the zero tail from the middle of a row", 65535, 17, 65535 * 9 + 100, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes held = picture(c.width, c.height);
    const Bytes given(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(c.held));
    const Bytes file = write_png(rendering(c.transparent), frame_of(c.width, c.height, given));
    expect_indexed_png(file, c.width, c.height, padded(given, std::size_t{c.width} * c.height), kPalette,
                       c.transparent);
  }
}

// The filter type byte in front of each row of an inflated stream.
std::vector<std::uint8_t> filter_types(const Bytes& file, std::size_t row_bytes, std::size_t height) {
  const std::optional<Bytes> rows = inflate_idat(file, (row_bytes + 1) * height);
  std::vector<std::uint8_t> types;
  if (!rows) return types;
  for (std::size_t y = 0; y < height; ++y) types.push_back((*rows)[y * (row_bytes + 1)]);
  return types;
}

// Every filter choice at a fast level, at the near-optimal ones and at max,
// in many stripes: libspng reads back the same indices and the whole
// palette, pngcheck accepts the file, the rows carry the filters asked for,
// and the bytes are the same on one thread and on eight.
TEST(PngWriter, EveryFilterReadsBackTheSameOnAnyNumberOfThreads) {
  struct Case {
    const char* name;
    std::optional<PngFilter> filter;
    int level;
  };
  const Case cases[] = {
      {"none", PngFilter::none, 6},
      {"sub", PngFilter::sub, 6},
      {"up", PngFilter::up, 6},
      {"average", PngFilter::average, 6},
      {"paeth", PngFilter::paeth, 6},
      {"minsum", PngFilter::minsum, 6},
      {"trial", PngFilter::trial, 6},
      {"trial at 12", PngFilter::trial, 12},
      {"default at max", std::nullopt, kPngLevelMax},
      {"auto", PngFilter::automatic, 6},
      {"default at 1", std::nullopt, 1},
      {"default at 0", std::nullopt, 0},
  };
  // Stripes shorter than the sample trials compare on, and longer ones.
  struct Size {
    std::uint16_t width, height;
    std::size_t stripe_bytes;
  };
  TempDir dir;
  for (const Size size : {Size{301, 97, 3000}, Size{400, 300, 50000}}) {
    const Bytes pixels = picture(size.width, size.height, 3);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size.width) + " x " + std::to_string(size.height));
      Bytes first;
      for (const unsigned threads : {1u, 8u}) {
        Rendering r = rendering(std::nullopt, c.level, threads);
        r.png_filter = c.filter;
        const Bytes file = write_png(r, frame_of(size.width, size.height, pixels), size.stripe_bytes);
        if (first.empty()) {
          first = file;
        } else {
          EXPECT_TRUE(file == first) << "the bytes differ on " << threads << " threads";
        }
      }
      const IndexedPng read = read_indexed_png(first);
      EXPECT_EQ(read.bit_depth, 8);
      EXPECT_EQ(read.indices, pixels);
      EXPECT_EQ(read.palette, kPalette);
      dir.write("filtered.png", first);
      expect_pngcheck_ok(dir.at("filtered.png"));
      const std::vector<std::uint8_t> types = filter_types(first, size.width, size.height);
      ASSERT_EQ(types.size(), std::size_t{size.height});
      const PngFilter filter = c.filter.value_or(default_png_filter(c.level));
      if (filter != PngFilter::minsum && filter != PngFilter::trial && filter != PngFilter::automatic) {
        for (const std::uint8_t type : types) EXPECT_EQ(type, static_cast<std::uint8_t>(filter));
      } else {
        for (const std::uint8_t type : types) EXPECT_LE(type, 4);
        // This picture's noise and ramps take more than one filter.
        if (filter == PngFilter::minsum) {
          EXPECT_NE(std::count(types.begin(), types.end(), types[0]), size.height);
        }
      }
    }
  }
}

// A trial on a stripe shorter than its sample keeps the smallest of the
// single filters and minsum: never larger than any of them.
// At the level trials compare at, a frame within one sample is compressed
// whole with each filter, and the smallest kept.
TEST(PngWriter, TrialIsNoLargerThanAnyFilter) {
  const Bytes pixels = picture(200, 150, 4);
  std::size_t smallest = SIZE_MAX;
  for (const PngFilter filter :
       {PngFilter::none, PngFilter::sub, PngFilter::up, PngFilter::paeth, PngFilter::minsum}) {
    Rendering r = rendering(std::nullopt, kPngTrialLevel);
    r.png_filter = filter;
    smallest = std::min(smallest, write_png(r, frame_of(200, 150, pixels), kOneStripe).size());
  }
  Rendering r = rendering(std::nullopt, kPngTrialLevel);
  r.png_filter = PngFilter::trial;
  EXPECT_EQ(write_png(r, frame_of(200, 150, pixels), kOneStripe).size(), smallest);
}

// --png-compact: the palette up to the highest index used, the smallest
// bit depth that holds it, rows of widths that end inside a byte, tRNS cut
// to the palette or left out, with every filter the rows can take.
TEST(PngWriter, CompactCutsThePaletteAndTheBitDepth) {
  struct Case {
    const char* name;
    std::uint8_t highest;
    std::uint8_t depth;
    std::uint16_t width;
    std::optional<std::uint8_t> transparent;
    std::size_t alpha_entries;  // of the tRNS chunk, 0 for none
  };
  const Case cases[] = {
      {"index 0 alone, one bit", 0, 1, 9, std::nullopt, 0},
      {"up to 1, one bit, 0 transparent", 1, 1, 13, 0, 1},
      {"up to 3, two bits, 2 transparent", 3, 2, 7, 2, 3},
      {"up to 15, four bits, 200 transparent is in no pixel", 15, 4, 5, 200, 0},
      {"up to 16, eight bits", 16, 8, 11, std::nullopt, 0},
      {"up to 255, eight bits, 255 transparent", 255, 8, 33, 255, 256},
  };
  TempDir dir;
  for (const Case& c : cases) {
    for (const PngFilter filter : {PngFilter::none, PngFilter::paeth, PngFilter::trial}) {
      SCOPED_TRACE(std::string(c.name) + ", filter " + kPngFilterNames[static_cast<int>(filter)]);
      const std::uint16_t height = 6;
      Bytes pixels = picture(c.width, height, 7);
      for (std::uint8_t& p : pixels) p = static_cast<std::uint8_t>(p % (c.highest + 1));
      pixels[pixels.size() / 2] = c.highest;
      // The last row's tail is the zero tail.
      const Bytes held(pixels.begin(), pixels.end() - 2);
      pixels[pixels.size() - 1] = pixels[pixels.size() - 2] = 0;
      Rendering r = rendering(c.transparent, 9, 4);
      r.png_compact = true;
      r.png_filter = filter;
      const Bytes file = write_png(r, frame_of(c.width, height, held), 10);
      const IndexedPng read = read_indexed_png(file);
      EXPECT_EQ(read.bit_depth, c.depth);
      EXPECT_EQ(read.indices, pixels);
      EXPECT_EQ(read.palette, Bytes(kPalette.begin(), kPalette.begin() + 3 * (c.highest + 1)));
      EXPECT_EQ(read.alpha.size(), c.alpha_entries);
      if (c.alpha_entries != 0) {
        EXPECT_EQ(read.alpha.back(), 0);
      }
      dir.write("compact.png", file);
      expect_pngcheck_ok(dir.at("compact.png"));
    }
  }
}

TEST(PngWriter, WritesEveryFrameOfARunWithOneWriter) {
  const std::unique_ptr<FrameWriter> writer = make_png_writer(rendering(7), 600, 61);
  for (std::uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const Bytes pixels = picture(30, 20, k);
    MemorySink sink;
    ASSERT_FALSE(writer->write(frame_of(30, 20, pixels), sink));
    expect_indexed_png(sink.bytes(), 30, 20, pixels, kPalette, 7);
  }
}

TEST(PngWriter, EachPngFormatReportsThePictureSizeItsFileGives) {
  // What a batch's gallery shows each output at: the writer's word, which
  // must be the size the file's own header gives, as libspng reads it.
  struct Case {
    const char* name;
    Format format;
    unsigned scale;
    std::optional<std::uint32_t> columns;
    std::uint32_t gap;
  };
  const std::vector<Case> cases = {
      {"a frame", Format::png, 1, {}, 0},
      {"a frame scaled", Format::png, 3, {}, 0},
      {"an animation scaled", Format::apng, 2, {}, 0},
      {"a sheet", Format::sheet, 1, {}, 0},
      {"a sheet of one column, scaled, with gaps", Format::sheet, 2, 1, 3},
  };
  const Bytes pixels = picture(5, 3);
  const std::vector<Frame> frames(3, frame_of(5, 3, pixels));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rendering r = rendering();
    r.scale = c.scale;
    r.sheet.columns = c.columns;
    r.sheet.gap = c.gap;
    const OutputFormat& format = output_format(c.format);
    std::unique_ptr<FrameWriter> writer = format.make(r, pixels.size());
    if (!format.one_file) writer = scaled_writer(std::move(writer), c.scale);
    MemorySink sink;
    ASSERT_FALSE(format.one_file ? writer->write_all(frames, sink) : writer->write(frames[0], sink));
    const IndexedPng file = read_indexed_png(sink.bytes());
    EXPECT_EQ(writer->written_size().width, file.width);
    EXPECT_EQ(writer->written_size().height, file.height);
  }
}

TEST(PngWriter, StripesJoinIntoOneStreamWhateverTheThreads) {
  const std::uint16_t width = 97;
  const std::uint16_t height = 61;
  const Bytes pixels = picture(width, height);
  const Bytes held(pixels.begin(), pixels.end() - 500);
  const Frame frame = frame_of(width, height, held);
  const Bytes expected = padded(held, pixels.size());
  TempDir dir;
  // Stripes of one row, of three, of a part of a row (one row each), of
  // all rows but one, and one stripe.
  for (const std::size_t stripe :
       {std::size_t{98}, std::size_t{3 * 98 + 50}, std::size_t{40}, std::size_t{60 * 98}, kOneStripe}) {
    for (const int level : {0, 1, 6, 9, 12}) {
      SCOPED_TRACE("stripes of " + std::to_string(stripe) + " bytes, level " + std::to_string(level));
      const Bytes one_thread = write_png(rendering(std::nullopt, level, 1), frame, stripe);
      expect_indexed_png(one_thread, width, height, expected, kPalette, std::nullopt);
      dir.write("striped.png", one_thread);
      expect_pngcheck_ok(dir.at("striped.png"));
      for (const unsigned threads : {3u, 16u}) {
        EXPECT_TRUE(write_png(rendering(std::nullopt, level, threads), frame, stripe) == one_thread)
            << threads << " threads";
      }
    }
  }
}

TEST(PngWriter, OneStripeIsLibdeflatesOwnZlibStream) {
  const Bytes pixels = picture(120, 50);
  Bytes rows;
  for (std::size_t y = 0; y < 50; ++y) {
    rows.push_back(0);
    rows.insert(rows.end(), pixels.begin() + static_cast<std::ptrdiff_t>(y * 120),
                pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * 120));
  }
  for (int level = 0; level <= 12; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    Bytes stream(libdeflate_zlib_compress_bound(compressor, rows.size()));
    stream.resize(libdeflate_zlib_compress(compressor, rows.data(), rows.size(), stream.data(), stream.size()));
    libdeflate_free_compressor(compressor);
    Rendering r = rendering(std::nullopt, level);
    r.png_filter = PngFilter::none;
    const std::vector<PngChunk> chunks = png_chunks(write_png(r, frame_of(120, 50, pixels)));
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[2].type, "IDAT");
    EXPECT_TRUE(chunks[2].data == stream);
  }
}

// Flat frames are where a stripe's own end costs the most against the
// little the whole compresses to.
TEST(PngWriter, StripedLargeFramesStayWithinTwoPerCentOfOneStream) {
  const std::uint16_t side = 2048;
  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  const std::vector<std::pair<std::string, Bytes>> pictures = {
      {"flat", Bytes(std::size_t{side} * side, 9)},
      {"mixed", picture(side, side)},
  };
  for (const auto& [name, pixels] : pictures) {
    for (const int level : {1, 3, 6, 9}) {
      SCOPED_TRACE(name + ", level " + std::to_string(level));
      const Frame frame = frame_of(side, side, pixels);
      const Bytes one = write_png(rendering(std::nullopt, level, 1), frame, kOneStripe);
      const Bytes striped = write_png(rendering(std::nullopt, level, threads), frame);
      EXPECT_LE(static_cast<double>(striped.size()), 1.02 * static_cast<double>(one.size()))
          << striped.size() << " bytes against " << one.size();
      EXPECT_EQ(inflate_idat(striped, (std::size_t{side} + 1) * side).has_value(), true);
    }
  }
}

// Without a level a frame gets the one its size and the run call for:
// level 1 up to just under 2048 x 2048 pixels (6 in a batch), level 7 from
// there on.
TEST(PngWriter, WithoutALevelTheFramesSizeAndTheRunChooseIt) {
  struct Case {
    int height;
    bool batch;
    int level;  // the level chosen
    int other;  // another one, which must give other bytes
  };
  for (const Case& c : {Case{2047, false, 1, 7}, Case{2048, false, 7, 1}, Case{2047, true, 6, 1},
                        Case{2048, true, 7, 6}}) {
    SCOPED_TRACE(std::to_string(c.height) + (c.batch ? " in a batch" : ""));
    const Bytes pixels = picture(2048, static_cast<std::uint32_t>(c.height));
    const Frame frame = frame_of(2048, static_cast<std::uint16_t>(c.height), pixels);
    const auto write_at = [&](std::optional<int> level) {
      Rendering r = rendering(std::nullopt, level, 4);
      r.batch = c.batch;
      return write_png(r, frame);
    };
    const Bytes chosen = write_at(std::nullopt);
    EXPECT_TRUE(chosen == write_at(c.level));
    EXPECT_FALSE(chosen == write_at(c.other));
  }
}

// A compact file is asked for to be small: with no level it is made as
// max makes it, and a level given with it still holds.
TEST(PngWriter, CompactWithoutALevelIsMadeAsMax) {
  const Bytes pixels = picture(120, 90, 5);
  const Frame frame = frame_of(120, 90, pixels);
  const auto compact = [&](std::optional<int> level) {
    Rendering r = rendering(std::nullopt, level);
    r.png_compact = true;
    return write_png(r, frame);
  };
  const Bytes unasked = compact(std::nullopt);
  EXPECT_TRUE(unasked == compact(kPngLevelMax));
  EXPECT_FALSE(unasked == compact(kPngDefaultLevel));
  EXPECT_EQ(read_indexed_png(unasked).indices, pixels);
}

TEST(PngWriter, RefusesAnEmptyFrameBeforeWritingAnything) {
  const std::unique_ptr<FrameWriter> writer = make_png_writer(rendering(), 0);
  for (const auto& [width, height] : {std::pair<std::uint16_t, std::uint16_t>{0, 5}, {7, 0}, {0, 0}}) {
    const Error checked = writer->check(width, height);
    EXPECT_EQ(checked.code, ErrorCode::png_zero_side);
    EXPECT_EQ(checked.number(0), width);
    EXPECT_EQ(checked.number(1), height);
    MemorySink sink;
    EXPECT_EQ(writer->write(frame_of(width, height, {}), sink).code, ErrorCode::png_zero_side);
    EXPECT_TRUE(sink.bytes().empty());
  }
  EXPECT_FALSE(writer->check(1, 1));
}

// Takes `room` bytes, then fails as a full disk does.
class FullSink final : public ByteSink {
 public:
  explicit FullSink(std::size_t room) : room_(room) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    ++writes_;
    if (bytes.size() > room_) {
      error_ = ENOSPC;
      return false;
    }
    room_ -= bytes.size();
    return true;
  }
  int writes() const { return writes_; }

 private:
  std::size_t room_;
  int writes_ = 0;
};

TEST(PngWriter, StopsAtTheFirstFailedWrite) {
  const Bytes pixels = picture(300, 300, 5);
  const std::size_t full = write_png(rendering(), frame_of(300, 300, pixels), 1000).size();
  // In the header, in the stream (a chunk of it), in IEND.
  for (const std::size_t room : {std::size_t{10}, std::size_t{900}, full / 2, full - 5}) {
    for (const unsigned threads : {1u, 8u}) {
      SCOPED_TRACE(std::to_string(room) + " bytes of room, " + std::to_string(threads) + " threads");
      const std::unique_ptr<FrameWriter> writer = make_png_writer(rendering(std::nullopt, 6, threads), 90000, 1000);
      FullSink sink(room);
      const Error error = writer->write(frame_of(300, 300, pixels), sink);
      EXPECT_EQ(error.code, ErrorCode::output_write);
      EXPECT_EQ(error.system_error, ENOSPC);
      EXPECT_GE(sink.writes(), 1);
    }
  }
}

}  // namespace
}  // namespace dorvask::test
