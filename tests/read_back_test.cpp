// Every picture form a conversion writes, read back by the write-back with
// the options it was written with: frames enlarged by --scale and sprite
// sheets (--sheet, --gap), run with the built executable. Written back
// unedited, each gives the very file the plain frames give; an edited pixel
// comes back; a picture of the wrong shape is an error naming it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cli_support.hpp"
#include "support/png_support.hpp"

namespace dorvask::test {
namespace {

constexpr int kWidth = 5;
constexpr int kHeight = 3;

// Frame k's indices: every pixel a different index, every frame different.
Bytes frame_indices(int k) {
  Bytes out;
  for (int i = 0; i < kWidth * kHeight; ++i) out.push_back(static_cast<std::uint8_t>(10 + 17 * k + 3 * i));
  return out;
}

// An indexed PNG of the test palette.
Bytes indexed_png(int width, int height, const Bytes& indices) {
  PngPicture p;
  p.width = static_cast<std::uint32_t>(width);
  p.height = static_cast<std::uint32_t>(height);
  const Bytes palette = test_palette();
  for (std::size_t i = 0; i < 256; ++i) p.palette.push_back({palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]});
  p.samples.assign(indices.begin(), indices.end());
  return write_png(p);
}

// `indices` of width x height, each pixel repeated scale times across and down.
Bytes scaled(int width, int height, const Bytes& indices, int scale) {
  Bytes out;
  for (int y = 0; y < height * scale; ++y) {
    for (int x = 0; x < width * scale; ++x) out.push_back(indices[(y / scale) * width + x / scale]);
  }
  return out;
}

void ok(const RunResult& run) { ASSERT_EQ(run.status, 0) << run.err; }

// A folder with the palette, frames of `frames` frames as PPM files, the
// original IMG file made from them, and what the plain frames write back.
struct Original {
  explicit Original(int frames, const std::string& code = "0") : frames(frames) {
    dir.write("pal.col", test_palette());
    Args encode = {"--encode=" + code, "-p", "pal.col", "orig.img"};
    for (int k = 0; k < frames; ++k) {
      plain.push_back("p" + std::to_string(k) + ".ppm");
      dir.write(plain.back(), ppm(kWidth, kHeight, frame_indices(k)));
    }
    encode.insert(encode.end(), plain.begin(), plain.end());
    ok(dir.run(encode));
    Args back = {"--like=orig.img", "-p", "pal.col", "plain.img"};
    back.insert(back.end(), plain.begin(), plain.end());
    ok(dir.run(back));
    expected = read_file(dir.at("plain.img"));
  }

  // Converts the original with `options` (the seven-argument form).
  void convert(const Args& options, const std::string& output) {
    Args args = options;
    args.insert(args.end(), {"-p", "pal.col", "0", "0", "0", "1", std::to_string(frames), output, "orig.img"});
    ok(dir.run(args));
  }

