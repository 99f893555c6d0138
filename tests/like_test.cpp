// Write-back like an original IMG file (--like), patterns with a gap, and
// what --verbose says --nearest did, run with the built executable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cli_support.hpp"

namespace dorvask::test {
namespace {

// Counts up in steps of 7 from `from`, row by row, and the cast wraps past 255: frame(5, 3, 40)
// runs 40, 47, ... 138. The same bytes serve as input to ppm() and as the expected data block, so
// a test can compare pixels without decoding.
Bytes frame(int width, int height, int from) {
  Bytes out;
  for (int i = 0; i < width * height; ++i) out.push_back(static_cast<std::uint8_t>(from + i * 7));
  return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Writes the pictures and encodes them into `name` with `args`.
void encode(TempDir& dir, const Args& args) {
  const RunResult run = dir.run(args);
  // ASSERT_EQ leaves only this helper, not the test that called it, so the caller carries on after
  // a failed run and its later checks fail too.
  ASSERT_EQ(run.status, 0) << run.err;
}

TEST(Like, TakesCodeLeadBytesAndFramesFromTheOriginal) {
  for (const auto& [code, frames] : std::vector<std::pair<std::string, int>>{{"0x108", 1}, {"0", 3}, {"2", 1}}) {
    SCOPED_TRACE(code + " with " + std::to_string(frames) + " frames");
    TempDir dir;
    dir.write("pal.col", test_palette());
    Args pictures;
    for (int k = 0; k < frames; ++k) {
      const std::string name = std::string("p").append(std::to_string(k)).append(".ppm");
      // The start value moves by 20 for each picture (0, 20, 40), so the frames differ and a
      // swapped or repeated frame would show up in the byte comparison.
      dir.write(name, ppm(5, 3, frame(5, 3, 20 * k)));
      pictures.push_back(name);
    }
    Args original = {"--encode=" + code, "--lead=494d4720", "-p", "pal.col", "orig.img"};
    // The pictures follow the output name on the command line, in frame order.
    original.insert(original.end(), pictures.begin(), pictures.end());
    encode(dir, original);
    const Bytes orig = read_file(dir.at("orig.img"));

    // The same pictures give the same file, also written over the original.
    Args like = {"--like=orig.img", "-p", "pal.col", "new.img"};
    // Neither --encode nor --lead is passed here, so the code and the lead bytes can only come
    // from orig.img.
    like.insert(like.end(), pictures.begin(), pictures.end());
    encode(dir, like);
    EXPECT_EQ(read_file(dir.at("new.img")), orig);
    // Index 3 is the output name in the list above; an argument added before it shifts this index.
    // The run now reads and replaces the same file, which is why the check compares with the bytes
    // kept in `orig` from before.
    like[3] = "orig.img";
    encode(dir, like);
    EXPECT_EQ(read_file(dir.at("orig.img")), orig);

    // --encode chooses the code and --lead the lead bytes; the rest stays.
    Args other = {"--like=orig.img", "--encode=0x800", "--lead=01020304", "-p", "pal.col", "new.img"};
    other.insert(other.end(), pictures.begin(), pictures.end());
    // The case with three frames stops here. With one frame the only picture is k = 0, which is
    // why frame(5, 3, 0) is the expected data below.
    if (frames == 1) {
      encode(dir, other);
      const Bytes written = read_file(dir.at("new.img"));
      // The header is 12 bytes long. Without this check a shorter file would put the iterators and
      // indexes below out of range.
      ASSERT_GE(written.size(), 12u);
      EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), (Bytes{1, 2, 3, 4}));
      // The code is stored low byte first at offsets 8 and 9, so 0x800 reads 00 08.
      EXPECT_EQ(written[8], 0x00);
      EXPECT_EQ(written[9], 0x08);
      // With this code the data block is the 15 pixel bytes as they are.
      EXPECT_EQ(Bytes(written.begin() + 12, written.end()), frame(5, 3, 0));
    }
  }
}

TEST(Like, RefusesPicturesOfAnotherSizeOrCount) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  for (int k = 0; k < 3; ++k) dir.write("p" + std::to_string(k) + ".ppm", ppm(5, 3, frame(5, 3, 20 * k)));
  dir.write("wide.ppm", ppm(6, 3, frame(6, 3, 0)));
  dir.write("zero.img", img_header(0, 3, 0, 0));
  // Five bytes end inside the 12-byte header.
  dir.write("short.img", Bytes(5, 0));
  // A PNG's signature and header, whose bytes read as an IMG header of 2573 x 2586.
  dir.write("pic.img", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
  // The largest size 16-bit fields can hold, 65535 x 65535 or 4294836225 pixels, with only four
  // bytes of data behind it.
  dir.write("huge.img", join({img_header(65535, 65535, 0, 4), Bytes(4, 0)}));
  // Three frames, so that the cases can give one picture too few and one too many.
  encode(dir, {"--encode=0", "-p", "pal.col", "orig.img", "p0.ppm", "p1.ppm", "p2.ppm"});
  // Taken after orig.img is encoded, so a refused run that left a new.img behind would differ from
  // it.
  const Files before = dir.outputs();
  struct Refused {
    Args args;
    std::string err;
  };
  const std::vector<Refused> cases = {
      {{"--like=orig.img", "-p", "pal.col", "new.img", "p0.ppm", "p1.ppm"},
       "dorvask: orig.img has a frame count of 3, but 2 pictures are given.\n"},
      {{"--like=orig.img", "-p", "pal.col", "new.img", "p0.ppm", "p1.ppm", "p2.ppm", "p0.ppm"},
       "dorvask: orig.img has a frame count of 3, but 4 pictures are given.\n"},
      {{"--like=orig.img", "-p", "pal.col", "new.img", "p0.ppm", "wide.ppm", "p2.ppm"},
       "dorvask: Picture wide.ppm is 6 x 3, but the frames of orig.img are 5 x 3.\n"},
      {{"--like=missing.img", "-p", "pal.col", "new.img", "p0.ppm"},
       "dorvask: Can't open missing.img for input: No such file or directory\n"},
      {{"--like=zero.img", "-p", "pal.col", "new.img", "p0.ppm"},
       "dorvask: zero.img has an image width or height of 0.\n"},
      {{"--like=short.img", "-p", "pal.col", "new.img", "p0.ppm"},
       "dorvask: Unable to read the header of short.img: Unexpected end of file\n"},
      // The original must be an IMG file, and is named in every refusal.
      {{"--like=.", "-p", "pal.col", "new.img", "p0.ppm"}, "dorvask: . is a folder, not an IMG file.\n"},
      {{"--like=p1.ppm", "-p", "pal.col", "new.img", "p0.ppm"},
       "dorvask: p1.ppm is a netpbm picture, not an IMG file; --like names the IMG file the pictures came from.\n"},
      {{"--like=pic.img", "-p", "pal.col", "new.img", "p0.ppm"},
       "dorvask: pic.img is a PNG picture, not an IMG file; --like names the IMG file the pictures came from.\n"},
      {{"--like=huge.img", "-p", "pal.col", "new.img", "p0.ppm"},
       "dorvask: The image of huge.img is too large: 65535 x 65535 x 1.\n"},
      // With --batch, --like names the folder of the originals.
      {{"--batch", "--like=orig.img", "--out-dir=mod", "-p", "pal.col", "data"},
       "dorvask: --like=orig.img is not a folder; with --batch it names the folder of the original IMG files.\n"},
  };
  // The cases share one folder, which works as long as a refused run writes nothing. The EXPECT
  // checks let the remaining cases run after one fails.
  for (const Refused& refused : cases) {
    SCOPED_TRACE(refused.err);
    const RunResult run = dir.run(refused.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, refused.err);
    EXPECT_EQ(dir.outputs(), before);
  }
}

TEST(Pattern, AGapIsAnErrorNamingTheMissingFrame) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.make_dir("d");
  // The f names have two gaps, at 02 and at 04 to 06; the error names the first missing picture
  // and the next one present, f03. The d/ names check that the folder stays in the message.
  for (const char* name : {"f00.ppm", "f01.ppm", "f03.ppm", "f07.ppm", "d/g0.ppm", "d/g2.ppm", "h0.ppm", "h1.ppm"}) {
    dir.write(name, ppm(2, 2, frame(2, 2, 0)));
  }
  // Has the missing number but another extension, so it must not fill the gap.
  dir.write("f02.txt", text("not a frame"));
  struct Gap {
    std::string pattern;
    std::string err;
  };
  for (const Gap& gap : std::vector<Gap>{
           {"f%02d.ppm", "dorvask: The pattern f%02d.ppm has no picture f02.ppm, but has f03.ppm; the frames are numbered "
                         "without a gap.\n"},
           {"d/g%d.ppm",
            "dorvask: The pattern d/g%d.ppm has no picture d/g1.ppm, but has d/g2.ppm; the frames are "
            "numbered without a gap.\n"},
       }) {
    SCOPED_TRACE(gap.pattern);
    const RunResult run = dir.run({"--encode=0", "--pattern", "-p", "pal.col", "out.img", gap.pattern});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, gap.err);
    EXPECT_TRUE(dir.outputs().empty());
  }
  // Without a gap every frame is taken; f1.ppm is no name of h%d.ppm's.
  dir.write("h01.ppm", ppm(2, 2, frame(2, 2, 0)));
  // %d writes 1 without padding, so h01.ppm does not match and the frames are h0.ppm and h1.ppm.
  const RunResult run = dir.run({"--encode=0", "--pattern", "-p", "pal.col", "out.img", "h%d.ppm"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Header plus two frames of 2 x 2 pixels; a third frame from h01.ppm would make it 24 bytes.
  EXPECT_EQ(read_file(dir.at("out.img")).size(), 12u + 8u);
}

TEST(Verbose, SaysHowManyPixelsNearestMovedInEachFrame) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  const Bytes palette = test_palette();
  // Frame 0: every colour in the palette. Frame 1: two pixels one step off
  // their entries.
  const Bytes exact = ppm(2, 2, Bytes{1, 2, 3, 4});
  Bytes off = exact;
  // The file ends in three bytes per pixel, so the last byte and the one four from the end are the
  // last colour component of the fourth and the third pixel. Flipping the lowest bit changes a
  // value by exactly one and can't wrap.
  off[off.size() - 1] ^= 1;
  off[off.size() - 4] ^= 1;
  dir.write("a.ppm", exact);
  dir.write("b.ppm", off);
  const RunResult run = dir.run({"--encode=0", "--nearest", "--verbose", "-p", "pal.col", "out.img", "a.ppm", "b.ppm"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The whole text is compared, so order counts: a line for each picture as given, even with 0
  // pixels moved, then the lines on the output. Two frames of four pixels make the 8 bytes.
  EXPECT_EQ(run.err,
            "dorvask: a.ppm: --nearest moved 0 pixels.\n"
            "dorvask: b.ppm: --nearest moved 2 pixels.\n"
            "dorvask: out.img: compression 0, data block of 8 bytes.\n"
            "dorvask: Convert it back with: dorvask -p pal.col out.img out-back.ppm\n");
  const Bytes file = read_file(dir.at("out.img"));
  // Both frames come out alike: the two altered pixels went back to entries 3 and 4.
  EXPECT_EQ(Bytes(file.begin() + 12, file.end()), (Bytes{1, 2, 3, 4, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace dorvask::test
