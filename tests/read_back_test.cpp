// Every picture form a conversion writes, read back by the write-back with
// the options it was written with: frames enlarged by --scale, sprite
// sheets (--sheet, --gap) and animations (APNG), run with the built
// executable. Written back unedited, each gives the very file the plain
// frames give; an edited pixel comes back; an animation an editor saved
// with frames of smaller regions (Pillow, composing them back as a
// reference) comes back as its frames; a picture of the wrong shape is an
// error naming it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <sstream>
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
    char number[16];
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
    bool one_file;   // a sheet or an animation
    std::string extension;
  };
  const std::vector<Form> forms = {
      {"PNG frames scaled 3", {"--scale=3"}, {"--format=png", "--pattern"}, false, ".png"},
      {"PPM frames scaled 2", {"--scale=2"}, {"--pattern"}, false, ".ppm"},
      {"PNG scaled 1", {"--scale=1"}, {"--format=png", "--pattern"}, false, ".png"},
      {"a square sheet", {"--sheet"}, {}, true, ".png"},
      {"a sheet of 2 columns with gaps", {"--sheet=2", "--gap=3"}, {"--background=200"}, true, ".png"},
      {"a sheet of one row, scaled", {"--sheet=9", "--gap=1", "--scale=4"}, {"--background=1"}, true, ".png"},
      {"an animation", {}, {"--format=apng"}, true, ".png"},
      {"an animation scaled 2", {"--scale=2"}, {"--format=apng", "--delay=40"}, true, ".png"},
  };
  for (const int frames : {1, 3, 5}) {
    Original original(frames, frames == 1 ? "0x108" : "0");
    for (const Form& form : forms) {
      SCOPED_TRACE(form.name + ", " + std::to_string(frames) + " frames");
      Args options = form.converted;
      options.insert(options.end(), form.options.begin(), form.options.end());
      const Args pictures = form.one_file ? Args{"one.png"} : numbered("x", frames, form.extension);
      original.convert(options, form.one_file ? "one.png" : "x%03d" + form.extension);
      Args verbose = form.options;
      verbose.push_back("--verbose");
      const RunResult run = original.write_back(verbose, pictures);
      ok(run);
      EXPECT_EQ(read_file(original.dir.at("back.img")), original.expected);
      // --verbose says how to convert it back into the same form: for one
      // file made without options of looks alone, the very same file.
      const std::string lead = "Convert it back with: dorvask ";
      const std::size_t at = run.err.find(lead);
      ASSERT_NE(at, std::string::npos) << run.err;
      std::istringstream line(run.err.substr(at + lead.size(), run.err.find('\n', at) - at - lead.size()));
      Args back;
      for (std::string word; line >> word;) back.push_back(word);
      ok(original.dir.run(back));
      const bool looks = std::any_of(form.converted.begin(), form.converted.end(), [](const std::string& option) {
        return option.starts_with("--background") || option.starts_with("--delay");
      });
      if (form.one_file && !looks) {
        EXPECT_EQ(read_file(original.dir.at("back-back.png")), read_file(original.dir.at("one.png")));
      }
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
    const Bytes frame = scaled(kWidth, kHeight, k == 1 ? edited : frame_indices(k), 2);
    original.dir.write("s" + std::to_string(k) + ".png", indexed_png(2 * kWidth, 2 * kHeight, frame, test_palette()));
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
  dir.write("m1.png", indexed_png(2 * kWidth, 2 * kHeight, mixed, test_palette()));
  for (int k : {0, 2}) {
    dir.write("s" + std::to_string(k) + ".png",
              indexed_png(2 * kWidth, 2 * kHeight, scaled(kWidth, kHeight, frame_indices(k), 2), test_palette()));
  }
  dir.write("odd.png",
            indexed_png(2 * kWidth + 1, 2 * kHeight, Bytes((2 * kWidth + 1) * 2 * kHeight, 0), test_palette()));
  dir.write("sheet.png", indexed_png(3 * kWidth, kHeight, Bytes(3 * kWidth * kHeight, 0), test_palette()));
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

const std::string kPython = "/usr/bin/python3";  // Debian's, with python3-pil
const std::string kApngPillow = std::string(DORVASK_SOURCE_DIR) + "/tests/support/apng_pillow.py";

std::string hex(const Bytes& bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

TEST(ReadBack, AnAnimationAnEditorSavesWithSmallerFramesComesBack) {
  DORVASK_LINUX_TOOL("Debian's Python with Pillow");
  Original original(3);
  // Each frame a small edit of the one before, so that Pillow writes only
  // the region that changed.
  std::vector<Bytes> frames(3, frame_indices(0));
  frames[1][2 * kWidth + 3] = 99;
  frames[2] = frames[1];
  frames[2][1 * kWidth + 1] = 200;
  frames[2][1 * kWidth + 2] = 7;
  Args plain;
  for (int k = 0; k < 3; ++k) {
    plain.push_back("e" + std::to_string(k) + ".ppm");
    original.dir.write(plain.back(), ppm(kWidth, kHeight, frames[static_cast<std::size_t>(k)]));
  }
  ok(original.write_back({}, plain, "edited.img"));
  const Bytes expected = read_file(original.dir.at("edited.img"));

  struct Saved {
    const char* mode;
    const char* disposal;  // Pillow's: one for all frames, or a list
    const char* blend;
    bool regions;  // whether Pillow writes a frame of a smaller region
  };
  for (const Saved& saved : std::vector<Saved>{{"P", "0", "0", true},
                                              {"P", "0", "1", true},
                                              {"P", "[0, 2, 0]", "0", true},
                                              {"RGB", "0", "1", true},
                                              {"RGBA", "1", "0", false},
                                              {"RGBA", "[0, 2, 0]", "1", true}}) {
    SCOPED_TRACE(std::string(saved.mode) + " disposal " + saved.disposal + " blend " + saved.blend);
    std::string command = kPython + " " + kApngPillow + " " + original.dir.at("anim.png") + " " + saved.mode + " '" +
                          saved.disposal + "' " + saved.blend + " " + std::to_string(kWidth) + " " +
                          std::to_string(kHeight) + " " + original.dir.at("pal.col");
    for (const Bytes& frame : frames) command += " " + hex(frame);
    const ShellResult pillow = run_shell(command);
    ASSERT_EQ(pillow.status, 0) << pillow.output;
    // Frames of regions smaller than the picture, where Pillow makes them.
    std::istringstream regions(pillow.output);
    bool smaller = false;
    for (std::string word; regions >> word;) {
      int w = 0;
      int h = 0;
      int x = 0;
      int y = 0;
      regions >> w >> h >> x >> y;
      smaller = smaller || w < kWidth || h < kHeight;
    }
    EXPECT_EQ(smaller, saved.regions) << pillow.output;
    ok(original.write_back({}, {"anim.png"}));
    EXPECT_EQ(read_file(original.dir.at("back.img")), expected);
    // The frames as Pillow composes them give the same.
    ok(original.write_back({}, {"anim-0.ppm", "anim-1.ppm", "anim-2.ppm"}, "pillow.img"));
    EXPECT_EQ(read_file(original.dir.at("pillow.img")), expected);
  }
}

// ---- Animations made chunk by chunk ----

void put_be32(Bytes& out, std::uint32_t value) {
  for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

Bytes chunk(const std::string& type, const Bytes& data) {
  Bytes out;
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  Bytes body(type.begin(), type.end());
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put_be32(out, static_cast<std::uint32_t>(::crc32(0, body.data(), static_cast<uInt>(body.size()))));
  return out;
}

// An 8-bit indexed PNG's head: the signature, IHDR, the test palette as PLTE
// and acTL.
// Interlaced (Adam7) where asked, and with a tRNS chunk where given.
Bytes apng_head(int width, int height, int frames, bool interlaced = false, const Bytes& trns = {}) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put_be32(ihdr, static_cast<std::uint32_t>(width));
  put_be32(ihdr, static_cast<std::uint32_t>(height));
  ihdr.insert(ihdr.end(), {8, 3, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
  Bytes actl;
  put_be32(actl, static_cast<std::uint32_t>(frames));
  put_be32(actl, 0);
  out = join({out, chunk("IHDR", ihdr), chunk("PLTE", test_palette())});
  if (!trns.empty()) out = join({out, chunk("tRNS", trns)});
  return join({out, chunk("acTL", actl)});
}

// A frame's image data, interlaced, as libspng writes it: the data of its
// IDAT chunks.
Bytes interlaced_data(int width, int height, const Bytes& indices) {
  PngPicture p =
      indexed_picture(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), indices, test_palette());
  p.interlaced = true;
  const Bytes file = write_png(p);
  Bytes data;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::size_t length = (std::size_t{file[at]} << 24) | (std::size_t{file[at + 1]} << 16) |
                               (std::size_t{file[at + 2]} << 8) | file[at + 3];
    if (std::string(file.begin() + static_cast<std::ptrdiff_t>(at + 4), file.begin() + static_cast<std::ptrdiff_t>(at + 8)) == "IDAT") {
      data.insert(data.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    }
    at += 12 + length;
  }
  return data;
}

Bytes fctl(std::uint32_t sequence, int width, int height, int x, int y, std::uint8_t dispose, std::uint8_t blend) {
  Bytes data;
  for (const int value : {static_cast<int>(sequence), width, height, x, y}) put_be32(data, static_cast<std::uint32_t>(value));
  data.insert(data.end(), {0, 100, 3, 232, dispose, blend});
  return chunk("fcTL", data);
}

// The indices compressed as image data, each row after filter type 0.
Bytes image_data(int width, const Bytes& indices) {
  Bytes raw;
  for (std::size_t at = 0; at < indices.size(); at += static_cast<std::size_t>(width)) {
    raw.push_back(0);
    raw.insert(raw.end(), indices.begin() + static_cast<std::ptrdiff_t>(at),
               indices.begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(width)));
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(size);
  compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(size);
  return packed;
}

Bytes idat(int width, const Bytes& indices) { return chunk("IDAT", image_data(width, indices)); }

Bytes fdat(std::uint32_t sequence, int width, const Bytes& indices) {
  Bytes data;
  put_be32(data, sequence);
  const Bytes packed = image_data(width, indices);
  data.insert(data.end(), packed.begin(), packed.end());
  return chunk("fdAT", data);
}

const Bytes kIend = chunk("IEND", {});

TEST(ReadBack, AnimationsThatDoNotGiveTheFramesAreRefused) {
  Original original(3);
  TempDir& dir = original.dir;
  const Bytes f0 = frame_indices(0);
  const Bytes f1 = frame_indices(1);
  const Bytes f2 = frame_indices(2);
  const Bytes small(4, 9);  // 2 x 2
  // Three whole frames, the first the PNG image.
  const Bytes whole = join({apng_head(kWidth, kHeight, 3), fctl(0, kWidth, kHeight, 0, 0, 0, 0), idat(kWidth, f0),
                            fctl(1, kWidth, kHeight, 0, 0, 0, 0), fdat(2, kWidth, f1),
                            fctl(3, kWidth, kHeight, 0, 0, 0, 0), fdat(4, kWidth, f2), kIend});
  dir.write("whole.png", whole);
  ok(original.write_back({}, {"whole.png"}));
  ASSERT_EQ(read_file(dir.at("back.img")), original.expected);

  // The PNG image outside the animation, whose first frame covers 2 x 2.
  dir.write("uncovered.png",
            join({apng_head(kWidth, kHeight, 3), idat(kWidth, f0), fctl(0, 2, 2, 0, 0, 0, 0), fdat(1, 2, small),
                  fctl(2, kWidth, kHeight, 0, 0, 0, 0), fdat(3, kWidth, f1), fctl(4, kWidth, kHeight, 0, 0, 0, 0),
                  fdat(5, kWidth, f2), kIend}));
  // The first frame cleared to transparency (BACKGROUND) before the second,
  // which covers 2 x 2 at (3, 1).
  dir.write("cleared.png",
            join({apng_head(kWidth, kHeight, 3), fctl(0, kWidth, kHeight, 0, 0, 1, 0), idat(kWidth, f0),
                  fctl(1, 2, 2, 3, 1, 0, 0), fdat(2, 2, small), fctl(3, kWidth, kHeight, 0, 0, 0, 0),
                  fdat(4, kWidth, f2), kIend}));
  dir.write("two.png", join({apng_head(kWidth, kHeight, 2), fctl(0, kWidth, kHeight, 0, 0, 0, 0), idat(kWidth, f0),
                             fctl(1, kWidth, kHeight, 0, 0, 0, 0), fdat(2, kWidth, f1), kIend}));
  dir.write("wide.png", join({apng_head(kWidth + 1, kHeight, 3), fctl(0, kWidth + 1, kHeight, 0, 0, 0, 0),
                              idat(kWidth + 1, Bytes((kWidth + 1) * kHeight, 0)), kIend}));
  dir.write("short.png", join({apng_head(kWidth, kHeight, 3), fctl(0, kWidth, kHeight, 0, 0, 0, 0), idat(kWidth, f0),
                               fctl(1, kWidth, kHeight, 0, 0, 0, 0), fdat(2, kWidth, f1), kIend}));
  dir.write("sequence.png",
            join({apng_head(kWidth, kHeight, 3), fctl(0, kWidth, kHeight, 0, 0, 0, 0), idat(kWidth, f0),
                  fctl(1, kWidth, kHeight, 0, 0, 0, 0), fdat(3, kWidth, f1), kIend}));
  dir.write("outside.png",
            join({apng_head(kWidth, kHeight, 3), fctl(0, kWidth, kHeight, 0, 0, 0, 0), idat(kWidth, f0),
                  fctl(1, 2, 2, 4, 0, 0, 0), fdat(2, 2, small), kIend}));
  Bytes bad_crc = whole;
  bad_crc[bad_crc.size() - 13] ^= 1;  // the last fdAT's CRC
  dir.write("crc.png", bad_crc);
  const Files before = dir.outputs();

  struct Refused {
    Args args;
    std::string err;
  };
  const std::vector<Refused> cases = {
      {{"uncovered.png"},
       "dorvask: uncovered.png: frame 0 of the animation leaves the pixel at x 2, y 0 uncovered; every frame shown "
       "must cover the whole picture.\n"},
      {{"cleared.png"},
       "dorvask: Picture cleared.png (frame 1): the pixel at x 0, y 0 is transparent; --transparent=INDEX says which index "
       "it takes.\n"},
      {{"two.png"}, "dorvask: orig.img has a frame count of 3, but the animation two.png holds 2 frames.\n"},
      {{"whole.png", "p1.ppm", "p2.ppm"},
       "dorvask: whole.png is an animation of 3 frames; it holds every frame, so give it as the only picture.\n"},
      {{"wide.png"}, "dorvask: Picture wide.png is 6 x 3, but the frames of orig.img are 5 x 3.\n"},
      {{"short.png"}, "dorvask: short.png: damaged animation: the file ends after 2 of the 3 frames acTL declares.\n"},
      {{"sequence.png"}, "dorvask: sequence.png: damaged animation: sequence number 3 where 2 is due.\n"},
      {{"outside.png"},
       "dorvask: outside.png: damaged animation: frame 1's region of 2 x 2 at x 4, y 0 is not inside the "
       "picture.\n"},
      {{"crc.png"}, "dorvask: crc.png: damaged animation: the CRC of a fdAT chunk does not match.\n"},
      {{"--sheet", "whole.png"}, "dorvask: whole.png is an animation of 3 frames, not a sheet.\n"},
  };
  for (const Refused& refused : cases) {
    SCOPED_TRACE(refused.err);
    Args options(refused.args.begin(), refused.args.end() - 1);
    Args pictures = {refused.args.back()};
    if (refused.args.size() == 3) {
      options.clear();
      pictures = refused.args;
    }
    const RunResult run = original.write_back(options, pictures);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, refused.err);
    EXPECT_EQ(dir.outputs(), before);
  }

  // Cleared pixels take --transparent: the second frame is 5 where the first
  // was cleared, the 2 x 2 region 9.
  ok(original.write_back({"--transparent=5"}, {"cleared.png"}));
  Bytes cleared(kWidth * kHeight, 5);
  for (const int at : {1 * kWidth + 3, 1 * kWidth + 4, 2 * kWidth + 3, 2 * kWidth + 4}) cleared[static_cast<std::size_t>(at)] = 9;
  dir.write("c0.ppm", ppm(kWidth, kHeight, f0));
  dir.write("c1.ppm", ppm(kWidth, kHeight, cleared));
  dir.write("c2.ppm", ppm(kWidth, kHeight, f2));
  ok(original.write_back({}, {"c0.ppm", "c1.ppm", "c2.ppm"}, "want.img"));
  EXPECT_EQ(read_file(dir.at("back.img")), read_file(dir.at("want.img")));
}

TEST(ReadBack, AnAnimationsHeaderWithoutPixelsTakesNoMemoryForThem) {
  // 65535 x 32767 pixels promised; a frame of one pixel in the last row, and
  // a whole frame with a few rows of data.
  const int width = 65535;
  const int height = 32767;
  const Bytes one = join({apng_head(width, height, 2), idat(1, {0}), fctl(0, 1, 1, width - 1, height - 1, 0, 0),
                          fdat(1, 1, {7}), fctl(2, width, height, 0, 0, 0, 0), fdat(3, 1, {0}), kIend});
  const Bytes rows = join({apng_head(width, height, 1), fctl(0, width, height, 0, 0, 0, 0),
                           idat(width, Bytes(std::size_t{width} * 3, 5)), kIend});
  const struct {
    const char* name;
    Bytes picture;
    Args options;
    std::string err;
  } cases[] = {
      {"a pixel in the last row", one, {},
       "dorvask: in.png: frame 0 of the animation leaves the pixel at x 0, y 0 uncovered; every frame shown must "
       "cover the whole picture.\n"},
      {"three rows", rows, {}, "dorvask: Can't read PNG picture in.png: Not enough image data.\n"},
      {"three rows, scaled", rows, {"--scale=3"}, "dorvask: Can't read PNG picture in.png: Not enough image data.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.write("in.png", c.picture);
    Args args = {"--encode=0", "--raw"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-p", "pal.col", "out.img", "in.png"});
    const RunResult result = dir.run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_LT(result.peak_kib, 256 * 1024);
  }
}

TEST(ReadBack, InterlacedFramesBlendOverByTheirTransparentIndex) {
  // Frame 1 is a 4 x 3 region at (1, 0) blended over frame 0, where index 0
  // (fully transparent in tRNS) leaves frame 0's pixel and every other index
  // replaces it; frame 2 a whole frame. All interlaced.
  constexpr int kWide = 7;
  constexpr int kHigh = 5;
  Bytes f0(kWide * kHigh);
  for (std::size_t i = 0; i < f0.size(); ++i) f0[i] = static_cast<std::uint8_t>(20 + i);
  Bytes region(4 * 3);
  for (std::size_t i = 0; i < region.size(); ++i) region[i] = i % 3 == 0 ? 0 : static_cast<std::uint8_t>(100 + i);
  Bytes f1 = f0;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const std::uint8_t index = region[static_cast<std::size_t>(y * 4 + x)];
      if (index != 0) f1[static_cast<std::size_t>(y * kWide + 1 + x)] = index;
    }
  }
  Bytes f2(kWide * kHigh, 1);
  Bytes fdat1;
  put_be32(fdat1, 2);
  const Bytes data1 = interlaced_data(4, 3, region);
  fdat1.insert(fdat1.end(), data1.begin(), data1.end());
  Bytes fdat2;
  put_be32(fdat2, 4);
  const Bytes data2 = interlaced_data(kWide, kHigh, f2);
  fdat2.insert(fdat2.end(), data2.begin(), data2.end());

  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("anim.png", join({apng_head(kWide, kHigh, 3, true, {0}), fctl(0, kWide, kHigh, 0, 0, 0, 0),
                              chunk("IDAT", interlaced_data(kWide, kHigh, f0)), fctl(1, 4, 3, 1, 0, 0, 1),
                              chunk("fdAT", fdat1), fctl(3, kWide, kHigh, 0, 0, 0, 0), chunk("fdAT", fdat2), kIend}));
  dir.write("f0.ppm", ppm(kWide, kHigh, f0));
  dir.write("f1.ppm", ppm(kWide, kHigh, f1));
  dir.write("f2.ppm", ppm(kWide, kHigh, f2));
  ok(dir.run({"--encode=0", "-p", "pal.col", "anim.img", "anim.png"}));
  ok(dir.run({"--encode=0", "-p", "pal.col", "plain.img", "f0.ppm", "f1.ppm", "f2.ppm"}));
  EXPECT_EQ(read_file(dir.at("anim.img")), read_file(dir.at("plain.img")));
}

}  // namespace
}  // namespace dorvask::test