  // Writes `pictures` back like the original, with `options`.
  RunResult write_back(const Args& options, const Args& pictures, const std::string& output = "back.img") {
    Args args = {"--like=orig.img"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-p", "pal.col", output});
    args.insert(args.end(), pictures.begin(), pictures.end());
    return dir.run(args);
  }

  int frames;
  TempDir dir;
  Args plain;
  Bytes expected;
};

Args numbered(const std::string& stem, int frames, const std::string& extension) {
  Args names;
  for (int k = 0; k < frames; ++k) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", k);
    names.push_back(stem + number + extension);
  }
  return names;
}

TEST(ReadBack, EveryExportFormGivesTheFileThePlainFramesGive) {
  struct Form {
    std::string name;
    Args options;    // given to the conversion and to the write-back
    Args converted;  // more options the conversion alone takes
    bool one_file;   // a sheet
    std::string extension;
  };
  const std::vector<Form> forms = {
      {"PNG frames scaled 3", {"--scale=3"}, {"--format=png", "--pattern"}, false, ".png"},
      {"PPM frames scaled 2", {"--scale=2"}, {"--pattern"}, false, ".ppm"},
      {"PNG scaled 1", {"--scale=1"}, {"--format=png", "--pattern"}, false, ".png"},
      {"a square sheet", {"--sheet"}, {}, true, ".png"},
      {"a sheet of 2 columns with gaps", {"--sheet=2", "--gap=3"}, {"--background=200"}, true, ".png"},
      {"a sheet of one row, scaled", {"--sheet=9", "--gap=1", "--scale=4"}, {"--background=1"}, true, ".png"},
  };
  for (const int frames : {1, 3, 5}) {
    Original original(frames, frames == 1 ? "0x108" : "0");
    for (const Form& form : forms) {
      SCOPED_TRACE(form.name + ", " + std::to_string(frames) + " frames");
      Args options = form.converted;
      options.insert(options.end(), form.options.begin(), form.options.end());
      const Args pictures =
          form.one_file ? Args{"sheet.png"} : numbered("x", frames, form.extension);
      original.convert(options, form.one_file ? "sheet.png" : "x%03d" + form.extension);
      ok(original.write_back(form.options, pictures));
      EXPECT_EQ(read_file(original.dir.at("back.img")), original.expected);
    }
  }
}

TEST(ReadBack, EditedPixelsComeBack) {
  Original original(3);
  // Frame 1's pixel (4, 2) takes index 99: in plain frames, in frames scaled
  // by 2 and in a sheet of 2 columns, 1 apart, scaled by 2.
  Bytes edited = frame_indices(1);
  edited[2 * kWidth + 4] = 99;
  original.dir.write("e1.ppm", ppm(kWidth, kHeight, edited));
  ok(original.write_back({}, {"p0.ppm", "e1.ppm", "p2.ppm"}, "edited.img"));
  const Bytes expected = read_file(original.dir.at("edited.img"));
  ASSERT_NE(expected, original.expected);

  for (int k = 0; k < 3; ++k) {
    original.dir.write("s" + std::to_string(k) + ".png",
                       indexed_png(2 * kWidth, 2 * kHeight, scaled(kWidth, kHeight, k == 1 ? edited : frame_indices(k), 2)));
  }
  ok(original.write_back({"--scale=2"}, {"s0.png", "s1.png", "s2.png"}));
  EXPECT_EQ(read_file(original.dir.at("back.img")), expected);

  // The sheet: 2 columns of 10 x 6 cells, 2 pixels apart, the gaps and the
  // empty cell in colours the palette lacks (an editor's marks), which are
  // not read.
  const int width = 2 * 10 + 2;
  const int height = 2 * 6 + 2;
  std::vector<std::uint16_t> rgb(static_cast<std::size_t>(width * height) * 3, 0);
  const Bytes palette = test_palette();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int column = x / 12;
      const int row = y / 8;
      const bool gap = x % 12 >= 10 || y % 8 >= 6;
      const int k = row * 2 + column;
      std::uint16_t* pixel = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      if (gap || k >= 3) {
        pixel[0] = 1;  // not a palette colour: the test palette's red is its index, green i ^ 0xA5
        pixel[1] = 1;
        pixel[2] = 1;
        continue;
      }
      const Bytes indices = k == 1 ? edited : frame_indices(k);
      const std::uint8_t index = indices[((y % 8) / 2) * kWidth + (x % 12) / 2];
      for (int c = 0; c < 3; ++c) pixel[c] = palette[3 * index + c];
    }
  }
  PngPicture sheet;
  sheet.width = width;
  sheet.height = height;
  sheet.colour_type = 2;
  sheet.interlaced = true;  // rows in passes, each split at the cells
  sheet.samples = rgb;
  original.dir.write("sheet.png", write_png(sheet));
  ok(original.write_back({"--sheet=2", "--gap=1", "--scale=2"}, {"sheet.png"}));
  EXPECT_EQ(read_file(original.dir.at("back.img")), expected);
}

