// The slips a new user makes in the first minutes, each with its exact
// message and exit status, and nothing of the user's changed: every file in
// the folder keeps its checksum, and only what a case writes is added.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/cli_support.hpp"
#include "support/png_support.hpp"

namespace dorvask::test {
namespace {

Bytes img(std::uint16_t width, std::uint16_t height, std::uint16_t code, const Bytes& block,
          const Bytes& lead = {0xC0, 0xC1, 0xC2, 0xC3}) {
  Bytes header = img_header(width, height, code, static_cast<std::uint16_t>(block.size()));
  std::copy(lead.begin(), lead.end(), header.begin());
  return join({header, block});
}

std::uint64_t checksum(const Bytes& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
  for (const std::uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3u;
  return hash;
}

// Every file below the folder with its checksum, fixtures and outputs.
std::map<std::string, std::uint64_t> checksums(const TempDir& dir) {
  std::map<std::string, std::uint64_t> sums;
  for (const std::string& name : dir.names()) {
    struct stat status {};
    if (::stat(dir.at(name).c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      sums[name] = checksum(read_file(dir.at(name)));
    }
  }
  return sums;
}

struct Slip {
  std::string name;
  Args args;
  std::map<std::string, Bytes> fixtures;
  int status;
  std::string err;
  std::vector<std::string> written = {};  // the new files a run that succeeds makes
  std::string out = {};                    // standard output
};

void run_slips(const std::vector<Slip>& slips) {
  for (const Slip& slip : slips) {
    SCOPED_TRACE(slip.name);
    TempDir dir;
    for (const auto& [name, bytes] : slip.fixtures) {
      if (name.find('/') != std::string::npos) dir.make_dir(name.substr(0, name.find('/')));
      dir.write(name, bytes);
    }
    const std::map<std::string, std::uint64_t> before = checksums(dir);
    const RunResult result = dir.run(slip.args);
    EXPECT_EQ(result.status, slip.status);
    EXPECT_EQ(result.err, slip.err);
    EXPECT_EQ(result.out, slip.out);
    std::map<std::string, std::uint64_t> after = checksums(dir);
    for (const std::string& name : slip.written) {
      EXPECT_EQ(after.count(name), 1u) << name << " not written";
      after.erase(name);
    }
    EXPECT_EQ(after, before);
  }
}

const std::string kDefaultPalette = "/dos/g/game/data/palette.col";

TEST(FirstContact, SlipsAreCaughtBeforeTheyCost) {
  struct stat status {};
  if (::stat(kDefaultPalette.c_str(), &status) == 0) GTEST_SKIP() << kDefaultPalette << " exists on this machine";
  const Bytes palette = test_palette();
  // A 4 x 2 image as a 2-byte run-length block: compressed, so its size is
  // not width x height; five whole stored frames of 12 x 12.
  const Bytes compressed = img(4, 2, 2, {0x87, 9});
  const Bytes stored5 = img(12, 12, 0, Bytes(720, 7));
  const Bytes picture = indexed_png(3, 2, {1, 2, 3, 4, 5, 6}, test_palette());
  const Bytes three_frames = img(3, 2, 0, Bytes(18, 1));
  const std::map<std::string, Bytes> art = {
      {"pal.col", palette}, {"walk.img", compressed}, {"anim.img", stored5}, {"pic.png", picture}};
  const std::string files_usage = "usage: dorvask [options] input output\n" + kUsageHint;
  const std::string no_default = "can't read the palette: No such file or directory (no -p was given; the default "
                                 "palette is " + kDefaultPalette + ")\n";
  run_slips({
      // A missing palette: named with its reason, but in the seven-argument form.
      {"--batch, a missing palette", {"--batch", "-p", "none.col", "walk.img"}, art, 1,
       "dorvask: none.col: can't read the palette: No such file or directory\n"},
      {"--batch, no -p and no default palette", {"--batch", "walk.img"}, art, 1,
       "dorvask: " + kDefaultPalette + ": " + no_default},
      {"the form INPUT OUTPUT, no -p", {"walk.img", "walk.png"}, art, 1,
       "dorvask: " + kDefaultPalette + ": " + no_default},
      {"--encode, a missing palette", {"--encode=auto", "-p", "none.col", "new.img", "pic.png"}, art, 1,
       "dorvask: none.col: can't read the palette: No such file or directory\n"},
      {"the seven-argument form keeps its text", {"-p", "none.col", "0", "0", "0", "1", "1", "o00", "walk.img"}, art,
       1, "fennalux: No such file or directory\n"},
      // First words: the usage of the form the words point to.
      {"dorvask alone", {}, art, 1, kEveryUsage},
      {"dorvask FILE", {"walk.img"}, art, 1, files_usage},
      {"a typo in the two-argument form", {"--fromat=png", "-p", "pal.col", "walk.img", "walk.png"}, art, 1,
       "dorvask: --fromat: unknown option; did you mean --format?\n" + files_usage},
      {"the start of one option", {"--verb", "-p", "pal.col", "walk.img", "walk.png"}, art, 1,
       "dorvask: --verb: unknown option; did you mean --verbose?\n" + files_usage},
      {"nothing near", {"--colourful", "-p", "pal.col", "walk.img", "walk.png"}, art, 1,
       "dorvask: --colourful: unknown option\n" + files_usage},
      {"too few numbers: the seven-argument usage alone", {"-p", "pal.col", "3", "2", "5", "2", "1", "o00"}, art, 1,
       kUsage},
      {"--batch with nothing to convert", {"--batch", "-p", "pal.col"}, art, 1,
       "usage: dorvask --batch [options] [-p palette] file-or-folder...\n" + kUsageHint},
      {"--format in capitals", {"--format=PNG", "-p", "pal.col", "walk.img", "walk"}, art, 0, "", {"walk"}},
      // Warnings that are not news.
      {"a compressed file converted alone", {"-p", "pal.col", "walk.img", "walk.png"}, art, 0, "", {"walk.png"}},
      {"... and with --verbose, a note", {"--verbose", "-p", "pal.col", "walk.img", "walk.png"}, art, 0,
       "dorvask: walk.img: " + size_note(4, 2, 2) + "dorvask: walk.img: Frames: 1 (one stream).\n" +
           "dorvask: walk.png: Written.\n",
       {"walk.png"}},
      {"a stored block of five whole frames in a batch", {"--batch", "-p", "pal.col", "anim.img"}, art, 0, "",
       {"anim-000.ppm", "anim-001.ppm", "anim-002.ppm", "anim-003.ppm", "anim-004.ppm"}},
      {"--frames=N of a stored block that is no whole number of frames",
       {"--frames=1", "-p", "pal.col", "part.img", "part.ppm"},
       {{"pal.col", palette}, {"part.img", img(3, 2, 0, Bytes(8, 1))}}, 0,
       "dorvask: part.img: " + stored_partial_frame(3, 2, 8), {"part.ppm"}},
      {"--quiet in the form INPUT OUTPUT", {"--quiet", "--frames=1", "-p", "pal.col", "part.img", "part.ppm"},
       {{"pal.col", palette}, {"part.img", img(3, 2, 0, Bytes(8, 1))}}, 0, "", {"part.ppm"}},
      {"--quiet in the seven-argument form", {"--quiet", "-p", "pal.col", "0", "0", "0", "1", "1", "w00", "walk.img"},
       art, 0, "", {"w00"}},
      // Write-back messages: the program's name, the file, one picture.
      {"--like, one picture for three frames", {"--like=three.img", "-p", "pal.col", "new.img", "pic.png"},
       {{"pal.col", palette}, {"three.img", three_frames}, {"pic.png", picture}}, 1,
       "dorvask: three.img has a frame count of 3, but 1 picture is given.\n"},
      {"a picture of another size", {"--encode=0", "-p", "pal.col", "new.img", "pic.png", "wide.png"},
       {{"pal.col", palette}, {"pic.png", picture}, {"wide.png", indexed_png(4, 2, Bytes(8, 1), test_palette())}}, 1,
       "dorvask: Picture wide.png is 4 x 2, but pic.png is 3 x 2; every frame has the same size.\n"},
      {"a picture that is not there", {"--encode=0", "-p", "pal.col", "new.img", "gone.png"}, art, 1,
       "dorvask: Can't open gone.png for input: No such file or directory\n"},
      // Output and picture swapped: the command meant, and no --force.
      {"the IMG file named last", {"--encode=auto", "-p", "pal.col", "pic.png", "walk.img"}, art, 1,
       "dorvask: pic.png: the output comes first: dorvask --encode=auto -p pal.col walk.img pic.png\n"},
      {"the IMG file named last, the picture's name new", {"--encode=auto", "-p", "pal.col", "new.png", "walk.img"},
       art, 1, "dorvask: new.png: the output comes first: dorvask --encode=auto -p pal.col walk.img new.png\n"},
      {"only pictures: the output left out", {"--encode=auto", "-p", "pal.col", "pic.png", "other.png"},
       {{"pal.col", palette}, {"pic.png", picture}, {"other.png", picture}}, 1,
       "dorvask: pic.png: the output comes first: dorvask --encode=auto -p pal.col pic.img pic.png other.png\n"},
      {"a name with a space is quoted", {"--encode=auto", "-p", "pal.col", "my pic.png", "walk.img"},
       {{"pal.col", palette}, {"walk.img", compressed}, {"my pic.png", picture}}, 1,
       "dorvask: my pic.png: the output comes first: dorvask --encode=auto -p pal.col walk.img 'my pic.png'\n"},
      {"--raw, a picture as the output", {"--encode=0", "--raw", "-p", "pal.col", "pic.png", "data.bin"},
       {{"pal.col", palette}, {"pic.png", picture}, {"data.bin", Bytes(6, 1)}}, 1,
       "dorvask: pic.png: the output comes first: dorvask --encode=0 --raw -p pal.col data.bin pic.png\n"},
      {"a file that is neither: --force is the likely wish", {"--encode=auto", "-p", "pal.col", "keep.bin", "pic.png"},
       {{"pal.col", palette}, {"pic.png", picture}, {"keep.bin", Bytes{'h', 'i', '\n'}}}, 1,
       "dorvask: keep.bin exists and is not an IMG file; --force replaces it.\n"},
      // --info judges by content and counts frames first.
      {"--info on a PNG named .img", {"--info", "pic.img"}, {{"pic.img", picture}}, 1, "1 of 1 files failed.\n", {},
       "pic.img: a PNG picture, not an IMG file\n"},
      {"--info --json on a netpbm picture", {"--info", "--json", "pic.img"},
       {{"pic.img", Bytes{'P', '6', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 1, 2, 3}}}, 1, "", {},
       "{\"path\":\"pic.img\",\"verdict\":\"not_img\",\"reason\":\"picture\",\"picture\":\"netpbm\"}\n"},
  });
}

// The game's file put back: --encode=auto keeps what the game may read (the
// lead bytes) and says when the code changes, naming --like, which keeps it.
TEST(FirstContact, ReplacingAnImgFileKeepsItsLeadBytesAndTellsACodeChange) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  // Row table (0x108) of one 4 x 2 frame, made by the program itself.
  dir.write("pic.png", indexed_png(4, 2, {1, 1, 1, 1, 2, 2, 2, 2}, test_palette()));
  ASSERT_EQ(dir.run({"--encode=0x108", "--lead=494d4720", "-p", "pal.col", "FACE.IMG", "pic.png"}).status, 0);
  const Bytes original = read_file(dir.at("FACE.IMG"));
  ASSERT_EQ(original.at(8), 0x08);
  ASSERT_EQ(original.at(9), 0x01);

  const RunResult auto_run = dir.run({"--encode=auto", "-p", "pal.col", "FACE.IMG", "pic.png"});
  EXPECT_EQ(auto_run.status, 0);
  const Bytes rewritten = read_file(dir.at("FACE.IMG"));
  ASSERT_GE(rewritten.size(), 12u);
  const unsigned code = rewritten[8] | (rewritten[9] << 8);
  EXPECT_NE(code, 0x108u);
  char hex[8];
  std::snprintf(hex, sizeof hex, "%#x", code);
  EXPECT_EQ(auto_run.err, "dorvask: FACE.IMG: written in compression " + std::string(code == 0 ? "0" : hex) +
                              ", not in its own 0x108; --like=FACE.IMG keeps its code.\n");
  EXPECT_TRUE(Bytes(rewritten.begin(), rewritten.begin() + 4) == (Bytes{'I', 'M', 'G', ' '}));

  // --like keeps the code: the same file again, byte for byte; --lead still
  // sets the lead bytes.
  dir.write("BACK.IMG", original);
  const RunResult like = dir.run({"--like=BACK.IMG", "-p", "pal.col", "BACK.IMG", "pic.png"});
  EXPECT_EQ(like.status, 0);
  EXPECT_EQ(like.err, "");
  EXPECT_TRUE(read_file(dir.at("BACK.IMG")) == original);
  const RunResult lead = dir.run({"--encode=0x108", "--lead=00000000", "-p", "pal.col", "BACK.IMG", "pic.png"});
  EXPECT_EQ(lead.err, "");
  const Bytes led = read_file(dir.at("BACK.IMG"));
  ASSERT_GE(led.size(), 4u);
  EXPECT_TRUE(Bytes(led.begin(), led.begin() + 4) == (Bytes{0, 0, 0, 0}));
}

// --info names the family of the frames it counts.
TEST(FirstContact, InfoNamesTheFamilyOfTheFramesItCounts) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("a.png", indexed_png(2, 2, {1, 2, 3, 4}, test_palette()));
  dir.write("b.png", indexed_png(2, 2, {4, 3, 2, 1}, test_palette()));
  ASSERT_EQ(dir.run({"--encode=2", "-p", "pal.col", "walk.img", "a.png", "b.png"}).status, 0);
  const RunResult info = dir.run({"--info", "walk.img"});
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("code 0x2 (framed byte run-length)"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("frames 2 (frame table)"), std::string::npos) << info.out;
  // --frames=1 reads it as one frame, in the one-frame family.
  EXPECT_NE(dir.run({"--info", "--frames=1", "walk.img"}).out.find("(byte run-length)"), std::string::npos);
}

}  // namespace
}  // namespace dorvask::test

