// Pictures to look at: animations, sprite sheets, scaled outputs and
// palettes for editors, each written by the built executable in a
// temporary folder and read back by readers of their own: Pillow composes
// every APNG frame as the APNG rules say, libspng reads the PNG frames,
// sheets and swatches, and the palette files are compared byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_support.hpp"
#include "support/png_check.hpp"
#include "support/png_support.hpp"

namespace dorvask::test {
namespace {

// Debian's Python, whose python3-pil reads APNG (build.sh and .ci/run
// install it): a missing Pillow fails the test that needs it.
const std::string kPython = "/usr/bin/python3";
// The script's printed wording is spelled out again in the Apng test's `want` text and searched
// for in the Batch test, so a change to what it prints must be made there too.
const std::string kApngFrames = std::string(DORVASK_SOURCE_DIR) + "/tests/support/apng_frames.py";

// One picture without its colours: palette indices row by row from the top left, with no padding,
// so pixel (x, y) sits at y * width + x. Two equal Pictures say nothing about their palettes;
// tests that care about colours check them separately.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes indices;
};

// Frame k of a stored block: every pixel its own index, different in each
// frame; a block shorter than the frames leaves index 0 at the end. Noise
// compresses so little that a frame's data takes several chunks.
Bytes frames_block(int width, int height, int frames, std::size_t held, bool noise = false) {
  Bytes block;
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  std::uint32_t state = 12345;
  for (int k = 0; k < frames; ++k) {
    for (int i = 0; i < width * height; ++i) {
      // Unsigned arithmetic wraps at 32 bits, which this generator relies on. The noise takes the
      // top byte because the low bits of such a generator repeat after short periods.
      state = state * 1103515245u + 12345u;
      // The patterned value lies in 1 to 251 and is never 0, so an index 0 in a result can be told
      // apart as filling. Pixel 0 is 1 in frame 0 and 30 in frame 1 (1 + 29). Since 251 is prime,
      // the step of 7 goes through 251 pixels before a value repeats.
      block.push_back(static_cast<std::uint8_t>(noise ? state >> 24 : 1 + (i * 7 + k * 29) % 251));
    }
  }
  // Cuts the block when `held` is less than the full size. With 6 x 4 pixels, 3 frames and 30
  // held, 24 bytes make frame 0 and 6 begin frame 1; the other 42 bytes are absent from the input.
  block.resize(held);
  return block;
}

// The seven arguments for a stored block of `frames` frames, after a palette
// switch naming pal.col, reading "in".
Args stored(Args options, int width, int height, int frames, const std::string& output) {
  // The size given is that of all the frames, even when the file "in" holds less; this mismatch is
  // what makes the short block cases. `options` is taken by value, so the caller's list stays as
  // it was.
  options.insert(options.end(), {"-p", "pal.col", std::to_string(width), std::to_string(height),
                                 std::to_string(width * height * frames), "0", std::to_string(frames), output, "in"});
  return options;
}

// Drops the palette and transparency that the reader also returns. Tests that need those call
// read_indexed_png or expect_indexed_png themselves.
Picture read_png(const Bytes& file) {
  const IndexedPng png = read_indexed_png(PngBytes(file.begin(), file.end()));
  return {png.width, png.height, Bytes(png.indices.begin(), png.indices.end())};
}

// The image's frames as the PNG output writes them, one file each, read
// by libspng.
std::vector<Picture> png_frames(const TempDir& dir, int width, int height, int frames) {
  // Runs in the caller's folder, so "pal.col" and "in" must already be there, and passes no
  // --scale: callers enlarge the frames themselves. The expected pictures therefore come from the
  // program's own PNG output, and the tests compare the other formats with it.
  const RunResult result = dir.run(stored({"--format=png", "--pattern"}, width, height, frames, "frame%03d.png"));
  // EXPECT, not ASSERT: a fatal assertion needs a function returning void, and this one returns
  // the pictures.
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<Picture> pictures;
  for (int k = 0; k < frames; ++k) {
    char name[32];
    // The same pattern the program was given, filled in here: frame 0 is frame000.png.
    std::snprintf(name, sizeof name, "frame%03d.png", k);
    pictures.push_back(read_png(read_file(dir.at(name))));
    // Removes the frame once read, so that a later dir.outputs() counts the files under test and
    // not these.
    std::remove(dir.at(name).c_str());
  }
  return pictures;
}

// Repeats pixels without blending, which would make no sense for palette indices. Integer division
// finds the source pixel: at scale 3, output columns 3, 4 and 5 all read source column 1. A scale
// of 1 gives an equal picture.
Picture enlarged(const Picture& picture, unsigned scale) {
  Picture out{picture.width * scale, picture.height * scale, {}};
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x)
      out.indices.push_back(picture.indices[(y / scale) * picture.width + x / scale]);
  }
  return out;
}

