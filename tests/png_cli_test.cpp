// The dorvask executable writing PNG: exit status and standard error byte
// for byte, the set of files, and each PNG file (or standard output) the
// same bytes as the writer gives in memory, read back by libspng and
// libpng, and OK to pngcheck where it is installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "driver/seven_arguments.hpp"
#include "output/files/byte_sink.hpp"
#include "output/formats.hpp"
#include "support/cli_support.hpp"
#include "support/png_check.hpp"

namespace dorvask::test {
namespace {

// Options, then the seven positional arguments after a palette switch
// naming pal.col, reading "in".
Args png_args(Args options, std::string width, std::string height, std::string size, std::string compression,
              std::string frames, std::string output) {
  // The options go in front and "-p" follows them at once, so an option left without its value
  // takes "-p" for it; the "--png-level" case in CompressionLevel relies on this. The output name
  // comes before the input "in".
  options.insert(options.end(), {"-p", "pal.col", width, height, size, compression, frames, output, "in"});
  return options;
}

// What one PNG must hold. Cases fill the fields by position, so one that sets the palette has to
// spell out `transparent` and `level` before it, as the --palette-bits=6 case does.
struct Png {
  std::uint16_t width;
  std::uint16_t height;
  Bytes indices;
  std::optional<std::uint8_t> transparent = std::nullopt;
  std::optional<int> level = std::nullopt;  // the default for the frame's size
  Bytes palette = test_palette();
};

// One run of the program and all that it may leave behind. `files` is the complete list of
// outputs, not a sample: a file beyond it fails the case. `palette` comes last so that the helpers
// below can leave it at its default.
struct PngCase {
  std::string name;
  Args args;
  Bytes input;  // written as "in"
  int status;
  std::string err;
  std::vector<std::pair<std::string, Png>> files;
  std::optional<Png> out = std::nullopt;  // standard output
  Bytes palette = test_palette();         // written as pal.col
};

// What the PNG writer gives for the frame in memory.
Bytes written_in_memory(const Png& png) {
  // The frame's zero tail is not set here, so `indices` must be the whole picture with any missing
  // pixels already padded with 0. A run on short input thus has to give the same bytes as a frame
  // that really holds those zeros.
  Rendering rendering;
  std::copy(png.palette.begin(), png.palette.end(), rendering.palette.begin());
  rendering.transparent = png.transparent;
  rendering.png_level = png.level;
  Frame frame;
  frame.width = png.width;
  frame.height = png.height;
  frame.held = png.indices;
  MemorySink sink;
  EXPECT_FALSE(make_png_writer(rendering, frame.pixels())->write(frame, sink));
  return sink.bytes();
}

// `bytes` is compared in memory while pngcheck reads from disk, so a file called `name` with the
// same content must already be in `dir`.
void expect_png(const TempDir& dir, const std::string& name, const Bytes& bytes, const Png& png) {
  SCOPED_TRACE(name);
  EXPECT_TRUE(bytes == written_in_memory(png)) << "not the bytes the writer gives";
  expect_indexed_png(bytes, png.width, png.height, png.indices, png.palette, png.transparent);
  expect_pngcheck_ok(dir.at(name));
}

// Each case gets a directory of its own, so no output of one case can be taken for that of
// another.
void run_png_cases(const std::vector<PngCase>& cases) {
  for (const PngCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("pal.col", c.palette);
    dir.write("in", c.input);
    const RunResult result = dir.run(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    // The outputs are listed before the captured standard output is saved into the same directory
    // below; listed afterwards, that copy would count as a file the program wrote.
    const Files written = dir.outputs();
    std::set<std::string> names;
    for (const auto& [name, png] : c.files) names.insert(name);
    std::set<std::string> written_names;
    for (const auto& [name, bytes] : written) written_names.insert(name);
    EXPECT_EQ(written_names, names);
    for (const auto& [name, png] : c.files) {
      // A missing file has already failed the comparison of names above, which lets the case go
      // on; without this test `at` would throw for it.
      if (written.count(name) != 0) expect_png(dir, name, written.at(name), png);
    }
    if (c.out) {
      // pngcheck needs a file, so the captured bytes are saved under a name that no case uses for
      // an output.
      dir.write("standard output", Bytes(result.out.begin(), result.out.end()));
      expect_png(dir, "standard output", Bytes(result.out.begin(), result.out.end()), *c.out);
    } else {
      // Holds for refusals as well: a refused run that let even one byte out on standard output
      // fails here.
      EXPECT_EQ(result.out, "");
    }
  }
}

// The palette with every value divided by four, and as --palette-bits=6
// shows it again.
Bytes six_bit_palette() {
  Bytes palette = test_palette();
  for (std::uint8_t& value : palette) value >>= 2;
  return palette;
}
Bytes shown_six_bit_palette() {
  Bytes palette = six_bit_palette();
  // Scales 0..63 to 0..255, adding 31 to round to the nearest. A palette value of 200 is cut to
  // 50, and (50 * 255 + 31) / 63 shows it as 202, not 200; 63 becomes 255 exactly.
  for (std::uint8_t& value : palette) value = static_cast<std::uint8_t>((value * 255 + 31) / 63);
  return palette;
}

// A checkerboard of tiles 40 pixels wide and 30 high, with slow ramps in one half of them and a
// busy pattern in the other. It depends on the position alone, so input and expectation can be
// made by separate calls.
Bytes picture(std::size_t width, std::size_t height) {
  Bytes pixels(width * height);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::size_t x = i % width;
    const std::size_t y = i / width;
    // At (0, 0) the tile sum is 0, even, and the value is y / 4 = 0; at (40, 0) it is 1, odd, and
    // the value is 1240 % 251 = 236. With the heights used here, up to 1000, y / 4 stays at 249 or
    // less and fits a byte.
    pixels[i] = static_cast<std::uint8_t>((x / 40 + y / 30) % 2 == 0 ? y / 4 : (x * 31 + y * 17) % 251);
  }
  return pixels;
}

using PngFiles = std::vector<std::pair<std::string, Png>>;

// A run that exits 0 having written `files` and nothing on standard output.
PngCase writes(std::string name, Args args, Bytes input, PngFiles files) {
  // The empty string demands silence on standard error, so a warning would fail the case too.
  return {std::move(name), std::move(args), std::move(input), 0, "", std::move(files)};
}
// A run that exits 0 having written `out` on standard output alone.
PngCase writes_out(std::string name, Args args, Bytes input, Png out) {
  return {std::move(name), std::move(args), std::move(input), 0, "", {}, std::move(out)};
}
// A run that exits 1 with `err`, having written nothing.
PngCase refuses(std::string name, Args args, Bytes input, std::string err) {
  // `out` keeps its default of none, which makes run_png_cases insist that standard output is
  // empty.
  return {std::move(name), std::move(args), std::move(input), 1, std::move(err), {}};
}

TEST(PngCli, WritesFrames) {
  const Bytes twelve = sequence(12);
  const Bytes large = picture(1100, 1000);
  const Args png = {"--format=png"};
  // Built apart from the list because `writes` takes no palette: pal.col gets the values from 0 to
  // 63, while the PNG is expected to hold them scaled up.
  PngCase six_bit =
      writes("--palette-bits=6", png_args({"--format=png", "--palette-bits=6"}, "4", "3", "12", "0", "1", "out.png"),
             twelve, {{"out.png", {4, 3, twelve, std::nullopt, std::nullopt, shown_six_bit_palette()}}});
  six_bit.palette = six_bit_palette();
  // In the IMG header case the 9 x 9 of the command line gives way to the header's 3 x 2. The
  // numbered cases cut the twelve bytes in order: 2 x 2 takes four a frame, 3 x 2 takes six.
  run_png_cases({
      writes("one frame", png_args(png, "4", "3", "12", "0", "1", "out.png"), twelve, {{"out.png", {4, 3, twelve}}}),
      writes("--format png, its value in the next argument",
             png_args({"--format", "png"}, "4", "3", "12", "0", "1", "out.png"), twelve, {{"out.png", {4, 3, twelve}}}),
      writes("pixels the input lacks are index 0", png_args(png, "4", "3", "12", "0", "1", "out.png"), sequence(5),
             {{"out.png", {4, 3, padded(sequence(5), 12)}}}),
      writes("through the IMG header", png_args(png, "9", "9", "9", "1", "1", "out.png"),
             join({img_header(3, 2, 0, 6), sequence(6)}), {{"out.png", {3, 2, sequence(6)}}}),
      writes("frames through --pattern", png_args({"--format=png", "--pattern"}, "2", "2", "12", "0", "3", "f%03d.png"),
             twelve,
             {{"f000.png", {2, 2, {1, 2, 3, 4}}},
              {"f001.png", {2, 2, {5, 6, 7, 8}}},
              {"f002.png", {2, 2, {9, 10, 11, 12}}}}),
      writes("--start-number and %%",
             png_args({"--format=png", "--pattern", "--start-number=7"}, "3", "2", "12", "0", "2", "a%%%d.png"), twelve,
             {{"a%7.png", {3, 2, sequence(6)}}, {"a%8.png", {3, 2, {7, 8, 9, 10, 11, 12}}}}),
      writes("frames under the converter's own numbering", png_args(png, "3", "2", "12", "0", "2", "o00"), twelve,
             {{"o00", {3, 2, sequence(6)}}, {"o01", {3, 2, {7, 8, 9, 10, 11, 12}}}}),
      writes("a frame in several stripes", png_args(png, "1100", "1000", "1100000", "0", "1", "big.png"), large,
             {{"big.png", {1100, 1000, large}}}),
      six_bit,
  });
  // A block that holds no byte: in the seven-argument form every row of
  // every frame is the zero tail, a frame with no storage behind it; the
  // other forms refuse such an input.
  const Bytes empty_img = img_header(2, 2, 0, 0);
  const std::string empty = "dorvask: in: The input ends where the data block starts: no byte of the block is there.\n";
  run_png_cases({
      writes("no byte of the block", png_args(png, "2", "2", "0", "0", "1", "out.png"), {},
             {{"out.png", {2, 2, Bytes(4, 0)}}}),
      refuses("no byte after the header, two arguments", {"-p", "pal.col", "in", "out.png"}, empty_img, empty),
      refuses("no byte after the header, a sheet", {"--sheet", "-p", "pal.col", "in", "out.png"}, empty_img, empty),
  });
  // These two forms do not give the plain one-frame file that run_png_cases compares with, so only
  // success, silence and the first two chunks are checked. "IHDR PLTE" is nine characters, hence
  // the substr.
  for (const char* kind : {"--format=apng", "--sheet"}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.write("in", {});
    const RunResult result = dir.run(png_args({kind}, "2", "2", "0", "0", "2", "out.png"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(chunk_sequence(read_file(dir.at("out.png"))).substr(0, 9), "IHDR PLTE");
  }
}

TEST(PngCli, TransparentIndex) {
  const Bytes six = sequence(6);
  const auto args = [](std::string option, std::string format = "--format=png") {
    return png_args({std::move(format), std::move(option)}, "3", "2", "6", "0", "1", "t.png");
  };
  // The same message is expected with no --format at all and with --format=ppm, since PPM is what
  // a run writes when no format is given.
  const std::string not_with_ppm =
      "dorvask: --transparent: goes with --format=png (PPM has no transparency)\n" + kUsage;
  // tRNS lists one alpha value per index starting at 0, so index n needs n + 1 bytes: 9 takes ten.
  // The refused 256 and -1 lie just outside the range at either end.
  run_png_cases({
      writes("index 0: tRNS of one byte", args("--transparent=0"), six, {{"t.png", {3, 2, six, 0}}}),
      writes("index 255: tRNS of 256 bytes", args("--transparent=255"), six, {{"t.png", {3, 2, six, 255}}}),
      writes("--transparent 9, as the next argument",
             png_args({"--transparent", "9", "--format=png"}, "3", "2", "6", "0", "1", "t.png"), six,
             {{"t.png", {3, 2, six, 9}}}),
      refuses("with PPM", png_args({"--transparent=3"}, "3", "2", "6", "0", "1", "t.ppm"), six, not_with_ppm),
      refuses("with --format=ppm", args("--transparent=3", "--format=ppm"), six, not_with_ppm),
      refuses("256", args("--transparent=256"), six,
              "dorvask: --transparent: '256' is not a number from 0 to 255\n" + kUsage),
      refuses("-1", args("--transparent=-1"), six,
              "dorvask: --transparent: '-1' is not a number from 0 to 255\n" + kUsage),
  });
}

TEST(PngCli, CompressionLevel) {
  const Bytes pixels = picture(50, 40);
  const auto args = [](Args options) { return png_args(std::move(options), "50", "40", "2000", "0", "1", "l.png"); };
  const auto level = [&](std::string value, int expected) {
    // The level shows only in the compressed bytes: the file must equal what the writer gives in
    // memory at `expected`. So "0x9" passes only if it is read as hexadecimal and acts as level 9.
    return writes("level " + value, args({"--format=png", "--png-level=" + value}), pixels,
                  {{"l.png", {50, 40, pixels, std::nullopt, expected}}});
  };
  // Adds the usage text itself, so the cases below give just the line that differs.
  const auto refused = [&](std::string name, Args options, std::string err) {
    return refuses(std::move(name), args(std::move(options)), pixels, err + kUsage);
  };
  run_png_cases({
      level("0", 0),
      level("1", 1),
      level("12", 12),
      level("0x9", 9),
      refused("13", {"--format=png", "--png-level=13"}, "dorvask: --png-level: '13' is not a number from 0 to 12\n"),
      refused("-1", {"--format=png", "--png-level=-1"}, "dorvask: --png-level: '-1' is not a number from 0 to 12\n"),
      refused("empty", {"--format=png", "--png-level="}, "dorvask: --png-level: '' is not a number from 0 to 12\n"),
      refused("the next argument as its value", {"--format=png", "--png-level"},
              "dorvask: --png-level: '-p' is not a number from 0 to 12\n"),
      refused("with PPM", {"--png-level=6"}, "dorvask: --png-level: goes with --format=png\n"),
      refused("with --format=ppm", {"--png-level=6", "--format=ppm"}, "dorvask: --png-level: goes with --format=png\n"),
  });
}

TEST(PngCli, StandardOutput) {
  const Bytes twelve = sequence(12);
  const Args png = {"--format=png"};
  // A negative frame count is an offset: -8 skips the bytes 1 to 8 of the input, and the 2 x 2
  // frame is 9 to 12. The 1 after those pixels is the transparent index.
  run_png_cases({
      writes_out("one frame", png_args(png, "4", "3", "12", "0", "1", "-"), twelve, {4, 3, twelve}),
      writes_out("a frame count of 0 is one frame", png_args(png, "4", "3", "12", "0", "0", "-"), twelve,
                 {4, 3, twelve}),
      writes_out("one frame from an offset",
                 png_args({"--format=png", "--transparent=1"}, "2", "2", "4", "0", "-8", "-"), twelve,
                 {2, 2, {9, 10, 11, 12}, 1}),
      refuses("several frames are refused before anything is written", png_args(png, "2", "2", "12", "0", "3", "-"),
              twelve,
              "dorvask: --format=png: standard output holds one PNG frame, not 3; use --pattern to write each frame "
              "to its own file\n" +
                  kUsage),
  });
}

TEST(PngCli, RefusesAnEmptyImageBeforeOpeningAnyFile) {
  const Bytes six = sequence(6);
  const Args png = {"--format=png"};
  // The expected text has neither the program's name in front nor the usage after it. That no
  // out.png may exist, not even an empty one, shows that the size is checked before the output is
  // opened.
  run_png_cases({
      refuses("width 0", png_args(png, "0", "3", "6", "0", "1", "out.png"), six,
              "PNG cannot hold an image of 0 x 3 pixels.\n"),
      refuses("height 0", png_args(png, "5", "0", "6", "0", "1", "out.png"), six,
              "PNG cannot hold an image of 5 x 0 pixels.\n"),
      refuses("width 0, several frames through --pattern",
              png_args({"--format=png", "--pattern"}, "0", "3", "6", "0", "2", "f%d.png"), six,
              "PNG cannot hold an image of 0 x 3 pixels.\n"),
      refuses("width 0 to standard output", png_args(png, "0", "3", "6", "0", "1", "-"), six,
              "PNG cannot hold an image of 0 x 3 pixels.\n"),
  });
}

TEST(PngCli, ReportsAFullDisk) {
  DORVASK_POSIX_ONLY("/dev/full");
  // /dev/full is a device whose writes fail with "no space left"; not every POSIX system has it.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const std::string full = "dorvask: No space left on device\nCan't write /dev/full.\n";
  const Args png = {"--format=png"};
  // The output path lies outside the temporary directory, so the expected set of files is empty
  // although the program did open something. The two sizes cover a failure with one stripe and
  // with several.
  run_png_cases({
      refuses("small frame", png_args(png, "4", "3", "12", "0", "1", "/dev/full"), sequence(12), full),
      refuses("frame in several stripes", png_args(png, "1100", "1000", "1100000", "0", "1", "/dev/full"),
              picture(1100, 1000), full),
  });
}

}  // namespace
}  // namespace dorvask::test