namespace dorvask::test {
namespace {

// One frame of many, in the form INPUT OUTPUT and in a batch.
TEST(FirstContact, FrameNPicksOneFrame) {
  const Bytes f0(6, 10), f1(6, 20), f2(6, 30);
  const Bytes three = img(3, 2, 0, join({f0, f1, f2}));
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("walk.img", three);
  RunResult result = dir.run({"--frame=1", "-p", "pal.col", "walk.img", "one.ppm"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(read_file(dir.at("one.ppm")) == ppm(3, 2, f1));
  result = dir.run({"--frame=3", "-p", "pal.col", "walk.img", "four.ppm"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dorvask: walk.img: --frame=3 is past the image's last frame, 2.\n");
  result = dir.run({"--batch", "--frame=2", "--format=png", "--out-dir=out", "-p", "pal.col", "walk.img"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dir.outputs().count("out/walk.png"), 1u);
  EXPECT_EQ(dir.outputs().size(), 2u);  // one.ppm and out/walk.png
  // The seven-argument form has its own way to a frame: an offset.
  result = dir.run({"--frame=1", "-p", "pal.col", "0", "0", "0", "1", "1", "o00", "walk.img"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dorvask: --frame: goes with --batch or the form INPUT OUTPUT\n" + kUsage);
}

// --update converts what is missing or older than its input, as cp -u.
TEST(FirstContact, UpdateRedoesOnlyWhatIsMissingOrOld) {
  namespace fs = std::filesystem;
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.make_dir("in");
  for (const char* name : {"a", "b", "c"}) dir.write(std::string("in/") + name + ".img", img(1, 1, 0, {1}));
  ASSERT_EQ(dir.run({"--batch", "--out-dir=out", "-p", "pal.col", "in"}).status, 0);
  const Bytes fresh = ppm(1, 1, {1});
  const Bytes mark = {'k', 'e', 'p', 't'};
  const auto input_time = fs::last_write_time(dir.at("in/a.img"));
  // a: newer than its input, marked, so a rewrite would show; b: older
  // than its input; c: missing.
  dir.write("out/a.ppm", mark);
  fs::last_write_time(dir.at("out/a.ppm"), input_time + std::chrono::hours(1));
  dir.write("out/b.ppm", mark);
  fs::last_write_time(dir.at("out/b.ppm"), input_time - std::chrono::hours(1));
  fs::remove(dir.at("out/c.ppm"));
  const RunResult result = dir.run({"--batch", "--update", "--out-dir=out", "-p", "pal.col", "in"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(read_file(dir.at("out/a.ppm")) == mark);
  EXPECT_TRUE(read_file(dir.at("out/b.ppm")) == fresh);
  EXPECT_TRUE(read_file(dir.at("out/c.ppm")) == fresh);
}

// A gallery made with --update still shows the files it left alone: the
// same page as a run that converted them all.
TEST(FirstContact, UpdateKeepsTheGalleryWhole) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.make_dir("in");
  dir.write("in/a.img", img(2, 1, 0, {1, 2}));
  dir.write("in/walk.img", img(1, 1, 0, {1, 2, 3}));
  dir.write("in/rle.img", img(4, 2, 2, {0x87, 9}));
  const Args run = {"--batch", "--format=png", "--gallery", "--out-dir=out", "-p", "pal.col", "in"};
  ASSERT_EQ(dir.run(run).status, 0);
  const Bytes page = read_file(dir.at("out/index.html"));
  Args again = run;
  again.insert(again.begin() + 1, "--update");
  const RunResult result = dir.run(again);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(read_file(dir.at("out/index.html")) == page);
}

}  // namespace
}  // namespace dorvask::test

namespace dorvask::test {
namespace {

// Every palette file --palette-out writes for editors is a palette -p
// takes, found by its content (here under names that say nothing), and
// gives the pixels the game's own palette file gives; a damaged one is
// named with what is wrong. The seven-argument form reads its own layout
// alone, as it always has.
TEST(FirstContact, EditorPalettesAsThePalette) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("in.img", img(4, 4, 0, sequence(16)));
  ASSERT_EQ(dir.run({"-p", "pal.col", "in.img", "want.ppm"}).status, 0);
  const Bytes want = read_file(dir.at("want.ppm"));
  for (const std::string extension : {".gpl", ".pal", ".act", ".png"}) {
    SCOPED_TRACE(extension);
    ASSERT_EQ(dir.run({"-p", "pal.col", "--palette-out=editor" + extension}).status, 0);
    std::filesystem::rename(dir.at("editor" + extension), dir.at("palette.dat"));
    const RunResult result = dir.run({"-p", "palette.dat", "in.img", "got.ppm"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(read_file(dir.at("got.ppm")) == want);
    const RunResult batch = dir.run({"--batch", "--out-dir=b", "-p", "palette.dat", "in.img"});
    EXPECT_EQ(batch.status, 0);
    EXPECT_TRUE(read_file(dir.at("b/in.ppm")) == want);
  }
  // A short GIMP palette: the rest is black. A JASC one with CRLF lines.
  dir.write("short.gpl", Bytes{'G', 'I', 'M', 'P', ' ', 'P', 'a', 'l', 'e', 't', 't', 'e', '\n', '1', ' ', '2', ' ', '3',
                               '\t', 'o', 'n', 'e', '\n'});
  dir.write("one.img", img(2, 1, 0, {0, 1}));
  ASSERT_EQ(dir.run({"-p", "short.gpl", "one.img", "short.ppm"}).status, 0);
  EXPECT_TRUE(read_file(dir.at("short.ppm")) == ppm(2, 1, {0, 1}, padded({1, 2, 3}, 768)));
  const std::string jasc = "JASC-PAL\r\n0100\r\n2\r\n9 8 7\r\n6 5 4\r\n";
  dir.write("two.pal", Bytes(jasc.begin(), jasc.end()));
  ASSERT_EQ(dir.run({"-p", "two.pal", "one.img", "two.ppm"}).status, 0);
  EXPECT_TRUE(read_file(dir.at("two.ppm")) == ppm(2, 1, {0, 1}, padded({9, 8, 7, 6, 5, 4}, 768)));

  const std::string bad = "GIMP Palette\nName: x\n1 2 300\n";
  dir.write("bad.gpl", Bytes(bad.begin(), bad.end()));
  RunResult result = dir.run({"-p", "bad.gpl", "one.img", "bad.ppm"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dorvask: bad.gpl: can't read the GIMP palette: line 3 is not R G B from 0 to 255\n");
  result = dir.run({"-p", "two.pal", "0", "0", "0", "1", "1", "o00", "one.img"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Palette file two.pal is not 768 or 776 bytes.\n");
  EXPECT_EQ(dir.outputs().count("bad.ppm") + dir.outputs().count("o00"), 0u);
}

}  // namespace
}  // namespace dorvask::test