// Two lower-case digits a byte, zero-padded, so 5 becomes "05" and byte boundaries stay fixed in
// the text compared with the script's output.
std::string hex(const Bytes& bytes) {
  std::string text;
  // Two digits and the terminating null that snprintf writes.
  char digits[3];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

// Reads a big-endian number, the byte order of PNG chunks. Four bytes must be present from `at`.
// The bytes are widened to unsigned before the shift, as a byte of 0x80 or more shifted by 24 as
// an int would reach the sign bit.
std::uint32_t be32(const Bytes& data, std::size_t at) {
  return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) | (std::uint32_t{data[at + 2]} << 8) |
         data[at + 3];
}

// ---- Animations ----------------------------------------------------------

struct ApngCase {
  // Shown by SCOPED_TRACE when a check fails, to tell which row of the table it was.
  std::string name;
  Args options;  // beside --format=apng
  int width;
  int height;
  int frames;
  std::size_t held;  // bytes of the block the input holds
  // This field and those after it have defaults, so a row can stop after `held`; a row that sets a
  // later one must fill in those before it.
  unsigned scale = 1;
  // In milliseconds. The default is also what the program must write when no --delay is given.
  int delay = 100;
  // As the script prints it: "none", or the transparent index. "none" also means that no tRNS
  // chunk is expected.
  std::string transparency = "none";
  bool noise = false;
};

// Checks one file in three ways: the frames Pillow composes, the still picture a plain PNG reader
// sees, and the raw chunks. Pillow's view alone would not show a wrong chunk order or sequence
// number clearly, and the chunks alone would not show wrong pixels.
TEST(Apng, EveryFrameComposesBackToThePngFrame) {
  DORVASK_LINUX_TOOL("Debian's Python with Pillow");
  // `held` equals width * height * frames except in the short block row, where 72 bytes are
  // announced and 30 given. The noise row has 307200 pixels a frame, enough to spread the data
  // over several chunks.
  const std::vector<ApngCase> cases = {
      {"several frames", {}, 7, 5, 4, 7 * 5 * 4},
      {"one frame", {}, 3, 2, 1, 6},
      {"a short block: index 0 at the end", {}, 6, 4, 3, 30},
      {"delay and transparency", {"--delay=40", "--transparent=5"}, 4, 4, 3, 48, 1, 40, "5"},
      {"a delay of 0", {"--delay=0"}, 2, 2, 2, 8, 1, 0},
      {"scaled", {"--scale=3"}, 5, 3, 3, 45, 3},
      {"frames of several IDAT and fdAT chunks", {}, 640, 480, 2, 640 * 480 * 2, 1, 100, "none", true},
  };
  for (const ApngCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row, so the count of outputs below is not disturbed by the row before.
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.write("in", frames_block(c.width, c.height, c.frames, c.held, c.noise));
    Args options = c.options;
    options.push_back("--format=apng");
    const RunResult result = dir.run(stored(options, c.width, c.height, c.frames, "walk.png"));
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    // Taken before png_frames writes into the same folder. The count of 1 also shows that the
    // inputs, pal.col and in, are not among the outputs.
    const Files files = dir.outputs();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files.count("walk.png"), 1u);
    const Bytes apng = files.at("walk.png");
    std::vector<Picture> expected = png_frames(dir, c.width, c.height, c.frames);
    // The PNG frames were written unscaled, so the enlargement is done here, independently of the
    // program's own --scale.
    for (Picture& frame : expected) frame = enlarged(frame, c.scale);
    const std::uint32_t width = expected[0].width;
    const std::uint32_t height = expected[0].height;

    // What Pillow composes, frame by frame.
    const ShellResult pillow = run_shell(kPython + " " + kApngFrames + " " + dir.at("walk.png"));
    ASSERT_EQ(pillow.status, 0) << pillow.output;
    // The script's whole output is built and compared as one text, so an extra frame or line fails
    // as surely as a wrong one.
    std::ostringstream want;
    want << "frames " << c.frames << " loop 0 size " << width << " " << height << " transparency " << c.transparency
         << "\npalette " << hex(test_palette()) << "\n";
    for (int k = 0; k < c.frames; ++k) {
      // Disposal 0 and blend 0 with a box covering the full canvas mean that a frame replaces the
      // whole picture and stays. What is composed for frame k then depends on no earlier frame and
      // must equal the k-th PNG frame.
      want << "frame " << k << " duration " << c.delay << " disposal 0 blend 0 bbox 0 0 " << width << " " << height
           << "\nindices " << hex(expected[static_cast<std::size_t>(k)].indices) << "\n";
    }
    EXPECT_EQ(pillow.output, want.str());

    // A reader that knows no animation sees frame 0.
    const Picture still = read_png(apng);
    EXPECT_EQ(still.width, width);
    EXPECT_EQ(still.height, height);
    EXPECT_TRUE(still.indices == expected[0].indices);

    // The chunks: acTL before the image data, an fcTL before each frame,
    // IDAT for frame 0 and fdAT after, sequence numbers 0, 1, 2, ... over
    // fcTL and fdAT together, every CRC right.
    std::string sequence;
    // One counter for both chunk types. With three frames of one data chunk each, the fcTL chunks
    // carry 0, 1 and 3 and the fdAT chunks 2 and 4; IDAT has no number.
    std::uint32_t next_number = 0;
    std::string last_type;
    for (const PngChunk& chunk : png_chunks(apng)) {
      EXPECT_TRUE(chunk.crc_matches) << chunk.type;
      // A run of IDAT or fdAT chunks counts once.
      if (chunk.type != last_type) sequence += (sequence.empty() ? "" : " ") + chunk.type;
      // Updated for every chunk, so the fcTL between two frames ends a run and the next frame's
      // fdAT is counted again.
      last_type = chunk.type;
      if (chunk.type == "acTL") {
        ASSERT_EQ(chunk.data.size(), 8u);
        EXPECT_EQ(be32(chunk.data, 0), static_cast<std::uint32_t>(c.frames));
        // The number of plays; 0 means repeat without end, the "loop 0" in the script's output.
        EXPECT_EQ(be32(chunk.data, 4), 0u);
      }
      if (chunk.type == "fcTL" || chunk.type == "fdAT") {
        // gtest evaluates an argument of EXPECT_EQ once, so the counter advances by exactly one
        // for each chunk.
        EXPECT_EQ(be32(chunk.data, 0), next_number++);
      }
      if (chunk.type == "fcTL") {
        // Sequence number, width, height and two offsets of 4 bytes make 20; the delay's two
        // halves of 2 bytes and the disposal and blend bytes make 26.
        ASSERT_EQ(chunk.data.size(), 26u);
        EXPECT_EQ(be32(chunk.data, 4), width);
        EXPECT_EQ(be32(chunk.data, 8), height);
        // The delay is a fraction of a second, high byte first: 0x03E8 is 1000, so the numerator
        // counts milliseconds. A delay of 40 gives 00 28 03 E8 00 00, the last two bytes being
        // disposal and blend.
        EXPECT_TRUE(
            Bytes(chunk.data.begin() + 20, chunk.data.end()) ==
            (Bytes{static_cast<std::uint8_t>(c.delay >> 8), static_cast<std::uint8_t>(c.delay), 0x03, 0xE8, 0, 0}));
      }
    }
    std::string want_sequence = "IHDR PLTE" + std::string(c.transparency == "none" ? "" : " tRNS") + " acTL fcTL IDAT";
    // Starts at 1 because frame 0 is already in the text as "fcTL IDAT". Three frames end in "fcTL
    // IDAT fcTL fdAT fcTL fdAT IEND".
    for (int k = 1; k < c.frames; ++k) want_sequence += " fcTL fdAT";
    EXPECT_EQ(sequence, want_sequence + " IEND");
    expect_pngcheck_ok(dir.at("walk.png"));
  }
}

