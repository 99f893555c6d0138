// The form INPUT OUTPUT, run with the built executable: every bundled sample
// gives the pixels the seven-argument form gives (PNG files read back by
// libspng); the format by extension, the frame names, raw blocks, the
// standard streams, and every message one line naming its file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_support.hpp"
#include "support/png_support.hpp"

namespace dorvask::test {
namespace {

// Errors found among the options, before the arguments are counted, give the
// usage line of the seven-argument form; those found later give this one.
const std::string kFilesUsage = "usage: dorvask [options] input output\n" + kUsageHint;

// The pixels of a binary PPM file the converter wrote, after its header.
Bytes ppm_pixels(const Bytes& file) {
  // Moves to just after the third newline, where the three-line header ends. The count stops there
  // because pixel bytes may themselves be 10, the value of a newline; a file with fewer than three
  // newlines gives no pixels.
  std::size_t at = 0;
  for (int newlines = 0; at < file.size() && newlines < 3; ++at) newlines += file[at] == '\n' ? 1 : 0;
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
}

// An indexed PNG as libspng reads it, as the RGB bytes its palette gives.
Bytes png_rgb(const Bytes& file) {
  // Each index picks three palette bytes, so index 2 copies bytes 6, 7 and 8. The result has the
  // layout of ppm_pixels, which lets the two be compared directly.
  const IndexedPng png = read_indexed_png(PngBytes(file.begin(), file.end()));
  Bytes rgb;
  for (const std::uint8_t index : png.indices) {
    rgb.insert(rgb.end(), png.palette.begin() + 3 * index, png.palette.begin() + 3 * index + 3);
  }
  return rgb;
}

// For tests that know which indices went in: no palette is applied, so two indices of the same
// colour still differ.
Bytes indices_of_png(const Bytes& file) { return read_indexed_png(PngBytes(file.begin(), file.end())).indices; }

// One line of samples.list. The numbers stay strings because they go to the command line as they
// are; only files, the count of frame files expected, is used for counting. A frames value that
// starts with '-' carries the offset of a raw block instead.
struct Sample {
  std::string name;
  int files = 0;
  std::string width, height, size, compression, frames, input;
};

std::vector<Sample> samples_in(const TempDir& dir) {
  std::ifstream list(dir.at("samples.list"));
  std::vector<Sample> samples;
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    Sample s;
    // Fields are split at white space and read in this fixed order, so a name with a space in it
    // would shift all that follow.
    fields >> s.name >> s.files >> s.width >> s.height >> s.size >> s.compression >> s.frames >> s.input;
    samples.push_back(s);
  }
  return samples;
}

// The two-digit names of the seven-argument form: stem "old-x" gives old-x00 for frame 0 and
// old-x01 for frame 1.
std::string legacy_name(const std::string& stem, int k) {
  char number[16];
  std::snprintf(number, sizeof number, "%02d", k);
  return stem + number;
}

// The names of the INPUT OUTPUT form: a single frame keeps the plain name, otherwise frame 2 of
// "walk" is walk-002.ppm. The padding is fixed at three digits, so this does not fit runs of more
// than a thousand frames, whose names all take four.
std::string hyphen_name(const std::string& stem, int k, int files, const std::string& extension) {
  if (files == 1) return stem + extension;
  char number[16];
  std::snprintf(number, sizeof number, "-%03d", k);
  return stem + number + extension;
}

TEST(FilesForm, EverySampleGivesTheLegacyFormsPixels) {
  TempDir dir;
  // This run writes the list, the palette and the inputs that everything below reads, so a failure
  // ends the test here.
  ASSERT_EQ(run_program(DORVASK_MAKE_SAMPLES, {dir.path()}), 0);
  const std::vector<Sample> samples = samples_in(dir);
  // Without an exact count, an empty or cut list would let the loop pass with little or nothing
  // checked. A sample added to the generator has to be counted here too.
  ASSERT_EQ(samples.size(), 13u);
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.name);
    // The reference run. The output name ends in 00, and the later frames are then found under 01,
    // 02 and so on, as legacy_name builds them.
    const RunResult legacy = dir.run({"-p", "palette.col", s.width, s.height, s.size, s.compression, s.frames,
                                      legacy_name("old-" + s.name, 0), s.input});
    ASSERT_EQ(legacy.status, 0) << legacy.err;
    // A raw block is described by options; an IMG file by its header.
    Args options = {"--frames=" + std::to_string(s.files)};
    // A frames value of "-100" means a raw block at offset 100: substr(1) drops the sign, and
    // width 64 with height 32 would give --raw=64x32+100. Code and size have to be passed as well,
    // since no header supplies them.
    if (s.frames.front() == '-') {
      options = {"--raw=" + s.width + "x" + s.height + "+" + s.frames.substr(1), "--code=" + s.compression,
                 "--size=" + s.size};
    }
    // The options are built once and copied for each format, so both runs differ only in the
    // output's extension.
    for (const std::string extension : {".ppm", ".png"}) {
      Args args = options;
      // The prefix new- keeps these files apart from the old- files in the same folder, which are
      // still needed for the comparison.
      args.insert(args.end(), {"-p", "palette.col", s.input, "new-" + s.name + extension});
      const RunResult run = dir.run(args);
      ASSERT_EQ(run.status, 0) << run.err;
      // No size warning: a compressed block's size is a note of --verbose,
      // and a stored block of whole frames is no news.
      EXPECT_EQ(run.err, "");
      for (int k = 0; k < s.files; ++k) {
        const Bytes old_ppm = read_file(dir.at(legacy_name(std::string("old-").append(s.name), k)));
        const Bytes written = read_file(dir.at(hyphen_name(std::string("new-").append(s.name), k, s.files, extension)));
        // Two empty files would compare equal below, so the written one must hold something first.
        ASSERT_FALSE(written.empty()) << "frame " << k;
        // PPM files must match byte for byte, header included. A PNG holds the same picture in
        // another encoding, so there only the RGB pixels are compared.
        if (extension == std::string(".ppm")) {
          EXPECT_EQ(written, old_ppm) << "frame " << k;
        } else {
          EXPECT_EQ(png_rgb(written), ppm_pixels(old_ppm)) << "frame " << k;
        }
      }
    }
  }
}

