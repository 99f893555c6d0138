// Write-back run with the built executable: pictures encoded into an IMG
// file for every code, then converted back by the legacy command line and by
// the PNG output (read by libspng) to the same pixels; the colour rules, the
// header options, patterns, --verbose, and every error, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/codecs.hpp"
#include "support/cli_support.hpp"
#include "support/code_forms.hpp"
#include "support/posix_stand_ins.hpp"
#include "support/png_support.hpp"

namespace dorvask::test {
namespace {

using Args = std::vector<std::string>;

// Each test fills a fresh temporary folder with a palette and input pictures, runs the program
// there, and compares exit status, standard error and output files with values worked out in the
// test. Pictures start as palette indices, so one index list yields both the input in some format
// and the bytes expected after a round trip. Single outcomes are table rows handed to run_cases,
// with stored_img building the expected IMG bytes; tests that need a second run, file modes, links
// or memory limits drive the folder themselves. The palette has to be written before the run, and
// no folder is shared between cases.
const std::string kEncodeUsage = "usage: dorvask --encode=CODE [options] -p palette output.img input...\n" + kUsageHint;

// Indices a frame of every layout holds: runs, detail, a repeated row.
Bytes frame_indices(int width, int height, int frame) {
  // Column 10 onward steps by 37 modulo 256, so neighbours there differ and form no runs: at row 0
  // of frame 0, x 10 gives 370 % 256 = 114 and x 11 gives 151. The first ten columns hold one
  // value, 40 + frame. The repeated row appears only with a height of at least 4, and the frame
  // term makes frames differ, so swapped frames show up in a comparison.
  Bytes out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int row = y == 3 ? 2 : y;  // row 3 repeats row 2
      out.push_back(static_cast<std::uint8_t>(x < 10 ? 40 + frame : (x * 37 + row * 11 + frame * 5) % 256));
    }
  }
  return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The picture as an RGB PPM, an RGB PAM, or an indexed PNG, in the test palette's colours.
Bytes as_ppm(int width, int height, const Bytes& indices) { return ppm(width, height, indices); }

// Reuses ppm for the index-to-colour step and cuts off its header, whose length comes from
// rebuilding the same text: for 3 x 2 that is 11 bytes. The header string here must match what ppm
// writes, or the pixels would start at the wrong byte.
Bytes as_pam(int width, int height, const Bytes& indices) {
  const Bytes pixels = ppm(width, height, indices);
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  return join({text("P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                    "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n"),
               Bytes(pixels.begin() + static_cast<std::ptrdiff_t>(header.size()), pixels.end())});
}

Bytes as_png(int width, int height, const Bytes& indices) {
  return indexed_png(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), indices, test_palette());
}

// Reads a little-endian value: bytes 0x2C, 0x01 give 0x2C | 0x100 = 300. at() throws past the end,
// so a truncated file fails the test instead of reading stray memory.
std::uint16_t u16_at(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

// The text expected on standard error when a header's block size differs from width times height.
// For 40 x 6 and a block of 100 bytes the second line reads "(40, 6) != 100."
std::string size_warning(int width, int height, int size) {
  return "IMG file size isn't a multiple of the image height and width.\n(" + std::to_string(width) + ", " +
         std::to_string(height) + ") != " + std::to_string(size) + ".\n";
}

// Gives the names the legacy command line counts up to from its first output name o00: 0 gives o00
// and 12 gives o12.
std::string numbered(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "o%02d", k);
  return name;
}

// Every code in every frame form it has, through a header and (but for
// code 1, which only a header names) as a raw block; each converted back
// with the legacy command line and, frame by frame, to PNG.
TEST(WriteBack, EveryCodeConvertsBackToTheSamePixels) {
  // The width has to stay within 256 for the fixed-stride layouts, and the height above 3 so that
  // frame_indices includes its repeated row.
  const int width = 40;
  const int height = 6;
  // Runs on across codes and frames rather than restarting, so single-frame forms also rotate
  // through the three input formats instead of all taking PNG.
  int kind = 0;
  for (const CodeForm& form : code_forms()) {
    const std::uint16_t code = form.code;
    // A 16-bit code needs at most "0xffff" and the terminator, 7 of the 8 bytes.
    char hex_code[8];
    std::snprintf(hex_code, sizeof hex_code, "0x%x", static_cast<unsigned>(code));
    for (const bool raw : {false, true}) {
      if (raw && form.needs_header) continue;
      SCOPED_TRACE(hex_code + (" with " + std::to_string(form.frames) + " frames") + (raw ? ", raw" : ""));
      TempDir dir;
      dir.write("pal.col", test_palette());
      // The output name precedes the inputs on the command line, which lets the loop below simply
      // append one name per frame.
      Args args = {std::string("--encode=") + hex_code, "-p", "pal.col", "out.img"};
      if (raw) args.insert(args.begin() + 1, "--raw");
      std::vector<Bytes> frames;
      for (int f = 0; f < form.frames; ++f) {
        frames.push_back(frame_indices(width, height, f));
        // PNG, PPM and PAM inputs in turn.
        const std::string name = "in" + std::to_string(f);
        const int format = kind++ % 3;
        dir.write(name, format == 0 ? as_png(width, height, frames.back())
                                    : format == 1 ? as_ppm(width, height, frames.back())
                                                  : as_pam(width, height, frames.back()));
        args.push_back(name);
      }
      const RunResult encoded = dir.run(args);
      // Stops here on failure, since the steps below all need out.img.
      ASSERT_EQ(encoded.status, 0) << encoded.err;
      EXPECT_EQ(encoded.err, "");
      const Files written = dir.outputs();
      // Exactly one new file also means that no temporary file was left beside the output.
      ASSERT_EQ(written.size(), 1u);
      const Bytes file = written.at("out.img");
      std::size_t size = file.size();
      if (!raw) {
        ASSERT_GE(file.size(), 12u);
        // Without --lead the four lead bytes are zero; width, height, code and block size follow
        // as 16-bit values at 4, 6, 8 and 10.
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), Bytes(4, 0));
        EXPECT_EQ(u16_at(file, 4), width);
        EXPECT_EQ(u16_at(file, 6), height);
        EXPECT_EQ(u16_at(file, 8), code);
        // The size field counts the block alone, so the 12 header bytes come off before the
        // comparison. From here on size means the block's length in both the raw and the header
        // run.
        size = file.size() - 12;
        EXPECT_EQ(u16_at(file, 10), size);
      }

      // Back through the legacy command line.
      Args legacy = {"-p", "pal.col", "0", "0", "0", "1", std::to_string(form.frames), "o00", "out.img"};
      if (raw) {
        legacy = {"-p", "pal.col", std::to_string(width), std::to_string(height), std::to_string(size),
                  std::to_string(code), std::to_string(form.frames), "o00", "out.img"};
      }
      const RunResult back = dir.run(legacy);
      EXPECT_EQ(back.status, 0);
      // The warning compares the block with a single frame's 240 pixels, whatever the frame count:
      // two stored frames, 480 bytes, would warn although nothing is wrong with them. A raw block
      // is described by the options and brings no warning.
      const bool warns = !raw && size != static_cast<std::size_t>(width * height);
      EXPECT_EQ(back.err, warns ? size_warning(width, height, static_cast<int>(size)) : "");
      for (int f = 0; f < form.frames; ++f) {
        EXPECT_EQ(dir.outputs()[numbered(f)], ppm(width, height, frames[static_cast<std::size_t>(f)])) << "frame " << f;
      }

      // Back to PNG, read by libspng: the same indices and the whole palette.
      Args to_png = legacy;
      to_png.insert(to_png.begin(), {"--format=png", "--pattern"});
      // The output name is second from the end in both variants, and counting from the end is
      // unaffected by the two options just inserted at the front. The pattern numbers frames from
      // 0: back0.png, back1.png and so on.
      to_png[to_png.size() - 2] = "back%d.png";
      const RunResult png = dir.run(to_png);
      EXPECT_EQ(png.status, 0);
      for (int f = 0; f < form.frames; ++f) {
        const IndexedPng read = read_indexed_png(dir.outputs()["back" + std::to_string(f) + ".png"]);
        EXPECT_EQ(read.width, static_cast<std::uint32_t>(width));
        EXPECT_EQ(read.indices, frames[static_cast<std::size_t>(f)]) << "frame " << f;
        EXPECT_EQ(read.palette, test_palette());
      }
    }
  }
}