// Runs the same command twice, to a file and to "-", and compares the bytes, so nothing else may
// be mixed into standard output.
TEST(Apng, GoesToStandardOutputAsToAFile) {
  for (const std::string& kind : {std::string("--format=apng"), std::string("--sheet")}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.write("in", frames_block(3, 2, 3, 18));
    const RunResult to_file = dir.run(stored({kind}, 3, 2, 3, "o"));
    ASSERT_EQ(to_file.status, 0);
    const RunResult to_stdout = dir.run(stored({kind}, 3, 2, 3, "-"));
    EXPECT_EQ(to_stdout.status, 0);
    EXPECT_EQ(to_stdout.err, "");
    EXPECT_TRUE(Bytes(to_stdout.out.begin(), to_stdout.out.end()) == read_file(dir.at("o")));
    // Still just the file "o" from the first run: "-" must not create a file of that name.
    EXPECT_EQ(dir.outputs().size(), 1u);
  }
}

// ---- Sprite sheets -------------------------------------------------------

struct SheetCase {
  // Names the row in a failure message, as in ApngCase.
  std::string name;
  Args options;
  int width;
  int height;
  int frames;
  // The columns the sheet must have, not the option's value: --sheet=10 with 4 frames expects 4.
  std::uint32_t columns;
  // In pixels of the output, already multiplied by the scale: --gap=1 with --scale=2 is entered as
  // 2.
  std::uint32_t gap = 0;
  // A palette index. It fills the gaps and any cells left over after the last frame.
  std::uint8_t background = 0;
  unsigned scale = 1;
};