// Indices 0, 1, 2, ... for `count` pixels.
Bytes ramp(std::size_t count, int from = 0) {
  // Values wrap at 256 through the cast: ramp(6, 10) is 10 to 15, and in ramp(1025) the last byte
  // is 0 again.
  Bytes out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(from + static_cast<int>(i)));
  return out;
}

// An IMG file with code 0, a stored block. The header's size field has 16 bits, so the block must
// not exceed 65535 bytes for the size to be true.
Bytes stored_img(int width, int height, const Bytes& block) {
  return join({img_header(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                          static_cast<std::uint16_t>(block.size())),
               block});
}

TEST(FilesForm, FramesCountedFromAStoredBlockAndNamed) {
  // The three ramps, 10 to 15, 50 to 55 and 90 to 95, share no value, so a frame that is swapped
  // or cut at the wrong byte shows up in the comparison.
  const Bytes f0 = ramp(6, 10);
  const Bytes f1 = ramp(6, 50);
  const Bytes f2 = ramp(6, 90);
  // 18 bytes at 3 x 2 = 6 bytes a frame: the block size alone says three frames.
  const Bytes three = stored_img(3, 2, join({f0, f1, f2}));
  // A stored block of three whole frames draws no warning.
  const std::string warn18;
  // Each case gives its name, the arguments, the content of the file in, the exit status, the
  // exact error text and the files expected. The damaged case has 6 + 2 = 8 bytes, which is no
  // multiple of 6, so only the first frame is written. With --frames=2 the third frame of the 18
  // bytes is left out without a message.
  run_cases({
      {"one frame keeps the name", {"-p", "pal.col", "in", "out.ppm"}, stored_img(3, 2, f0), 0, "",
       {{"out.ppm", ppm(3, 2, f0)}}},
      {"three frames before the extension",
       {"-p", "pal.col", "in", "walk.ppm"},
       three,
       0,
       warn18,
       {{"walk-000.ppm", ppm(3, 2, f0)}, {"walk-001.ppm", ppm(3, 2, f1)}, {"walk-002.ppm", ppm(3, 2, f2)}}},
      {"a name without an extension, with --format",
       {"--format=ppm", "-p", "pal.col", "in", "walk"},
       three,
       0,
       warn18,
       {{"walk-000", ppm(3, 2, f0)}, {"walk-001", ppm(3, 2, f1)}, {"walk-002", ppm(3, 2, f2)}}},
      {"a dot in a folder is no extension",
       {"-p", "pal.col", "in", "a.png/walk"},
       three,
       1,
       "dorvask: a.png/walk: The output's extension is neither .ppm nor .png (in any case); --format=ppm or "
       "--format=png says which to write.\n" +
           kFilesUsage,
       {}},
      {"a pattern in the output names the frames",
       {"--start-number=1", "-p", "pal.col", "in", "w%d.ppm"},
       three,
       0,
       warn18,
       {{"w1.ppm", ppm(3, 2, f0)}, {"w2.ppm", ppm(3, 2, f1)}, {"w3.ppm", ppm(3, 2, f2)}}},
      {"a block that divides into no whole frames: one frame, and the user told",
       {"-p", "pal.col", "in", "walk.ppm"},
       stored_img(3, 2, join({f0, Bytes{1, 2}})),
       0,
       "dorvask: in: The block shows no clear frame count (damaged); one frame is written, --frames=N writes more.\n",
       {{"walk.ppm", ppm(3, 2, f0)}}},
      {"--frames=N counts the frames instead",
       {"--frames=2", "-p", "pal.col", "in", "walk.ppm"},
       three,
       0,
       warn18,
       {{"walk-000.ppm", ppm(3, 2, f0)}, {"walk-001.ppm", ppm(3, 2, f1)}}},
      {"--verbose says how the frames were counted and what was written",
       {"--verbose", "-p", "pal.col", "in", "walk.ppm"},
       three,
       0,
       warn18 + "dorvask: in: Frames: 3 (block size).\ndorvask: walk-000.ppm: Written.\n"
                "dorvask: walk-001.ppm: Written.\ndorvask: walk-002.ppm: Written.\n",
       {{"walk-000.ppm", ppm(3, 2, f0)}, {"walk-001.ppm", ppm(3, 2, f1)}, {"walk-002.ppm", ppm(3, 2, f2)}}},
      {"the -p switch or --palette", {"--palette=pal.col", "in", "out.ppm"}, stored_img(3, 2, f0), 0, "",
       {{"out.ppm", ppm(3, 2, f0)}}},
  });
}