// Splits a command line of plain words, as --verbose prints it here.
Args words(const std::string& line) {
  // Splits at white space and knows no quoting, so it suits only commands whose file names contain
  // no blanks. An empty line gives an empty list.
  std::istringstream in(line);
  Args out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

TEST(WriteBack, AutoPicksTheSmallestAndVerboseSaysHowToConvertBack) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  // One index throughout: the byte run-length stream is by far the smallest.
  const Bytes flat(64 * 20, 9);
  dir.write("flat.png", as_png(64, 20, flat));
  const RunResult result = dir.run({"--encode=auto", "--verbose", "-p", "pal.col", "flat.img", "flat.png"});
  EXPECT_EQ(result.status, 0);
  // The form INPUT OUTPUT, whose output's extension names the format.
  const std::string command = "dorvask -p pal.col flat.img flat-back.png";
  // The 1280 equal pixels make ten runs of 128, the longest a packet can hold, at two bytes each:
  // 20 bytes against 1280 for the stored block.
  EXPECT_EQ(result.err, "dorvask: flat.img: compression 0x2, data block of 20 bytes.\ndorvask: Convert it back with: " +
                            command + "\n");
  EXPECT_EQ(dir.outputs()["flat.img"].size(), 12u + 20u);

  Args back = words(command);
  // The first word is the program's own name, which run() does not take among its arguments. The
  // same string was matched against the printed text above, so what runs here is the command the
  // user is told to type.
  back.erase(back.begin());
  EXPECT_EQ(dir.run(back).status, 0);
  EXPECT_EQ(read_indexed_png(dir.outputs()["flat-back.png"]).indices, flat);

  // Several netpbm frames, a raw block: PPM back, the block described by
  // options, the frames numbered as the form numbers them.
  const Bytes a = as_ppm(3, 2, {1, 2, 3, 4, 5, 6});
  const Bytes b = as_ppm(3, 2, {6, 5, 4, 3, 2, 1});
  dir.write("a.ppm", a);
  dir.write("b.ppm", b);
  // Two stored frames of 3 x 2 make the 12 bytes expected below. A raw block has no header to
  // describe it, so the printed command must name dimensions, code, size and frame count; without
  // them the block could not be converted back.
  const RunResult raw = dir.run({"--encode=auto", "--raw", "--verbose", "-p", "pal.col", "ab.bin", "a.ppm", "b.ppm"});
  EXPECT_EQ(raw.status, 0);
  const std::string raw_command = "dorvask --raw=3x2 --code=0 --size=12 --frames=2 -p pal.col ab.bin ab-back.ppm";
  EXPECT_EQ(raw.err, "dorvask: ab.bin: compression 0, data block of 12 bytes.\ndorvask: Convert it back with: " +
                         raw_command + "\n");
  back = words(raw_command);
  back.erase(back.begin());
  const RunResult raw_back = dir.run(back);
  EXPECT_EQ(raw_back.status, 0) << raw_back.err;
  EXPECT_EQ(raw_back.err, "");
  EXPECT_TRUE(dir.outputs()["ab-back-000.ppm"] == a);
  EXPECT_TRUE(dir.outputs()["ab-back-001.ppm"] == b);
}