// The frames tiled as a sheet must be, from the PNG frames.
Picture tiled(const std::vector<Picture>& frames, const SheetCase& c) {
  // Rounds up, so a partly filled last row counts: 5 frames in 3 columns give (5 + 2) / 3 = 2
  // rows. There must be at least one frame and one column, and all frames must have the size of
  // the first.
  const std::uint32_t rows = (static_cast<std::uint32_t>(frames.size()) + c.columns - 1) / c.columns;
  const std::uint32_t w = frames[0].width;
  const std::uint32_t h = frames[0].height;
  // Gaps lie between cells, not around the sheet. Five frames of 3 x 4 in 2 columns with a gap of
  // 2 give 2 * 3 + 2 = 8 by 3 * 4 + 2 * 2 = 16.
  Picture sheet{c.columns * w + (c.columns - 1) * c.gap, rows * h + (rows - 1) * c.gap, {}};
  // The background goes in first and the frames are copied over it, so gaps and empty cells need
  // no code of their own.
  sheet.indices.assign(std::size_t{sheet.width} * sheet.height, c.background);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    // In that same sheet, frame 3 falls in column 1 and row 1, so its top left pixel is at (5, 6).
    const std::uint32_t left = static_cast<std::uint32_t>(k % c.columns) * (w + c.gap);
    const std::uint32_t top = static_cast<std::uint32_t>(k / c.columns) * (h + c.gap);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        sheet.indices[(top + y) * sheet.width + left + x] = frames[k].indices[y * w + x];
      }
    }
  }
  return sheet;
}

TEST(Sheet, TilesThePngFramesLeftToRightThenDown) {
  // A bare --sheet takes the smallest number of columns whose square holds the frames: 2 * 2 is
  // too few for 5 frames, so 3; 9 frames fit 3 exactly; 2 frames need 2.
  const std::vector<SheetCase> cases = {
      {"as square as 5 frames allow", {"--sheet"}, 4, 3, 5, 3},
      {"a square count", {"--sheet"}, 2, 2, 9, 3},
      {"one frame", {"--sheet"}, 5, 2, 1, 1},
      {"two columns with a gap", {"--sheet=2", "--gap=2", "--background=200"}, 3, 4, 5, 2, 2, 200},
      {"one column", {"--sheet=1", "--gap=1"}, 3, 2, 3, 1, 1},
      {"more columns than frames: as many as the frames", {"--sheet=10"}, 3, 3, 4, 4},
      {"scaled, the gap too", {"--sheet=3", "--gap=1", "--background=9", "--scale=2"}, 3, 2, 4, 3, 2, 9, 2},
      {"with --format=png", {"--format=png", "--sheet"}, 2, 3, 2, 2},
  };
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.write("in", frames_block(c.width, c.height, c.frames, static_cast<std::size_t>(c.width * c.height * c.frames)));
    const RunResult result = dir.run(stored(c.options, c.width, c.height, c.frames, "sheet.png"));
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const Files files = dir.outputs();
    ASSERT_EQ(files.size(), 1u);
    std::vector<Picture> frames = png_frames(dir, c.width, c.height, c.frames);
    // Enlarged before tiling, since SheetCase holds the gap in output pixels; enlarging the
    // finished sheet would scale the gap a second time.
    for (Picture& frame : frames) frame = enlarged(frame, c.scale);
    const Picture want = tiled(frames, c);
    const Picture got = read_png(files.at("sheet.png"));
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_TRUE(got.indices == want.indices);
    // Given the palette as well as the pixels, which the Picture comparison above leaves out.
    expect_indexed_png(files.at("sheet.png"), want.width, want.height, want.indices, test_palette(), std::nullopt);
  }
}

// ---- Scale ---------------------------------------------------------------

TEST(Scale, EnlargesPngAndPpmFramesByWholePixels) {
  // 16 is the largest scale the option accepts; PictureOptions tests the refusal of 17.
  for (const unsigned scale : {2u, 5u, 16u}) {
    SCOPED_TRACE(scale);
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.write("in", frames_block(3, 2, 2, 10));  // the second frame ends in index 0
    const std::string option = "--scale=" + std::to_string(scale);
    // Gives big0.png and big1.png, names that cannot clash with the PPM run below in the same
    // folder.
    RunResult result = dir.run(stored({"--format=png", "--pattern", option}, 3, 2, 2, "big%d.png"));
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // Without --pattern the second frame's name is derived from the first: big00.ppm is followed
    // by big00.p01.
    result = dir.run(stored({option}, 3, 2, 2, "big00.ppm"));
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::vector<Picture> frames = png_frames(dir, 3, 2, 2);
    const Files files = dir.outputs();
    // Two PNG and two PPM files. png_frames has already deleted its own, so they do not count
    // here.
    ASSERT_EQ(files.size(), 4u);
    for (int k = 0; k < 2; ++k) {
      const Picture want = enlarged(frames[static_cast<std::size_t>(k)], scale);
      const Bytes& png = files.at("big" + std::to_string(k) + ".png");
      expect_indexed_png(png, want.width, want.height, want.indices, test_palette(), std::nullopt);
      EXPECT_TRUE(files.at(k == 0 ? "big00.ppm" : "big00.p01") ==
                  ppm(static_cast<int>(want.width), static_cast<int>(want.height), want.indices));
    }
  }
}