TEST(ReadBack, PicturesOfTheWrongShapeAreRefused) {
  Original original(3);
  TempDir& dir = original.dir;
  // A scaled frame whose block at (6, 2) holds a second index.
  Bytes mixed = scaled(kWidth, kHeight, frame_indices(1), 2);
  mixed[3 * (2 * kWidth) + 7] = 250;
  dir.write("m1.png", indexed_png(2 * kWidth, 2 * kHeight, mixed));
  for (int k : {0, 2}) {
    dir.write("s" + std::to_string(k) + ".png",
              indexed_png(2 * kWidth, 2 * kHeight, scaled(kWidth, kHeight, frame_indices(k), 2)));
  }
  dir.write("odd.png", indexed_png(2 * kWidth + 1, 2 * kHeight, Bytes((2 * kWidth + 1) * 2 * kHeight, 0)));
  dir.write("sheet.png", indexed_png(3 * kWidth, kHeight, Bytes(3 * kWidth * kHeight, 0)));
  const Files before = dir.outputs();
  struct Refused {
    Args args;
    std::string err;
  };
  const std::string usage = "usage: dorvask --encode=CODE [options] -p palette output.img input...\n" + kUsageHint;
  const std::vector<Refused> cases = {
      {{"--like=orig.img", "--scale=2", "-p", "pal.col", "back.img", "s0.png", "m1.png", "s2.png"},
       "dorvask: m1.png: the 2 x 2 block at x 6, y 2 holds the indices 51 and 250; --scale=2 reads each block as "
       "one pixel.\n"},
      {{"--like=orig.img", "--scale=2", "-p", "pal.col", "back.img", "s0.png", "p1.ppm", "s2.png"},
       "dorvask: Picture p1.ppm is 5 x 3, but the frames of orig.img are 5 x 3, so 10 x 6 with "
       "--scale=2.\n"},
      {{"--encode=0", "--scale=2", "-p", "pal.col", "back.img", "odd.png"},
       "dorvask: odd.png: 11 x 6 is not a whole number of 2 x 2 blocks (--scale=2).\n"},
      {{"--encode=0", "--scale=2", "-p", "pal.col", "back.img", "s0.png", "odd.png"},
       "dorvask: Picture odd.png is 11 x 6, but s0.png is 10 x 6; every frame has the same size.\n"},
      {{"--like=orig.img", "--sheet", "-p", "pal.col", "back.img", "sheet.png"},
       "dorvask: sheet.png: the sheet is 15 x 3, but 3 frames of 5 x 3, 2 to a row and 0 pixels apart, make "
       "10 x 6.\n"},
      {{"--like=orig.img", "--sheet=3", "--gap=1", "-p", "pal.col", "back.img", "sheet.png"},
       "dorvask: sheet.png: the sheet is 15 x 3, but 3 frames of 5 x 3, 3 to a row and 1 pixels apart, make "
       "17 x 3.\n"},
      {{"--like=orig.img", "--sheet=3", "--scale=2", "-p", "pal.col", "back.img", "sheet.png"},
       "dorvask: sheet.png: the sheet is 15 x 3, but 3 frames of 10 x 6, 3 to a row and 0 pixels apart, make "
       "30 x 6.\n"},
      {{"--like=orig.img", "--sheet=3", "-p", "pal.col", "back.img", "sheet.png", "sheet.png"},
       "dorvask: --sheet reads every frame from one picture, not from 2.\n"},
      {{"--encode=0", "--sheet", "-p", "pal.col", "back.img", "sheet.png"},
       "dorvask: --sheet: takes the frames' size and count from the original; add --like\n" + usage},
      {{"--like=orig.img", "--sheet", "--background=3", "-p", "pal.col", "back.img", "sheet.png"},
       "dorvask: --background: goes with conversions, not --encode\n" + usage},
  };
  for (const Refused& refused : cases) {
    SCOPED_TRACE(refused.err);
    const RunResult run = dir.run(refused.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, refused.err);
    EXPECT_EQ(dir.outputs(), before);
  }
}

}  // namespace
}  // namespace dorvask::test