// Takes colours instead of indices, so a case can hold a colour the palette lacks. The caller
// supplies 3 * width * height bytes; nothing here checks the count.
Bytes rgb_ppm(int width, int height, const Bytes& rgb) {
  return join({text("P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n"), rgb});
}

// The stored block (code 0) behind a zero header.
Bytes stored_img(int width, int height, const Bytes& indices) {
  // Writes width, height, code 0 and block size, low byte first. For 2 x 1 the header is 0 0 0 0,
  // 2 0, 1 0, 0 0, 2 0. The size is the length of the whole index list, so several frames are
  // passed as one list: 1 x 1 with three indices has size 3. Values above 65535 would lose their
  // upper bits.
  Bytes out = {0, 0, 0, 0};
  for (const int field : {width, height, 0, static_cast<int>(indices.size())}) {
    out.push_back(static_cast<std::uint8_t>(field));
    out.push_back(static_cast<std::uint8_t>(field >> 8));
  }
  return join({out, indices});
}

// One run and its complete outcome. The palette comes last and has a default, so a row in a table
// can leave it out; only the --palette-bits case replaces it.
struct Case {
  std::string name;
  // Passed to the program whole, including --encode and the palette option; encode0 builds the
  // usual form.
  Args args;  // after --encode=0 -p pal.col out.img ... as the case needs
  std::vector<std::pair<std::string, Bytes>> inputs;
  int status;
  std::string err;
  // The new files expected after the run, by name with their bytes. Empty braces in an error case
  // state that the run created nothing.
  Files files;
  Bytes palette = test_palette();
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder per case keeps one case's output from satisfying or disturbing the next.
    TempDir dir;
    dir.write("pal.col", c.palette);
    for (const auto& [name, bytes] : c.inputs) dir.write(name, bytes);
    expect_result(dir, dir.run(c.args), c.status, c.err, c.files);
  }
}

// Options go ahead of the palette and output, inputs at the end: encode0({"in"}, {"--nearest"})
// becomes --encode=0 --nearest -p pal.col out.img in. Cases with another code or operand order
// spell their arguments out.
Args encode0(Args inputs, Args options = {}) {
  Args args = {"--encode=0"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-p", "pal.col", "out.img"});
  args.insert(args.end(), inputs.begin(), inputs.end());
  return args;
}

// Test palette entry i is (i, i ^ 0xA5, 255 - i).
Bytes colour(int i) {
  // The first component is i itself, so no two entries share a colour and an exact lookup has a
  // single answer. colour(3) is (3, 0xA6, 252), the opaque pixel written out by hand in the PAM
  // cases below.
  return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i ^ 0xA5), static_cast<std::uint8_t>(255 - i)};
}