// Two frames of 1 x 2 pixels at scale 2 become two of 2 x 4. Each pixel turns into a 2 x 2 block,
// which in a picture one block wide is four equal indices in a row. The stream is two complete PPM
// pictures, one directly after the other.
TEST(Scale, StreamsScaledPpmFramesToStandardOutput) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("in", Bytes{1, 2, 3, 4});
  const RunResult result = dir.run(stored({"--scale=2"}, 1, 2, 2, "-"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const Bytes out(result.out.begin(), result.out.end());
  EXPECT_TRUE(out == join({ppm(2, 4, {1, 1, 1, 1, 2, 2, 2, 2}), ppm(2, 4, {3, 3, 3, 3, 4, 4, 4, 4})}));
}

// ---- Palettes for editors ------------------------------------------------

// The files' texts as the formats define them, made here line by line.
std::string gpl(const Bytes& palette, const std::string& name) {
  // `name` is the output's file name without folder and extension, in the letter case it was
  // given. `palette` must hold 768 bytes, three for each of 256 entries.
  std::string text = "GIMP Palette\nName: " + name + "\nColumns: 16\n#\n";
  char line[64];
  for (int i = 0; i < 256; ++i) {
    // Numbers are padded to three places and a tab stands before the entry's name: entry 1 with
    // the colour 7, 80, 200 would read "  7  80 200", a tab, then "Index 1".
    std::snprintf(line, sizeof line, "%3d %3d %3d\tIndex %d\n", palette[3 * i], palette[3 * i + 1], palette[3 * i + 2],
                  i);
    text += line;
  }
  return text;
}

std::string jasc(const Bytes& palette) {
  // Unlike the GIMP text, lines end in a carriage return and a line feed, and the numbers are not
  // padded.
  std::string text = "JASC-PAL\r\n0100\r\n256\r\n";
  for (int i = 0; i < 256; ++i) {
    text += std::to_string(palette[3 * i]) + " " + std::to_string(palette[3 * i + 1]) + " " +
            std::to_string(palette[3 * i + 2]) + "\r\n";
  }
  return text;
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(PaletteOut, WritesEachFormatsExactBytes) {
  // A small palette's worth of entries, the rest 0: the unused entries are
  // written too, in order.
  Bytes palette(768, 0);
  // Four entries of three bytes, mixing one-, two- and three-digit values so that padding in the
  // text formats is put to the test.
  const Bytes used = {0, 0, 0, 255, 255, 255, 7, 80, 200, 63, 1, 10};
  std::copy(used.begin(), used.end(), palette.begin());
  Bytes six_bit = palette;
  // Brings the values into 0 to 63: 255 becomes 63, 80 becomes 20 and 7 becomes 1.
  for (std::uint8_t& value : six_bit) value = static_cast<std::uint8_t>(value >> 2);
  Bytes shown = six_bit;
  // The expected 8-bit colours. Adding 31 before dividing by 63 rounds to the nearest value: 63
  // gives back 255, and 20 gives 5131 / 63 = 81. The 80 it came from is not recovered, so
  // expectations for 6-bit rows must use `shown`, not `palette`.
  for (std::uint8_t& value : shown) value = static_cast<std::uint8_t>((value * 255 + 31) / 63);

  struct PaletteCase {
    std::string name;
    Args args;
    // The bytes written to pal.col, before the program widens any 6-bit values.
    Bytes palette;
    // The path as outputs() reports it, relative to the folder.
    std::string file;
    Bytes bytes;
  };
  // The .act file is the 768 palette bytes and nothing more. The two 6-bit rows use the same
  // palette, once declared and once to be detected, and must both arrive at the widened colours.
  const std::vector<PaletteCase> cases = {
      {"gpl", {"-p", "pal.col", "--palette-out=game.gpl"}, palette, "game.gpl", text_bytes(gpl(palette, "game"))},
      {"act", {"-p", "pal.col", "--palette-out=game.act"}, palette, "game.act", palette},
      {"JASC-PAL", {"-p", "pal.col", "--palette-out=game.pal"}, palette, "game.pal", text_bytes(jasc(palette))},
      {"any letter case",
       {"-p", "pal.col", "--palette-out=GAME.GPL"},
       palette,
       "GAME.GPL",
       text_bytes(gpl(palette, "GAME"))},
      {"in a folder", {"-p", "pal.col", "--palette-out", "sub/x.y.act"}, palette, "sub/x.y.act", palette},
      {"a hidden name keeps its dot, as frame names do",
       {"-p", "pal.col", "--palette-out", "sub/.gpl"},
       palette,
       "sub/.gpl",
       text_bytes(gpl(palette, ".gpl"))},
      {"6-bit palette",
       {"--palette-bits=6", "-p", "pal.col", "--palette-out=vga.pal"},
       six_bit,
       "vga.pal",
       text_bytes(jasc(shown))},
      {"6-bit palette found",
       {"--palette-bits=auto", "--palette-out=vga.gpl", "-p", "pal.col"},
       six_bit,
       "vga.gpl",
       text_bytes(gpl(shown, "vga"))},
  };
  for (const PaletteCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("pal.col", c.palette);
    // Made for every row though two write into it; the count of 1 below shows that an empty folder
    // is not taken for an output.
    dir.make_dir("sub");
    const RunResult result = dir.run(c.args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    const Files files = dir.outputs();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files.count(c.file), 1u);
    // On failure prints the file as text, readable for .gpl and .pal.
    EXPECT_TRUE(files.at(c.file) == c.bytes) << std::string(files.at(c.file).begin(), files.at(c.file).end());
  }
}

TEST(PaletteOut, WritesASwatchThatLibspngReads) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  const RunResult result = dir.run({"-p", "pal.col", "--palette-out=swatch.png"});
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const Bytes file = read_file(dir.at("swatch.png"));
  // Read in full rather than through read_png, because the palette and the transparency are
  // checked too.
  const IndexedPng png = read_indexed_png(PngBytes(file.begin(), file.end()));
  EXPECT_EQ(png.width, 16u);
  EXPECT_EQ(png.height, 16u);
  EXPECT_TRUE(Bytes(png.palette.begin(), png.palette.end()) == test_palette());
  EXPECT_TRUE(png.alpha.empty());
  // Pixel i must show entry i, row by row, so entry 17 is the second pixel of the second row.
  for (std::size_t i = 0; i < png.indices.size(); ++i) EXPECT_EQ(png.indices[i], i);
  expect_pngcheck_ok(dir.at("swatch.png"));
}

// The palette file comes in addition to the normal output. Whole file maps are compared, so a
// missing, extra or differently named file fails.
TEST(PaletteOut, GoesWithAConversionAndABatch) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("in", Bytes{4, 5});
  RunResult result = dir.run(stored({"--palette-out=game.act"}, 1, 1, 2, "o00"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(dir.outputs() == (Files{{"game.act", test_palette()}, {"o00", ppm(1, 1, {4})}, {"o01", ppm(1, 1, {5})}}));
  TempDir batch;
  batch.write("pal.col", test_palette());
  batch.make_dir("art");
  batch.write("art/a.img", join({img_header(1, 1, 0, 1), Bytes{6}}));
  // The palette is named relative to the working folder, so art.act lands beside the folder art,
  // while the picture goes next to its source as art/a.ppm.
  result = batch.run({"--batch", "--quiet", "--palette-out=art.act", "-p", "pal.col", "art"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(batch.outputs() == (Files{{"art.act", test_palette()}, {"art/a.ppm", ppm(1, 1, {6})}}));
}

// ---- A batch: one animation or sheet per file -----------------------------

TEST(Batch, WritesOneAnimationOrSheetPerFileUnderTheFilesName) {
  DORVASK_LINUX_TOOL("Debian's Python with Pillow");
  for (const std::string& kind : {std::string("--format=apng"), std::string("--sheet")}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.make_dir("art");
    // The header's last argument is the length of the data after it: 2 * 2 pixels * 3 frames = 12
    // bytes, and 3 * 1 * 3 = 9 for the other file.
    dir.write("art/walk.img", join({img_header(2, 2, 0, 12), frames_block(2, 2, 3, 12)}));
    dir.write("art/run.img", join({img_header(3, 1, 0, 9), frames_block(3, 1, 3, 9)}));
    const RunResult result =
        dir.run({"--batch", "--quiet", kind, "--frames=3", "--out-dir=out", "-p", "pal.col", "art"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const Files files = dir.outputs();
    ASSERT_EQ(files.size(), 2u);
    for (const auto& [name, width, height] : {std::tuple{"walk", 2, 2}, std::tuple{"run", 3, 1}}) {
      const std::string output = std::string("out/") + name + ".png";
      ASSERT_EQ(files.count(output), 1u) << output;
      // The reference frames are made in a folder of their own, from a stored block with the same
      // bytes as the image file holds after its header.
      TempDir frames;
      frames.write("pal.col", test_palette());
      frames.write("in", frames_block(width, height, 3, static_cast<std::size_t>(width * height * 3)));
      const std::vector<Picture> want = png_frames(frames, width, height, 3);
      if (kind == "--sheet") {
        const Picture sheet = read_png(files.at(output));
        // Three frames need 2 columns, which leaves one cell of the second row at background 0.
        // Just the columns, gap and background of this case are used by tiled().
        EXPECT_TRUE(sheet.indices == tiled(want, {"", {}, width, height, 3, 2}).indices);
      } else {
        const ShellResult pillow = run_shell(kPython + " " + kApngFrames + " " + dir.at(output));
        ASSERT_EQ(pillow.status, 0) << pillow.output;
        for (const Picture& frame : want)
          EXPECT_NE(pillow.output.find("indices " + hex(frame.indices) + "\n"), std::string::npos);
        // rfind from position 0 matches at the very start or not at all, so this asks whether the
        // output begins with the text. The searches above look for each frame's indices anywhere;
        // their order is covered by the Apng test.
        EXPECT_EQ(pillow.output.rfind("frames 3 loop 0", 0), 0u);
      }
    }
  }
}

// ---- The command line: each option's errors ------------------------------

std::string conflict(const std::string& option, const std::string& why) {
  // For errors in the seven-argument form, which end in the whole of kUsage. Commands of another
  // form get that form's usage, so their rows below write the message out.
  return "dorvask: " + option + ": " + why + "\n" + kUsage;
}

TEST(PictureOptions, RefuseWhatTheyCannotMean) {
  const Bytes input = sequence(8);
  // Shared by the PPM and PNG rows that scale a 4096 x 1 frame by 16: 4096 * 16 = 65536 is one
  // more than a side may have.
  const std::string too_large =
      "An output picture of 65536 x 16 pixels is too large (at most 65535 a side and "
      "268435456 in all).\n";
  // The number rows use values just outside the range: 65536 for 16 bits, 256 for an index, 0 and
  // 17 for the scale. The sheet row passes the limit through tiling alone: two frames of 40000
  // side by side make 80000, though one of them would fit.
  run_cases({
      {"--format names apng",
       {"--format=gif", "-p", "pal.col", "1", "1", "1", "0", "1", "o", "in"},
       input,
       1,
       conflict("--format", "'gif' is not ppm, png or apng"),
       {}},
      {"--delay without apng",
       stored({"--delay=5", "--format=png"}, 1, 1, 1, "o.png"),
       input,
       1,
       conflict("--delay", "goes with --format=apng"),
       {}},
      {"--png-compact with apng: the frames share one palette",
       stored({"--format=apng", "--png-compact"}, 1, 1, 1, "o.png"),
       input,
       1,
       conflict("--png-compact", "cuts each frame's palette on its own; an animation's frames share one"),
       {}},
      {"--delay beyond 16 bits",
       stored({"--format=apng", "--delay=65536"}, 1, 1, 1, "o.png"),
       input,
       1,
       conflict("--delay", "'65536' is not a number from 0 to 65535"),
       {}},
      {"--sheet=0",
       stored({"--sheet=0"}, 1, 1, 1, "o.png"),
       input,
       1,
       conflict("--sheet", "'0' is not a number from 1 to 65535"),
       {}},
      {"--sheet= with nothing",
       stored({"--sheet="}, 1, 1, 1, "o.png"),
       input,
       1,
       "dorvask: --sheet: needs a value\n" + kUsage,
       {}},
      {"--sheet with ppm",
       stored({"--sheet", "--format=ppm"}, 1, 1, 1, "o.png"),
       input,
       1,
       conflict("--sheet", "writes one PNG picture; it goes with --format=png or no --format"),
       {}},
      {"--sheet with apng",
       stored({"--format=apng", "--sheet"}, 1, 1, 1, "o.png"),
       input,
       1,
       conflict("--sheet", "writes one PNG picture; it goes with --format=png or no --format"),
       {}},
      {"--pattern with apng",
       stored({"--format=apng", "--pattern"}, 1, 1, 1, "o%d.png"),
       input,
       1,
       conflict("--pattern", "names a file for each frame; an animation or a sheet is one file"),
       {}},
      {"--pattern with --sheet",
       stored({"--sheet", "--pattern"}, 1, 1, 1, "o%d.png"),
       input,
       1,
       conflict("--pattern", "names a file for each frame; an animation or a sheet is one file"),
       {}},
      // The form INPUT OUTPUT as the seven-argument form.
      {"--pattern with apng, two arguments",
       {"--format=apng", "--pattern", "-p", "pal.col", "in", "o%d.png"},
       input,
       1,
       "dorvask: --pattern: names a file for each frame; an animation or a sheet is one file\n"
       "usage: dorvask [options] input output\n" + kUsageHint,
       {}},
      {"--pattern with --sheet, two arguments",
       {"--sheet", "--pattern", "-p", "pal.col", "in", "o%d.png"},
       input,
       1,
       "dorvask: --pattern: names a file for each frame; an animation or a sheet is one file\n"
       "usage: dorvask [options] input output\n" + kUsageHint,
       {}},
      {"--gap without --sheet",
       stored({"--gap=1"}, 1, 1, 1, "o"),
       input,
       1,
       conflict("--gap", "goes with --sheet"),
       {}},
      {"--gap too wide",
       stored({"--sheet", "--gap=65536"}, 1, 1, 1, "o"),
       input,
       1,
       conflict("--gap", "'65536' is not a number from 0 to 65535"),
       {}},
      {"--background without --sheet",
       stored({"--background=1"}, 1, 1, 1, "o"),
       input,
       1,
       conflict("--background", "goes with --sheet"),
       {}},
      {"--background=256",
       stored({"--sheet", "--background=256"}, 1, 1, 1, "o"),
       input,
       1,
       conflict("--background", "'256' is not a number from 0 to 255"),
       {}},
      {"--scale=0",
       stored({"--scale=0"}, 1, 1, 1, "o"),
       input,
       1,
       conflict("--scale", "'0' is not a number from 1 to 16"),
       {}},
      {"--scale=17",
       stored({"--scale=17"}, 1, 1, 1, "o"),
       input,
       1,
       conflict("--scale", "'17' is not a number from 1 to 16"),
       {}},
      {"--scale with --info",
       {"--info", "--scale=2", "in"},
       input,
       1,
       "dorvask: --scale: goes with conversions, not --info\nusage: dorvask --info [--json] [options] "
       "file-or-folder...\ndorvask --help tells more\n",
       {}},
      {"--sheet with --encode",
       {"--encode=0", "--sheet", "-p", "pal.col", "o.img", "in"},
       input,
       1,
       "dorvask: --sheet: takes the frames' size and count from the original; add --like\nusage: dorvask "
       "--encode=CODE [options] -p palette output.img input...\n" +
           kUsageHint,
       {}},
      {"--palette-out with another extension",
       {"-p", "pal.col", "--palette-out=game.txt"},
       std::nullopt,
       1,
       // No arguments point to no form: every form's usage.
       "dorvask: --palette-out: 'game.txt' ends in none of .gpl, .act, .pal or .png\n" + kEveryUsage,
       {}},
      {"--palette-out with no name before the extension",
       {"--palette-out=.gpl", "-p", "pal.col"},
       std::nullopt,
       1,
       "dorvask: --palette-out: '.gpl' ends in none of .gpl, .act, .pal or .png\n" + kEveryUsage,
       {}},
      {"--palette-out with --info",
       {"--info", "--palette-out=a.gpl", "in"},
       input,
       1,
       "dorvask: --palette-out: goes with conversions, not --info\nusage: dorvask --info [--json] "
       "[options] file-or-folder...\ndorvask --help tells more\n",
       {}},
      {"--palette-out and a missing palette",
       {"-p", "none.col", "--palette-out=a.gpl"},
       std::nullopt,
       1,
       "dorvask: none.col: can't read the palette: No such file or directory\n",
       {}},
      {"--palette-out into a missing folder",
       {"-p", "pal.col", "--palette-out=no/a.gpl"},
       std::nullopt,
       1,
       "dorvask: No such file or directory\nCan't open no/a.gpl for output.\n",
       {}},
      {"options after -p without --palette-out stay a usage error",
       {"-p", "pal.col", "--sheet"},
       std::nullopt,
       1,
       kEveryUsage,
       {}},
      {"a scaled frame too wide", stored({"--scale=16"}, 4096, 1, 1, "o"), Bytes(4096, 1), 1, too_large, {}},
      {"a scaled PNG frame too wide",
       stored({"--format=png", "--scale=16"}, 4096, 1, 1, "o.png"),
       Bytes(4096, 1),
       1,
       too_large,
       {}},
      {"a sheet too wide",
       stored({"--sheet=2"}, 40000, 1, 2, "o.png"),
       Bytes(80000, 1),
       1,
       "An output picture of 80000 x 1 pixels is too large (at most 65535 a side and 268435456 in all).\n",
       {}},
      {"an APNG of a frame PNG cannot hold",
       {"--format=apng", "-p", "pal.col", "0", "4", "0", "0", "2", "o.png", "in"},
       input,
       1,
       "PNG cannot hold an image of 0 x 4 pixels.\n",
       {}},
  });
}

}  // namespace
}  // namespace dorvask::test