// A block shorter than its header says is damaged: one frame, and the user
// told, however many frames its size would hold; an input with no byte of
// the block is refused; a count from the block above 1024 frame files is
// refused, and --frames=N writes them.
TEST(FilesForm, ShortEmptyAndOverlongBlocks) {
  const std::string damaged =
      "dorvask: in: The block shows no clear frame count (damaged); one frame is written, --frames=N writes more.\n";
  // Has no "dorvask: name: " in front, because the cases below add either "-" or "in".
  const std::string empty = "The input ends where the data block starts: no byte of the block is there.\n";
  const std::string many = "dorvask: in: The block shows 1025 frames, more than the 1024 a count from the block writes; "
                           "--frames=N writes them.\n";
  // Standard input is set to a pipe with no bytes in it, which is not the same as leaving
  // stdin_pipe unset.
  RunSetup no_input;
  no_input.stdin_pipe = Bytes{};
  // 27 bytes: a header of 1 x 2 pixels saying 60928 bytes, and 15 of them;
  // 60928 bytes would be whole frames, so no size warning.
  const Bytes cut = join({img_header(1, 2, 0, 60928), ramp(15, 1)});
  // The offsets test both sides of the end: in a three-byte input, +3 leaves exactly nothing and
  // +9 starts beyond it, and both get the same message. The seven-argument case pins the different
  // behaviour there, four pixels of index 0 and status 0.
  run_cases({
      {"a header that says 60928 bytes over 15: one frame", {"-p", "pal.col", "in", "o.ppm"}, cut, 0,
       damaged, {{"o.ppm", ppm(1, 2, {1, 2})}}},
      {"the same with --frames=3: the frames past the bytes are index 0",
       {"--frames=3", "-p", "pal.col", "in", "o.ppm"}, cut, 0,
       "",
       {{"o-000.ppm", ppm(1, 2, {1, 2})}, {"o-001.ppm", ppm(1, 2, {3, 4})}, {"o-002.ppm", ppm(1, 2, {5, 6})}}},
      {"empty standard input with --raw", {"--raw=4x4", "-p", "pal.col", "-", "o.ppm"}, std::nullopt, 1,
       "dorvask: -: " + empty, {}, test_palette(), "", no_input},
      {"an offset at the end of the file", {"--raw=2x2+3", "-p", "pal.col", "in", "o.ppm"}, Bytes{1, 2, 3}, 1,
       "dorvask: in: " + empty, {}},
      {"an offset past the end, a compressed block", {"--raw=2x2+9", "--code=2", "-p", "pal.col", "in", "o.png"},
       Bytes{1, 2, 3}, 1, "dorvask: in: " + empty, {}},
      {"a header and nothing after it", {"-p", "pal.col", "in", "o.ppm"}, img_header(2, 2, 0, 4), 1,
       "dorvask: in: " + empty, {}},
      {"the seven-argument form still writes index 0 for an empty input", convert("2", "2", "4", "0", "1", "o.ppm"),
       Bytes{}, 0, "", {{"o.ppm", ppm(2, 2, Bytes(4, 0))}}},
      {"1025 stored frames of one pixel", {"-p", "pal.col", "in", "o.ppm"}, stored_img(1, 1, ramp(1025)), 1, many,
       {}},
  });
  // The same 1025 frames that were refused above, now asked for by number. Run by hand because
  // only the number of files is checked, not a list of 1025 contents.
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("in", stored_img(1, 1, ramp(1025)));
  const RunResult run = dir.run({"--frames=1025", "-p", "pal.col", "in", "a.ppm"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The exact count works because outputs() does not include pal.col and in.
  EXPECT_EQ(dir.outputs().size(), 1025u);
}

TEST(FilesForm, ElevenFramesAndMoreKeepThreeDigitsAThousandTakeFour) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  // 1001 frames are the fewest that reach number 1000, the first with four digits, and still stay
  // under the limit of 1024 for a counted block.
  dir.write("in", stored_img(1, 1, ramp(1001)));
  const RunResult run = dir.run({"-p", "pal.col", "in", "a.ppm"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Files files = dir.outputs();
  EXPECT_EQ(files.size(), 1001u);
  // The width is the same for the whole run: the first frame also gets four digits, which keeps
  // the names in frame order when sorted.
  EXPECT_EQ(files.count("a-0000.ppm"), 1u);
  // The ramp has wrapped by then: 1000 - 3 * 256 = 232 is the index of the last pixel.
  EXPECT_EQ(files.at("a-1000.ppm"), ppm(1, 1, Bytes{static_cast<std::uint8_t>(1000 % 256)}));
}

TEST(FilesForm, FormatFollowsTheExtension) {
  const Bytes f0 = ramp(6, 10);
  const Bytes img = stored_img(3, 2, f0);
  // Upper, lower and mixed case must all be recognised. The name out.gif fits no format, so it is
  // refused on its own and accepted once --format=png is given.
  for (const std::string name : {"out.png", "OUT.PNG", "out.Png", "out.ppm", "OUT.PPM", "out.gif"}) {
    SCOPED_TRACE(name);
    for (const bool forced : {false, true}) {
      // A new folder for each run, so a file left by an earlier one can't be taken for this run's
      // output.
      TempDir dir;
      dir.write("pal.col", test_palette());
      dir.write("in", img);
      Args args = {"-p", "pal.col", "in", name};
      // The option goes to the front, ahead of the palette and the two file names.
      if (forced) args.insert(args.begin(), "--format=png");
      const RunResult run = dir.run(args);
      // The expected format is worked out separately from the program: --format=png wins over any
      // extension, so out.ppm then holds a PNG.
      const bool png = forced || name.substr(name.size() - 3) == "png" || name.substr(name.size() - 3) == "PNG" ||
                       name.substr(name.size() - 3) == "Png";
      if (!forced && name == "out.gif") {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  "dorvask: out.gif: The output's extension is neither .ppm nor .png (in any case); "
                  "--format=ppm or --format=png says which to write.\n" +
                      kFilesUsage);
        EXPECT_TRUE(dir.outputs().empty());
        // There is no output to look up after a refusal; at(name) below would throw.
        continue;
      }
      ASSERT_EQ(run.status, 0) << run.err;
      // The file must carry the name exactly as typed, its case included, even where --format
      // contradicts the extension.
      const Bytes written = dir.outputs().at(name);
      if (png) {
        EXPECT_EQ(indices_of_png(written), f0);
      } else {
        EXPECT_EQ(written, ppm(3, 2, f0));
      }
    }
  }
}

TEST(FilesForm, ErrorsAreOneLineNamingTheFile) {
  const Bytes f0 = ramp(6, 10);
  const Bytes img = stored_img(3, 2, f0);
  // Every case expects status 1 and an empty set of outputs, so a refused run must leave no file
  // behind. The usage line follows errors in how the arguments are put together; errors about a
  // file's content or about opening it stand alone. The limit of 11 lies between one frame of 6
  // pixels and the three frames' 18, so that case fails only if the check takes the counted frames
  // into account.
  run_cases({
      {"missing input", {"-p", "pal.col", "in", "out.ppm"}, std::nullopt, 1,
       "dorvask: in: Can't open in for input: No such file or directory\n", {}},
      {"missing palette", {"-p", "nope.col", "in", "out.ppm"}, img, 1,
       "dorvask: nope.col: can't read the palette: No such file or directory\n", {}},
      {"palette of another size", {"-p", "pal.col", "in", "out.ppm"}, img, 1,
       "dorvask: pal.col: Palette file pal.col is not 768 or 776 bytes.\n", {}, Bytes(10, 0)},
      {"short header", {"-p", "pal.col", "in", "out.ppm"}, Bytes(5, 0), 1,
       "dorvask: in: Unable to read the image header: Unexpected end of file\n", {}},
      {"zero width", {"-p", "pal.col", "in", "out.ppm"}, img_header(0, 2, 0, 0), 1,
       "dorvask: in: IMG cannot have image height or image width of 0.\n", {}},
      {"unsupported code", {"-p", "pal.col", "in", "out.ppm"}, join({img_header(3, 2, 0x77, 6), f0}), 1,
       "dorvask: in: Unsupported compression format 0x77.\n", {}},
      {"a name with no extension", {"-p", "pal.col", "in", "walk"}, img, 1,
       "dorvask: walk: The output's extension is neither .ppm nor .png (in any case); --format=ppm or --format=png "
       "says which to write.\n" +
           kFilesUsage,
       {}},
      {"an output in a missing folder", {"-p", "pal.col", "in", "no/out.ppm"}, img, 1,
       "dorvask: no/out.ppm: Can't open no/out.ppm for output: No such file or directory\n", {}},
      {"too many pixels", {"--max-pixels=5", "-p", "pal.col", "in", "out.ppm"}, img, 1,
       "dorvask: in: Image of 6 pixels is more than --max-pixels allows (5).\n", {}},
      {"too many pixels once the frames are counted", {"--max-pixels=11", "-p", "pal.col", "in", "out.ppm"},
       stored_img(3, 2, ramp(18)), 1,
       "dorvask: in: Image of 18 pixels is more than --max-pixels allows (11).\n",
       {}},
      {"a sheet is no PPM file", {"--sheet", "-p", "pal.col", "in", "out.ppm"}, img, 1,
       "dorvask: --sheet: writes one PNG picture; it goes with an output that ends in .png\n" + kFilesUsage, {}},
      {"options that belong to other forms", {"--recursive", "-p", "pal.col", "in", "out.ppm"}, img, 1,
       "dorvask: --recursive: goes with --batch or --info\n" + kFilesUsage, {}},
      // Taken there, they would be accepted and do nothing.
      {"the batch write-back's own", {"--in-place", "-p", "pal.col", "in", "out.ppm"}, img, 1,
       "dorvask: --in-place: goes with --batch --like=DATA, the folder of IMG files the pictures go back into\n" +
           kFilesUsage,
       {}},
      {"the batch write-back's own in the legacy form", {"--changed-only", "-p", "pal.col", "3", "2", "6", "0", "1", "o00", "in"},
       img, 1,
       "dorvask: --changed-only: goes with --batch --like=DATA, the folder of IMG files the pictures go back into\n" +
           kUsage,
       {}},
      {"--code without --raw", {"--code=2", "-p", "pal.col", "in", "out.ppm"}, img, 1,
       "dorvask: --code: goes with --raw=WIDTHxHEIGHT\n" + kFilesUsage, {}},
      {"--raw=WxH in the legacy form", {"--raw=3x2", "-p", "pal.col", "3", "2", "6", "0", "1", "o00", "in"}, img, 1,
       "dorvask: --raw=WIDTHxHEIGHT: goes with the form INPUT OUTPUT\n" + kUsage, {}},
      {"a bad --raw", {"--raw=3x", "-p", "pal.col", "in", "out.ppm"}, img, 1,
       "dorvask: --raw: '3x' is not WIDTHxHEIGHT or WIDTHxHEIGHT+OFFSET, sides from 1 to 65535\n" + kFilesUsage,
       {}},
      {"an empty --raw=", {"--raw=", "-p", "pal.col", "in", "out.ppm"}, img, 1,
       "dorvask: --raw: needs a value\n" + kFilesUsage, {}},
      {"a bad --frames", {"--frames=0", "-p", "pal.col", "in", "out.ppm"}, img, 1,
       "dorvask: --frames: '0' is not auto or a number from 1 to 2147483647\n" + kFilesUsage, {}},
      {"both -p and --palette", {"--palette=pal.col", "-p", "pal.col", "in", "out.ppm"}, img, 1,
       "dorvask: --palette: names the palette as -p does; give one of them\n" + kFilesUsage, {}},
      {"several PNG frames to standard output", {"--format=png", "-p", "pal.col", "in", "-"},
       stored_img(3, 2, ramp(12)), 1,
       "dorvask: -: Standard output holds one PNG frame, not 2; an output file name numbers each frame's file.\n",
       {}},
  });
}

TEST(FilesForm, RawBlocksCodeAndSize) {
  const Bytes f0 = ramp(6, 10);
  const Bytes f1 = ramp(6, 50);
  // 100 bytes of something else, then two stored frames, then more.
  const Bytes container = join({Bytes(100, 0xEE), f0, f1, Bytes(7, 0xDD)});
  // Code 2, one byte run-length stream: 6 pixels of index 9.
  const Bytes rle = join({Bytes(3, 0xEE), Bytes{0x80 + 5, 9}});
  // From offset 100 there are 19 bytes, yet without --size or --frames one frame is read and no
  // message given. --size=12 makes 12 / 6 = 2 frames. At offset 110 of 113 only three bytes
  // remain, so the other three pixels become 0 and the count is reported as unclear.
  run_cases({
      {"one stored frame at an offset", {"--raw=3x2+100", "-p", "pal.col", "in", "out.ppm"}, container, 0, "",
       {{"out.ppm", ppm(3, 2, f0)}}},
      {"--frames=2 reads what two frames need", {"--raw=3x2+100", "--frames=2", "-p", "pal.col", "in", "o.ppm"},
       container, 0, "", {{"o-000.ppm", ppm(3, 2, f0)}, {"o-001.ppm", ppm(3, 2, f1)}}},
      {"--size=12 holds two frames", {"--raw=3x2+100", "--size=12", "-p", "pal.col", "in", "o.ppm"}, container, 0,
       "", {{"o-000.ppm", ppm(3, 2, f0)}, {"o-001.ppm", ppm(3, 2, f1)}}},
      {"a block that ends early reads as index 0, its count unclear", {"--raw=3x2+110", "-p", "pal.col", "in", "out.ppm"},
       Bytes(113, 7), 0,
       "dorvask: in: The block shows no clear frame count (damaged); one frame is written, --frames=N writes more.\n",
       {{"out.ppm", ppm(3, 2, Bytes{7, 7, 7, 0, 0, 0})}}},
  });
  // A compressed block is the rest of the input; the PNG read back by libspng.
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("in", rle);
  ASSERT_EQ(dir.run({"--raw=3x2+3", "--code=2", "-p", "pal.col", "in", "out.png"}).status, 0);
  EXPECT_EQ(indices_of_png(dir.outputs().at("out.png")), Bytes(6, 9));
}

TEST(FilesForm, StandardInputAndOutput) {
  const Bytes f0 = ramp(6, 10);
  const Bytes f1 = ramp(6, 50);
  const Bytes two = stored_img(3, 2, join({f0, f1}));
  RunSetup piped;
  piped.stdin_pipe = two;
  RunSetup raw_piped;
  // A pipe can't seek, so the 100 bytes before the block have to be read and passed over.
  raw_piped.stdin_pipe = join({Bytes(100, 0xEE), f0});
  // Each frame is a complete PPM with its own header, one straight after the other, with nothing
  // between them.
  const Bytes both = join({ppm(3, 2, f0), ppm(3, 2, f1)});
  const std::string warn;  // two whole stored frames: no warning
  // The input is std::nullopt in these cases, so no file named in exists and the bytes can come
  // only from the pipe. For output to "-" the set of files is empty and the frames are expected as
  // standard output instead.
  run_cases({
      {"standard input to files", {"-p", "pal.col", "-", "o.ppm"}, std::nullopt, 0, warn,
       {{"o-000.ppm", ppm(3, 2, f0)}, {"o-001.ppm", ppm(3, 2, f1)}}, test_palette(), "", piped},
      {"standard input to standard output, PPM frames one after the other", {"-p", "pal.col", "-", "-"},
       std::nullopt, 0, warn, {}, test_palette(), std::string(both.begin(), both.end()), piped},
      {"a raw block at an offset of standard input", {"--raw=3x2+100", "-p", "pal.col", "-", "o.ppm"},
       std::nullopt, 0, "", {{"o.ppm", ppm(3, 2, f0)}}, test_palette(), "", raw_piped},
  });
  // One PNG frame to standard output, read back by libspng.
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("in", stored_img(3, 2, f0));
  // Not one of the cases above, since those compare standard output byte for byte; here the PNG is
  // decoded and only its indices are compared.
  const RunResult run = dir.run({"--format=png", "-p", "pal.col", "in", "-"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(indices_of_png(Bytes(run.out.begin(), run.out.end())), f0);
}

// Animations, sheets, scaling and palette files are the same files the
// seven-argument form writes (its own tests read them back): one file for
// all frames where the format holds them all.
TEST(FilesForm, AnimationsSheetsScaleAndPaletteFilesAsTheLegacyForm) {
  const Bytes three = stored_img(3, 2, join({ramp(6, 10), ramp(6, 50), ramp(6, 90)}));
  // The first option of each set also selects the checks in the loop below, through
  // options.front(), so --scale=3 and --palette-out=shown.gpl must stay first in theirs.
  const std::vector<Args> option_sets = {
      {"--format=apng", "--delay=40"}, {"--sheet"}, {"--sheet=2", "--gap=1", "--background=7", "--scale=2"},
      {"--scale=3", "--format=png"},   {"--palette-out=shown.gpl", "--format=ppm"},
  };
  for (const Args& options : option_sets) {
    SCOPED_TRACE(options.front());
    // Both forms are told to write out.png, so each gets a folder of its own with the same palette
    // and input.
    TempDir legacy_dir;
    TempDir files_dir;
    for (TempDir* dir : {&legacy_dir, &files_dir}) {
      dir->write("pal.col", test_palette());
      dir->write("in", three);
    }
    Args legacy = options;
    // The old form is told the 3 frames; the new one has to find them from the block, 18 / 6 = 3.
    legacy.insert(legacy.end(), {"-p", "pal.col", "0", "0", "0", "1", "3", "out.png", "in"});
    Args files = options;
    files.insert(files.end(), {"-p", "pal.col", "in", "out.png"});
    const RunResult old_run = legacy_dir.run(legacy);
    ASSERT_EQ(old_run.status, 0) << old_run.err;
    const RunResult new_run = files_dir.run(files);
    ASSERT_EQ(new_run.status, 0) << new_run.err;
    Files expected = legacy_dir.outputs();
    if (options.front() == "--palette-out=shown.gpl") {
      // The frames under the names each form gives them.
      ASSERT_EQ(expected.size(), 4u);
      const Files written = files_dir.outputs();
      EXPECT_EQ(written.at("shown.gpl"), expected.at("shown.gpl"));
      EXPECT_EQ(written.at("out-002.png"), expected.at("out.p02"));
      continue;
    }
    // Scaled PNG frames are separate files, three of them; the animation and the sheets put all
    // frames in one.
    ASSERT_EQ(expected.size(), options.front() == "--scale=3" ? 3u : 1u);
    if (options.front() == "--scale=3") {
      // The old form puts the number over the last two characters, so out.png is followed by
      // out.p01 and out.p02. The new map is built from copies before it replaces the old one, so
      // reading expected here is sound.
      expected = {{"out-000.png", expected.at("out.png")},
                  {"out-001.png", expected.at("out.p01")},
                  {"out-002.png", expected.at("out.p02")}};
    }
    // Compares names and contents together, so an extra or missing file fails too. Unlike
    // EXPECT_EQ, this prints no file bytes on failure.
    EXPECT_TRUE(files_dir.outputs() == expected);
  }
}

TEST(FilesForm, RefusesATerminal) {
  // Where no pseudo-terminal can be had the test is skipped with the reason, not failed.
  if (const std::optional<std::string> why = pseudo_terminal_missing()) GTEST_SKIP() << *why;
  RunSetup terminal;
  terminal.stdout_terminal = true;
  // A single good frame, so the terminal is what stops the run: status 1, no file and nothing on
  // standard output.
  run_cases({{"standard output on a terminal", {"-p", "pal.col", "in", "-"}, stored_img(3, 2, ramp(6)), 1,
              "dorvask: -: standard output is a terminal; redirect it to a file or a pipe.\n", {}, test_palette(),
              "", terminal}});
}

}  // namespace
}  // namespace dorvask::test