TEST(WriteBack, ColoursToIndices) {
  // The pixels stay 0, 1, 2 while the picture's palette is swapped, so the colours shown belong to
  // palette entries 2, 1, 0. Those are the indices expected; keeping the picture's own numbers
  // would give 0, 1, 2 and fail.
  PngPicture reordered = indexed_picture(3, 1, {0, 1, 2}, test_palette());
  std::swap(reordered.palette[0], reordered.palette[2]);  // entry 0 shows palette colour 2
  PngPicture short_palette = indexed_picture(3, 1, {0, 1, 2}, test_palette());
  short_palette.palette.resize(3);
  PngPicture keyed = indexed_picture(2, 1, {7, 8}, test_palette());
  // Nine alpha values cover entries 0 to 8, the highest index in the picture. The second pixel is
  // transparent, yet the case needs no --transparent, unlike the PAM case, where a transparent
  // pixel has no index to keep.
  keyed.palette_alpha = Bytes(9, 255);
  keyed.palette_alpha[8] = 0;  // entry 8 is transparent, and the palette equal: indices kept
  Bytes six_bit(768);
  // Scaling 6 bits to 8 multiplies by 255/63 and rounds: 15, 16, 17 become 60.7, 64.8, 68.8, that
  // is 61, 65, 69. The bytes repeat every 64 entries, so 69, 133 and 197 show the same colour as
  // entry 5, and the expected index is the lowest of the four.
  for (std::size_t i = 0; i < 768; ++i) six_bit[i] = static_cast<std::uint8_t>(i % 64);
  const Bytes off_palette = {1, 1, 1};  // (1, 1, 1) is no entry's colour
  // The distances for --nearest from (100, 200, 150): entry 102 is (102, 195, 153), giving 4 + 25
  // + 9 = 38; entry 99 is (99, 198, 156), giving 1 + 4 + 36 = 41; entry 105 is (105, 204, 150),
  // giving 25 + 16 + 0 = 41. Keeping out 102 therefore leaves the tie. In the PAM cases (9, 9, 9)
  // is no palette colour, so index 77 can come only from the option.
  run_cases({
      {"exact RGB", encode0({"in"}), {{"in", rgb_ppm(2, 1, join({colour(200), colour(3)}))}}, 0, "",
       {{"out.img", stored_img(2, 1, {200, 3})}}},
      {"indexed PNG with the palette keeps its indices", encode0({"in"}), {{"in", write_png(keyed)}}, 0, "",
       {{"out.img", stored_img(2, 1, {7, 8})}}},
      {"a shorter PLTE equal to the palette's first entries", encode0({"in"}), {{"in", write_png(short_palette)}}, 0,
       "", {{"out.img", stored_img(3, 1, {0, 1, 2})}}},
      {"another palette order: by colour", encode0({"in"}), {{"in", write_png(reordered)}}, 0, "",
       {{"out.img", stored_img(3, 1, {2, 1, 0})}}},
      {"a colour the palette lacks", encode0({"in"}), {{"in", rgb_ppm(2, 1, join({colour(5), off_palette}))}}, 1,
       "dorvask: Picture in: the colour at x 1, y 0 (1, 1, 1) is not in the palette; --nearest maps it "
       "to the nearest entry.\n",
       {}},
      // (100, 200, 150) lies at squared distance 38 from entry 102, and 41
      // from both 99 and 105.
      {"--nearest", encode0({"in"}, {"--nearest"}), {{"in", rgb_ppm(1, 1, {100, 200, 150})}}, 0, "",
       {{"out.img", stored_img(1, 1, {102})}}},
      {"--keep-out: the lower of a tie; exact colours still match kept-out entries",
       encode0({"in"}, {"--nearest", "--keep-out=102,0-5"}), {{"in", rgb_ppm(2, 1, join({{100, 200, 150}, colour(3)}))}},
       0, "", {{"out.img", stored_img(2, 1, {99, 3})}}},
      {"transparent pixels without --transparent", encode0({"in"}),
       {{"in", join({text("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nENDHDR\n"), {3, 0xA6, 252, 255, 9, 9, 9, 0}})}},
       1, "dorvask: Picture in: the pixel at x 1, y 0 is transparent; --transparent=INDEX says which index "
          "it takes.\n", {}},
      {"--transparent", encode0({"in"}, {"--transparent=77"}),
       {{"in", join({text("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nENDHDR\n"), {3, 0xA6, 252, 255, 9, 9, 9, 0}})}},
       0, "", {{"out.img", stored_img(2, 1, {3, 77})}}},
      // Entry 5 holds 15, 16, 17: shown as 61, 65, 69.
      {"--palette-bits=6", encode0({"in"}, {"--palette-bits=6"}), {{"in", rgb_ppm(1, 1, {61, 65, 69})}}, 0, "",
       {{"out.img", stored_img(1, 1, {5})}}, six_bit},
  });
}

// --png-compact files come back with their indices, at every bit depth and
// with a PLTE shorter than the palette: read as indices, since the PLTE is
// the palette file's first entries. Entry 1 has entry 0's colour here, so a
// reader that went by colour would make every 1 a 0.
TEST(WriteBack, CompactPngFilesKeepTheirIndices) {
  Bytes palette = test_palette();
  std::copy(palette.begin(), palette.begin() + 3, palette.begin() + 3);
  // The highest index decides both the bit depth and the palette length: 9 needs 4 bits and gives
  // 10 entries, fewer than the 16 that depth allows, while 200 needs 8 bits and gives 201 entries.
  struct Depth {
    std::uint8_t highest;
    const char* depth;
  };
  for (const Depth d : {Depth{1, "1"}, Depth{3, "2"}, Depth{9, "4"}, Depth{200, "8"}}) {
    SCOPED_TRACE(std::string("bit depth ") + d.depth);
    TempDir dir;
    dir.write("pal.col", palette);
    // Eleven pixels do not fill whole bytes below 8 bits: a row takes 11, 22 or 44 bits, so its
    // last byte is partly padding, which the reader must not take for pixels.
    const int width = 11, height = 5;
    Bytes indices;
    for (int i = 0; i < width * height; ++i) {
      indices.push_back(static_cast<std::uint8_t>((i * 7 + i / 3) % (d.highest + 1)));
    }
    // Guarantees that the highest index occurs. For 200 the formula alone reaches only 198 within
    // these 55 pixels (i = 27 gives 189 + 9), and the palette would come out two entries shorter
    // than the check below expects.
    indices[20] = d.highest;
    dir.write("in.img", stored_img(width, height, indices));
    // Both filters work in one folder, the second overwriting pic.png and back.img; each run's
    // status is checked before its files are read.
    for (const char* filter : {"--png-filter=none", "--png-filter=trial"}) {
      const RunResult png = dir.run({"--format=png", "--png-compact", filter, "-p", "pal.col", "0", "0", "0", "1", "1",
                                     "pic.png", "in.img"});
      ASSERT_EQ(png.status, 0) << png.err;
      const IndexedPng read = read_indexed_png(read_file(dir.at("pic.png")));
      EXPECT_EQ(std::to_string(read.bit_depth), d.depth);
      EXPECT_EQ(read.palette.size(), 3u * (d.highest + 1));
      const RunResult back = dir.run({"--encode=0", "-p", "pal.col", "back.img", "pic.png"});
      EXPECT_EQ(back.status, 0) << back.err;
      EXPECT_EQ(read_file(dir.at("back.img")), stored_img(width, height, indices)) << filter;
    }
  }
}

TEST(WriteBack, HeaderLeadBytesAndPatterns) {
  // Two one-pixel pictures with different indices, so the stored block spells out which files were
  // read and in what order: 5, 6, 5 for the plain pattern, and 6, 5 when numbering starts at 1.
  const Bytes one = as_ppm(1, 1, {5});
  const Bytes two = as_ppm(1, 1, {6});
  Bytes led = stored_img(1, 1, {5});
  // The temporary list lives until the end of this statement, long enough for the copy. The
  // option's hex digits, in either case, are expected in the file in the order they are typed.
  std::copy_n(Bytes{0xC0, 0xC1, 0xC2, 0xC3}.begin(), 4, led.begin());
  run_cases({
      {"--lead", encode0({"in"}, {"--lead=C0c1C2c3"}), {{"in", one}}, 0, "", {{"out.img", led}}},
      {"a pattern counts the frames up to the first missing number", encode0({"w%03d.ppm"}, {"--pattern"}),
       {{"w000.ppm", one}, {"w001.ppm", two}, {"w002.ppm", one}}, 0, "",
       {{"out.img", stored_img(1, 1, {5, 6, 5})}}},
      {"a frame after the missing number is a gap", encode0({"w%03d.ppm"}, {"--pattern"}),
       {{"w000.ppm", one}, {"w001.ppm", two}, {"w002.ppm", one}, {"w004.ppm", two}}, 1,
       "dorvask: The pattern w%03d.ppm has no picture w003.ppm, but has w004.ppm; the frames are "
       "numbered without a gap.\n",
       {}},
      {"--start-number", encode0({"w%d.ppm"}, {"--pattern", "--start-number=1"}),
       {{"w0.ppm", one}, {"w1.ppm", two}, {"w2.ppm", one}}, 0, "", {{"out.img", stored_img(1, 1, {6, 5})}}},
      {"no file for the first number", encode0({"w%03d.ppm"}, {"--pattern"}), {{"w001.ppm", one}}, 1,
       "dorvask: No picture for the pattern w%03d.ppm: w000.ppm does not exist (--start-number gives "
       "the first number).\n",
       {}},
  });
}

TEST(WriteBack, ErrorsNameTheirCauseAndWriteNothing) {
  const Bytes small = as_ppm(2, 1, {1, 2});
  const Bytes old = stored_img(3, 1, {7, 8, 9});
  Bytes big(300 * 300);
  // Stepping by 7919 modulo 251 adds 138 each time, so no two neighbours are equal and run-length
  // codes gain nothing on these 90000 pixels. In a 256-byte stride, pixel 256 of row 0 would share
  // its byte with pixel 0 of row 1; they are 188 and 236, hence the error at x 0, y 1.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7919 % 251);
  const Bytes noise = as_ppm(300, 300, big);
  std::vector<std::pair<std::string, Bytes>> thirty_two;
  Args many;
  // One picture more than the frame table's 31, each a single pixel, so that the frame count is
  // the only limit met.
  for (int i = 0; i < 32; ++i) {
    thirty_two.emplace_back(std::string("f").append(std::to_string(i)), as_ppm(1, 1, {static_cast<std::uint8_t>(i)}));
    many.push_back(std::string("f").append(std::to_string(i)));
  }
  Args many_args = {"--encode=2", "-p", "pal.col", "out.img"};
  many_args.insert(many_args.end(), many.begin(), many.end());
  // In the 0x900 case the 16 pixels also parse as sparse records: two 32-bit offsets, both 8, then
  // at byte 8 a record of width 16 and height 1 whose row is 14 zeros and the 2 literals 5 and 6.
  // That makes two valid frames of 16 x 1, so a reader could not tell that a single stored picture
  // was meant.
  run_cases({
      {"no palette", {"--encode=0", "out.img", "in"}, {{"in", small}}, 1, kEncodeUsage, {}},
      {"no input", {"--encode=0", "-p", "pal.col", "out.img"}, {}, 1, kEncodeUsage, {}},
      {"missing input", encode0({"in"}), {}, 1, "dorvask: Can't open in for input: No such file or directory\n", {}},
      {"unknown code", {"--encode=7", "-p", "pal.col", "out.img", "in"}, {{"in", small}}, 1,
       "dorvask: Unsupported compression format 0x7.\n", {}},
      {"one-frame code, two inputs", {"--encode=0x100", "-p", "pal.col", "out.img", "in", "in"}, {{"in", small}}, 1,
       "dorvask: Compression 0x100 cannot hold 2 frames.\n", {}},
      {"32 frames in the frame table", many_args, thirty_two, 1, "dorvask: Compression 0x2 holds at most 31 frames, not 32.\n",
       {}},
      {"code 1 without a header", {"--encode=1", "--raw", "-p", "pal.col", "out.img", "in"}, {{"in", small}}, 1,
       "dorvask: Compression 0x1 is read only through an IMG header; without one, 0 and 0x800 store the "
       "same block.\n", {}},
      {"a block the header cannot hold, the old file stays", encode0({"in"}), {{"in", noise}, {"out.img", old}}, 1,
       "dorvask: Compression 0 gives a block of 90000 bytes; the IMG header's 16-bit size holds at most "
       "65535 (--raw writes the block without a header).\n",
       {}},
      {"auto finds no code", {"--encode=auto", "-p", "pal.col", "out.img", "in"}, {{"in", noise}}, 1,
       "dorvask: out.img: no compression holds the image in a block of at most 65535 bytes; --raw writes the block "
       "without a header.\n",
       {}},
      {"wide rows in the fixed stride", {"--encode=0x100", "--raw", "-p", "pal.col", "out.img", "in"},
       {{"in", noise}}, 1,
       "dorvask: Compression 0x100 cannot hold this picture: rows of 300 pixels run on into the next "
       "row, which differs at x 0, y 1.\n",
       {}},
      // Fixed-stride pixels whose bytes are also two frames' records.
      {"a block that would show other frames", {"--encode=0x900", "--raw", "-p", "pal.col", "out.img", "in"},
       {{"in", as_ppm(16, 1, {8, 0, 0, 0, 8, 0, 0, 0, 16, 0, 1, 0, 14, 2, 5, 6})}}, 1,
       "dorvask: Compression 0x900: the block would be read as 2 frames, not 1, so nothing was written; "
       "--encode chooses another code.\n",
       {}},
      {"frames of two sizes", encode0({"a", "b"}), {{"a", small}, {"b", as_ppm(1, 2, {1, 2})}}, 1,
       "dorvask: Picture b is 1 x 2, but a is 2 x 1; every frame has the same size.\n", {}},
      {"not a picture", encode0({"in"}), {{"in", text("hello")}}, 1,
       "dorvask: Picture in is neither PNG nor binary PPM, PGM or PAM.\n", {}},
      {"the output is an input", encode0({"in", "out.img"}), {{"in", small}, {"out.img", small}}, 1,
       "dorvask: out.img is the same file as the input out.img; nothing written.\n", {}},
      {"a stream operand", {"--encode=0", "-p", "pal.col", "out.img", "-"}, {}, 1,
       "dorvask: --encode: reads and writes files; - (a standard stream) is not one\n" + kEncodeUsage, {}},
      {"--keep-out of every entry", encode0({"in"}, {"--nearest", "--keep-out=0-255"}), {{"in", small}}, 1,
       "dorvask: --keep-out: leaves no palette entry for --nearest\n" + kEncodeUsage, {}},
      {"a missing folder", {"--encode=0", "-p", "pal.col", "no/out.img", "in"}, {{"in", small}}, 1,
       "dorvask: Can't open no/out.img for output: No such file or directory\n", {}},
      {"a missing palette", {"--encode=0", "-p", "none.col", "out.img", "in"}, {{"in", small}}, 1,
       "dorvask: none.col: can't read the palette: No such file or directory\n", {}},
  });
}

TEST(WriteBack, ReplacesAnExistingFileWhole) {
  DORVASK_POSIX_ONLY("permission bits kept by a replacement");
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("in", as_ppm(2, 1, {1, 2}));
  dir.write("out.img", stored_img(3, 1, {7, 8, 9}));
  // Sets the mode explicitly, so the check at the end does not depend on the umask the test runs
  // under.
  ASSERT_EQ(::chmod(dir.at("out.img").c_str(), 0640), 0);
  const RunResult result = dir.run(encode0({"in"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.outputs().size(), 0u);  // the fixture's name, with new content and no temporary file beside it
  struct stat status {};
  ASSERT_EQ(::stat(dir.at("out.img").c_str(), &status), 0);
  // The old file had 15 bytes, so 14 shows that the new content replaced it with no tail left
  // over.
  EXPECT_EQ(status.st_size, 12 + 2);
  EXPECT_EQ(status.st_mode & 07777u, 0640u);  // the old file's permissions
}

TEST(WriteBack, FollowsLinksAndWritesDevicesInPlace) {
  DORVASK_POSIX_ONLY("symbolic links and /dev/null");
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("in", as_ppm(2, 1, {1, 2}));
  dir.write("real.img", stored_img(3, 1, {7, 8, 9}));
  // The target is relative and resolves against the link's own folder, wherever the temporary
  // folder lies.
  ASSERT_EQ(::symlink("real.img", dir.at("out.img").c_str()), 0);
  EXPECT_EQ(dir.run(encode0({"in"})).status, 0);
  struct stat status {};
  // lstat looks at the link itself, where stat would follow it. Renaming a new file over out.img
  // would turn the link into a regular file and leave real.img at its old 15 bytes; the two checks
  // together rule that out.
  ASSERT_EQ(::lstat(dir.at("out.img").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  ASSERT_EQ(::stat(dir.at("real.img").c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 12 + 2);

  // A device is written, never renamed over.
  const RunResult result = dir.run({"--encode=0", "-p", "pal.col", "/dev/null", "in"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // Still a character device after the run: a rename over it would have left a regular file in its
  // place.
  ASSERT_EQ(::stat("/dev/null", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}

// A PNG chunk: length, type, data and the CRC over type and data.
Bytes png_chunk(const std::string& type, const Bytes& data) {
  // The length field counts the data alone, while the CRC covers type and data, which is why those
  // two are joined first. An IEND chunk without data comes out as four zero bytes, the four
  // letters, then AE 42 60 82.
  Bytes typed = join({text(type), data});
  std::uint32_t crc = 0xFFFFFFFF;
  for (const std::uint8_t byte : typed) {
    crc ^= byte;
    // Subtracting the low bit from zero gives all ones or all zeros, so the polynomial is applied
    // only when the bit shifted out was 1.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc ^= 0xFFFFFFFF;
  const auto be32 = [](std::uint32_t v) {
    // PNG stores its integers high byte first, the reverse of the IMG header: a length of 13
    // becomes 0, 0, 0, 13.
    return Bytes{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                 static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  };
  return join({be32(static_cast<std::uint32_t>(data.size())), typed, be32(crc)});
}

// A header that promises 65535 x 32767 pixels and delivers none costs no
// more memory than the rows that arrive: the run fails at once, far below
// the 2 GiB the promise would take. Run under a 512 MiB address-space
// limit, and measured by its peak memory too, since a build with the
// address sanitizer (the test build) cannot run under such a limit at all.
TEST(WriteBack, APictureHeaderWithoutPixelsTakesNoMemoryForThem) {
  DORVASK_POSIX_ONLY("an address-space limit (setrlimit)");
  const Bytes ihdr = {0, 0, 0xFF, 0xFF, 0, 0, 0x7F, 0xFF, 8, 0, 0, 0, 0};  // 65535 x 32767, grey
  const Bytes png = join({Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, png_chunk("IHDR", ihdr),
                          png_chunk("IDAT", {}), png_chunk("IEND", {})});
  const struct {
    const char* name;
    Bytes picture;
    std::string err;
  } cases[] = {
      {"PGM", text("P5 65535 32767 255\n"), "dorvask: Picture in ends before its last pixel.\n"},
      {"PAM", text("P7\nWIDTH 65535\nHEIGHT 32767\nDEPTH 4\nMAXVAL 255\nENDHDR\n"),
       "dorvask: Picture in ends before its last pixel.\n"},
      {"PNG, empty IDAT", png, "dorvask: Can't read PNG picture in: Not enough image data.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.write("in", c.picture);
    // With --raw the IMG header's 65535-byte size limit plays no part, so the missing pixels are
    // what stops the run.
    const Args args = {"--encode=0", "--raw", "-p", "pal.col", "out.img", "in"};
    const RunResult result = dir.run(args);
    expect_result(dir, result, 1, c.err, {});
    // The peak is in KiB, so the bound is 256 MiB, an eighth of what the grey pictures promise;
    // the PAM, at four bytes a pixel, promises nearly 8 GiB.
    EXPECT_LT(result.peak_kib, 256 * 1024);

    RunSetup limited;
    // The value is widened to 64 bits before the shift; 512 << 20 is 536870912 bytes.
    limited.address_space_limit = std::uint64_t{512} << 20;
    const RunResult bounded = dir.run(args, limited);
    // A status of 128 plus the signal number stands for death by that signal. The message is
    // required as well, so an abort of the program itself under the limit still reaches the
    // comparison below and fails.
    if (bounded.status == 128 + SIGABRT && bounded.err.find("ReserveShadowMemoryRange") != std::string::npos) {
      continue;  // a sanitized build, measured by its peak above
    }
    expect_result(dir, bounded, 1, c.err, {});
  }
}

// Netpbm headers are read strictly: each field a token of its own, comments
// where white space may stand, a PAM header line by line with a tuple type
// the format defines and agreeing with the depth.
TEST(WriteBack, NetpbmHeadersAreReadStrictly) {
  const Bytes pixel = ppm(1, 1, {3});
  // The last three bytes are entry 3's colour whatever the length of the header ppm wrote. The
  // same pixel follows each header below, so a rejection is due to the header alone.
  const Bytes rgb(pixel.end() - 3, pixel.end());
  const std::string damaged = "dorvask: Picture in has a damaged netpbm header.\n";
  const struct {
    const char* name;
    std::string header;
    // True expects the single index 3 as output; false expects the damaged-header message and no
    // file.
    bool read;
  } cases[] = {
      {"plain", "P6 1 1 255\n", true},
      {"comments between fields", "P6# a comment\n1 # another\n1\n255\n", true},
      {"PAM with its tuple type", "P7\nWIDTH 1\nHEIGHT 1\n# note\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n", true},
      {"PAM without a tuple type", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n", true},
      {"magic run into the width", "P61 1 255\n", false},
      {"a letter in a number", "P6 1x 1 255\n", false},
      {"a comment in place of the last white space", "P6 1 1 255#\n", false},
      {"PAM fields on one line", "P7\nWIDTH 1 HEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n", false},
      {"PAM field given twice", "P7\nWIDTH 1\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n", false},
      {"PAM unknown tuple type", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE CMY\nENDHDR\n", false},
      {"PAM tuple type of another depth",
       "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", false},
      {"PAM magic not on a line of its own", "P7 WIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.write("in", join({text(c.header), rgb}));
    const RunResult result = dir.run({"--encode=0", "--raw", "-p", "pal.col", "out.img", "in"});
    if (c.read) {
      // The raw stored block of one pixel is just its index. Getting 3 also shows that the pixel
      // data was taken from the right byte, since an offset would change the colour or run out of
      // data.
      expect_result(dir, result, 0, "", {{"out.img", Bytes{3}}});
    } else {
      expect_result(dir, result, 1, damaged, {});
    }
  }
}

}  // namespace
}  // namespace dorvask::test
