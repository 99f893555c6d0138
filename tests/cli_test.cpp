// The dorvask executable run on fixtures: exit status, standard error byte
// for byte, and every file it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/limits.hpp"
#include "support/cli_support.hpp"
#include "support/posix_stand_ins.hpp"

namespace dorvask::test {
namespace {

// The texts are compared byte for byte, so their differences matter: the prefix is not the same in
// each, and the last has none. A failed system call puts its reason on a line of its own before
// the text that names the file or the step.
const std::string kNoInput = "dorvask: No such file or directory\nCan't open in for input.\n";
const std::string kNoFile = "fennalux: No such file or directory\n";
const std::string kShortHeader = "dorvask: Unexpected end of file\nUnable to read the image header.\n";
const std::string kZeroSide = "IMG cannot have image height or image width of 0.\n";

// Frame k's name for a first name ending in two number characters.
std::string numbered(std::string name, int k) {
  // The first file keeps the name as given, whatever its last two characters are. That is why
  // a.ppm is followed by a.p01.
  if (k == 0) return name;
  // The tens are not held to 0 to 9: they go on through the character codes after '9', so file 100
  // ends in ":0" and file 110 in ";0". The name must have at least two characters once k is above
  // 0.
  name[name.size() - 2] = static_cast<char>('0' + k / 10);
  name[name.size() - 1] = static_cast<char>('0' + k % 10);
  return name;
}

TEST(Cli, NumberFormsReachTheOutput) {
  // Width, height and compression keep only their low 16 bits: 65538 gives 2, -1 gives 65535 and
  // 0x10000 gives 0. Numbers outside the signed 32-bit range are clamped first, so 99999999999
  // becomes 2147483647 and then 65535, while the negative one becomes -2147483648 and then 0. A
  // negative frame count skips that many input bytes and makes one picture: -0x3 passes over 1, 2,
  // 3 and reads 4, 5.
  run_cases({
      {"hex width, octal height", convert("0x4", "03", "12", "0", "1"), sequence(12), 0, "",
       {{"o00", ppm(4, 3, sequence(12))}}},
      {"16-bit truncation; 0x10000 is compression 0", convert("65538", "-1", "2", "0x10000", "1"), sequence(2), 0,
       "", {{"o00", ppm(2, 65535, padded(sequence(2), 2 * 65535))}}},
      {"white space, sign and trailing text", convert(" +3", "2abc", "0X5", "000", "1"), sequence(5), 0, "",
       {{"o00", ppm(3, 2, padded(sequence(5), 6))}}},
      {"clamped to the 32-bit range, then truncated", convert("99999999999", "-99999999999", "1", "0", "1"),
       sequence(1), 0, "", {{"o00", ppm(65535, 0, {})}}},
      {"text that is no number reads as 0", convert("abc", "x", "6", "0", "zz"), sequence(6), 0, "",
       {{"o00", ppm(0, 0, {})}}},
      {"octal frame count", convert("1", "1", "4", "0", "02"), sequence(4), 0, "",
       {{"o00", ppm(1, 1, {1})}, {"o01", ppm(1, 1, {2})}}},
      {"negative hex frame count seeks", convert("2", "1", "2", "0", "-0x3"), sequence(6), 0, "",
       {{"o00", ppm(2, 1, {4, 5})}}},
      {"frames -2147483648 seeks past the end", convert("2", "1", "2", "0", "-2147483648"), sequence(6), 0, "",
       {{"o00", ppm(2, 1, {0, 0})}}},
  });
}

TEST(Cli, PaletteSwitchOnlyInFirstPosition) {
  const Bytes two = sequence(2);
  // A first word of -p, -pal or -px takes the next word as the palette path. In a later place -p
  // is an ordinary argument: as a number it reads as 0, which gives an empty side, an empty block,
  // no header or a single frame, and as a name it is used as the file's name. Words after the
  // seventh argument are ignored.
  run_cases({
      {"-pal", {"-pal", "pal.col", "2", "1", "2", "0", "1", "o00", "in"}, two, 0, "", {{"o00", ppm(2, 1, two)}}},
      {"-px", {"-px", "pal.col", "2", "1", "2", "0", "1", "o00", "in"}, two, 0, "", {{"o00", ppm(2, 1, two)}}},
      {"as width", convert("-p", "1", "2", "0", "1"), two, 0, "", {{"o00", ppm(0, 1, {})}}},
      {"as height", convert("2", "-p", "2", "0", "1"), two, 0, "", {{"o00", ppm(2, 0, {})}}},
      {"as size", convert("2", "1", "-p", "0", "1"), two, 0, "", {{"o00", ppm(2, 1, {0, 0})}}},
      {"as compression: no header", convert("2", "1", "2", "-p", "1"), two, 0, "", {{"o00", ppm(2, 1, two)}}},
      {"as frames: one file", convert("1", "1", "2", "0", "-p"), two, 0, "", {{"o00", ppm(1, 1, {1})}}},
      {"as output name", convert("2", "1", "2", "0", "1", "-p"), two, 0, "", {{"-p", ppm(2, 1, two)}}},
      {"as input path", {"-p", "pal.col", "2", "1", "2", "0", "1", "o00", "-p"}, two, 1,
       "dorvask: No such file or directory\nCan't open -p for input.\n", {}},
      {"after the seventh: ignored", {"-p", "pal.col", "2", "1", "2", "0", "1", "o00", "in", "-p", "x"}, two, 0, "",
       {{"o00", ppm(2, 1, two)}}},
  });
}

TEST(Cli, PaletteSwitchElsewhereLeavesTheDefaultPalette) {
  if (std::filesystem::exists("/dos/g/game/data/palette.col")) GTEST_SKIP() << "the default palette exists here";
  // "-p" is the height and "pal.col" the size, so the default path is loaded.
  run_cases({{"default palette", {"2", "-p", "pal.col", "0", "1", "o00", "in"}, sequence(2), 1, kNoFile, {}}});
}

TEST(Cli, PaletteFiles) {
  const Bytes pal = test_palette();
  const std::string wrong_size = "Palette file pal.col is not 768 or 776 bytes.\n";
  // Indexes 0, 1 and 255 reach both ends of the palette, so colours read from the wrong offset
  // show up. With 776 bytes, the filler of 0xEE would become the first colours if the 8 leading
  // bytes were not skipped.
  const Bytes input = {0, 1, 255};
  const Files converted = {{"o00", ppm(3, 1, input)}};
  const Args args = convert("3", "1", "3", "0", "1");
  // The last field is the palette file's content, and nullopt leaves the file out. The final case
  // fixes an order: the palette is loaded before the data size is checked, so -1 as size is not
  // reported.
  run_cases({
      {"768 bytes", args, input, 0, "", converted, pal},
      {"776 bytes: first 8 skipped", args, input, 0, "", converted, join({Bytes(8, 0xEE), pal})},
      {"767 bytes", args, input, 1, wrong_size, {}, Bytes(pal.begin(), pal.end() - 1)},
      {"769 bytes", args, input, 1, wrong_size, {}, join({pal, {0}})},
      {"empty", args, input, 1, wrong_size, {}, Bytes{}},
      {"missing", args, input, 1, kNoFile, {}, std::nullopt},
      {"missing palette wins over a size too large", convert("1", "1", "-1", "0", "1"), input, 1, kNoFile, {},
       std::nullopt},
  });
}

TEST(Cli, UnreadablePalette) {
  DORVASK_POSIX_ONLY("permission bits that close a file");
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("in", sequence(1));
  ASSERT_EQ(::chmod(dir.at("pal.col").c_str(), 0), 0);
  // Root reads files without read permission, but not from a user namespace
  // of its own; the folder must then be open to others.
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  }
  RunSetup setup;
  setup.unprivileged = as_root;
  const RunResult result = dir.run(convert("1", "1", "1", "0", "1"), setup);
  // Status 125 stands for a run that could not be set up, not for a failure of the tool, whose
  // errors in these tests exit with 1.
  if (result.status == 125) {
    GTEST_SKIP() << "no user namespace to drop root's file access in";
  }
  // A palette that exists but cannot be opened is named in the message, unlike a missing one,
  // which gives kNoFile.
  expect_result(dir, result, 1, "Can't open palette file pal.col.\n", {});
}

TEST(Cli, ImgHeader) {
  // The 9s differ from the headers' sides, so a picture of the right shape proves that the header
  // replaced the arguments. Compression 1 is what asks for a header, and 0x10001 does too, since
  // its low 16 bits are 1.
  const Args args = convert("9", "9", "9", "1", "1");
  // The warning compares the header's size with width x height, not with the bytes in the file: 2
  // x 2 with size 4 and only two bytes present stays silent and is filled with index 0. A warning
  // does not stop the conversion, so the status stays 0, but a side of 0 does. The size also
  // limits what is read: with size 0 the four bytes that follow are left alone and both pictures
  // are index 0.
  run_cases({
      {"size matches", args, join({img_header(2, 2, 0, 4), sequence(4)}), 0, "", {{"o00", ppm(2, 2, sequence(4))}}},
      // Each frame holds width x height pixels, whatever the size says.
      {"4x4 size 20 warns", args, join({img_header(4, 4, 0, 20), sequence(20)}), 0, size_warning(4, 4, 20),
       {{"o00", ppm(4, 4, sequence(16))}}},
      {"4x3 size 11 warns", args, join({img_header(4, 3, 0, 11), sequence(11)}), 0, size_warning(4, 3, 11),
       {{"o00", ppm(4, 3, padded(sequence(11), 12))}}},
      {"size 0 warns, pixels of index 0", convert("9", "9", "9", "1", "2"), join({img_header(2, 2, 0, 0), sequence(4)}),
       0, size_warning(2, 2, 0), {{"o00", ppm(2, 2, Bytes(4, 0))}, {"o01", ppm(2, 2, Bytes(4, 0))}}},
      {"300x300 always warns", args, join({img_header(300, 300, 0, 4), sequence(4)}), 0,
       size_warning(300, 300, 4), {{"o00", ppm(300, 300, padded(sequence(4), 90000))}}},
      {"width 0", args, join({img_header(0, 2, 0, 0), sequence(4)}), 1, kZeroSide, {}},
      {"height 0", args, join({img_header(2, 0, 0, 0), sequence(4)}), 1, kZeroSide, {}},
      {"one header byte short", args, Bytes(kImgHeaderSize - 1, 1), 1, kShortHeader, {}},
      {"empty input", args, Bytes{}, 1, kShortHeader, {}},
      {"0x10001 reads the header; sizes 65536 and -1 irrelevant", convert("9", "9", "65536", "0x10001", "1"),
       join({img_header(3, 4, 0, 12), sequence(12)}), 0, "", {{"o00", ppm(3, 4, sequence(12))}}},
      {"size -1 irrelevant", convert("9", "9", "-1", "65537", "1"), join({img_header(3, 4, 0, 12), sequence(12)}),
       0, "", {{"o00", ppm(3, 4, sequence(12))}}},
      {"frames -76 finds the header at byte 76", convert("9", "9", "9", "1", "-76"),
       join({Bytes(76, 0xAA), img_header(2, 2, 0, 4), {5, 6, 7, 8}, {9}}), 0, "", {{"o00", ppm(2, 2, {5, 6, 7, 8})}}},
      {"block shorter than its size", args, join({img_header(2, 2, 0, 4), {5, 6}}), 0, "",
       {{"o00", ppm(2, 2, {5, 6, 0, 0})}}},
  });
}

TEST(Cli, DirectoryAsInputIsAReadError) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.make_dir("in");
  // Opening the folder for reading succeeds and only the read fails, so the message is about the
  // header and not about opening the input.
  expect_result(dir, dir.run(convert("9", "9", "9", "1", "1")), 1,
                "dorvask: Is a directory\nUnable to read the image header.\n", {});
}

TEST(Cli, RawBlock) {
  // Without a header a side of 0 is accepted and gives a picture with no pixels. The size is not
  // cut to 16 bits: 70000 would become 4464 and leave most of the 700 x 100 picture at index 0. It
  // is read as unsigned for the limit, so -1 is reported as 4294967295. A size far above the
  // input's length is no error, and the pixels not read are index 0.
  run_cases({
      {"width 0 accepted", convert("0", "5", "3", "0", "1"), sequence(3), 0, "", {{"o00", ppm(0, 5, {})}}},
      {"size above 65535 used whole", convert("700", "100", "70000", "0", "1"), sequence(70001), 0, "",
       {{"o00", ppm(700, 100, sequence(70000))}}},
      {"size far beyond the input", convert("2", "2", std::to_string(kMaxAddressable), "0", "1"), sequence(3), 0, "",
       {{"o00", ppm(2, 2, {1, 2, 3, 0})}}},
      {"short block: the rest is index 0", convert("2", "2", "4", "0", "1"), Bytes{7, 8}, 0, "",
       {{"o00", ppm(2, 2, {7, 8, 0, 0})}}},
      {"size -1 too large", convert("1", "1", "-1", "0", "1"), sequence(4), 1, "Data size 4294967295 is too large.\n",
       {}},
      {"size -2147483648 too large", convert("1", "1", "-2147483648", "0", "1"), sequence(4), 1,
       "Data size 2147483648 is too large.\n", {}},
  });
}

TEST(Cli, FrameSplitting) {
  // Each frame takes the next width x height bytes, however many the block holds: too few leave
  // index 0, and extra ones are dropped. A name is checked for numbering only when there is more
  // than one frame, so x is accepted for a single file. That check comes before any output, which
  // is why the failing cases leave no file behind.
  run_cases({
      {"10 pixels in 3 frames: remainder dropped", convert("3", "1", "10", "0", "3"), sequence(10), 0, "",
       {{"o00", ppm(3, 1, {1, 2, 3})}, {"o01", ppm(3, 1, {4, 5, 6})}, {"o02", ppm(3, 1, {7, 8, 9})}}},
      {"more frames than bytes: the rest is index 0", convert("1", "1", "2", "0", "3"), sequence(2), 0, "",
       {{"o00", ppm(1, 1, {1})}, {"o01", ppm(1, 1, {2})}, {"o02", ppm(1, 1, {0})}}},
      {"bytes past the last frame are not written", convert("2", "1", "5", "0", "2"), sequence(5), 0, "",
       {{"o00", ppm(2, 1, {1, 2})}, {"o01", ppm(2, 1, {3, 4})}}},
      {"frames 0 is one frame", convert("1", "1", "3", "0", "0"), sequence(3), 0, "", {{"o00", ppm(1, 1, {1})}}},
      {"a.ppm then a.p01", convert("1", "1", "2", "0", "2", "a.ppm"), sequence(2), 0, "",
       {{"a.ppm", ppm(1, 1, {1})}, {"a.p01", ppm(1, 1, {2})}}},
      {"a one-character name with one frame", convert("1", "1", "1", "0", "1", "x"), sequence(1), 0, "",
       {{"x", ppm(1, 1, {1})}}},
      {"name too short", convert("1", "1", "2", "0", "2", "x"), sequence(2), 1,
       "Output name x is too short to number 2 frames.\n", {}},
      {"empty name too short", convert("1", "1", "2", "0", "3", ""), sequence(2), 1,
       "Output name  is too short to number 3 frames.\n", {}},
      {"one file more than can be numbered", convert("1", "1", "0", "0", std::to_string(kMaxNumberedFiles + 1), "n00"),
       Bytes{}, 1, "Too many frames (" + std::to_string(kMaxNumberedFiles + 1) + ") to number in output name n00.\n",
       {}},
  });
}

TEST(Cli, NumbersPastTheHundredthFile) {
  DORVASK_POSIX_ONLY("file names holding : ; < >, which the numbering reaches and Windows does not allow");
  const int frames = 112;
  const Bytes block = sequence(frames);
  Files files;
  // The byte values run from 1 to 112, so each file has a pixel of its own and a file written
  // under the wrong number is caught.
  for (int k = 0; k < frames; ++k) files[numbered("f00", k)] = ppm(1, 1, {block[k]});
  // These check the helper before the tool runs: k = 100 gives '0' + 10, which is ':', and k = 111
  // gives '0' + 11, which is ';'.
  ASSERT_EQ(files.count("f:0"), 1u);  // after the 100th file
  ASSERT_EQ(files.count("f;1"), 1u);  // after the 111th
  run_cases({{"112 frames", convert("1", "1", "112", "0", "112", "f00"), block, 0, "", files}});
}

TEST(Cli, NumbersAsManyFilesAsTheNameCanNumber) {
  DORVASK_POSIX_ONLY("file names holding : < > ? and bytes that are not UTF-8, which Windows does not allow");
  Files files;
  for (int k = 0; k < kMaxNumberedFiles; ++k) files[numbered("n00", k)] = ppm(1, 1, {0});
  // File 2079 has '0' + 207 = 255 as its tens character, the highest a byte can hold; ten files
  // later it would wrap to zero, which cannot be part of a file name. The literal is split because
  // \xFF9 would be read as one escape.
  ASSERT_EQ(files.count(std::string("n\xFF" "9")), 1u);
  run_cases({{"every numbered file", convert("1", "1", "0", "0", std::to_string(kMaxNumberedFiles), "n00"), Bytes{}, 0,
              "", files}});
}

TEST(Cli, OutputCannotBeOpened) {
  // The first file already fails to open, so the message appears once although two frames were
  // asked for.
  run_cases({{"missing directory", convert("1", "1", "2", "0", "2", "nodir/o00"), sequence(2), 1,
              "dorvask: No such file or directory\nCan't open nodir/o00 for output.\n", {}}});

  // The second name is a directory: the first frame's file stays.
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("in", sequence(3));
  dir.make_dir("o01");
  // The run ends at the second name: o00 is kept, and o02 is not written although its pixel was in
  // the block.
  expect_result(dir, dir.run(convert("1", "1", "3", "0", "3")), 1,
                "dorvask: Is a directory\nCan't open o01 for output.\n", {{"o00", ppm(1, 1, {1})}});
}

TEST(Cli, WriteErrorOnAFullDevice) {
  DORVASK_POSIX_ONLY("/dev/full");
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The device opens normally and fails only when data reaches it. For output this short a
  // buffered stream may not notice before it is flushed or closed, so those results count as well.
  run_cases({{"/dev/full", convert("2", "1", "2", "0", "1", "/dev/full"), sequence(2), 1,
              "dorvask: No space left on device\nCan't write /dev/full.\n", {}}});
}

TEST(Cli, InputCannotBeOpened) {
  const Args args = convert("1", "1", "1", "0", "1");
  // The input is opened before the palette is loaded, so with both missing the palette's error
  // does not appear.
  run_cases({
      {"missing input", args, std::nullopt, 1, kNoInput, {}},
      {"input and palette missing: only the input is reported", args, std::nullopt, 1, kNoInput, {}, std::nullopt},
  });
}

TEST(Cli, UsageLine) {
  // The switch and its path are taken off before the arguments are counted. In the fifth case -p
  // uses up the first 1 as its path, which leaves six arguments where seven are needed.
  run_cases({
      // Words that point to no form are shown every form.
      {"no arguments", {}, sequence(1), 1, kEveryUsage, {}},
      {"six positionals", {"1", "1", "1", "0", "1", "o00"}, sequence(1), 1, kUsage, {}},
      {"switch alone", {"-p"}, sequence(1), 1, kEveryUsage, {}},
      {"switch as last argument", {"-pal"}, sequence(1), 1, kEveryUsage, {}},
      {"switch takes the first of seven", {"-p", "1", "1", "1", "0", "1", "o00", "in"}, sequence(1), 1, kUsage, {}},
      {"switch and six positionals", {"-p", "pal.col", "1", "1", "1", "0", "1", "o00"}, sequence(1), 1, kUsage, {}},
  });
}

TEST(Cli, HelpAndVersion) {
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    const RunResult result = dir.run({option});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The form INPUT OUTPUT first, the others under it.
    EXPECT_EQ(result.out.substr(0, kEveryUsage.size() - kUsageHint.size()),
              kEveryUsage.substr(0, kEveryUsage.size() - kUsageHint.size()));
    EXPECT_GT(result.out.size(), kEveryUsage.size());
    EXPECT_TRUE(dir.outputs().empty());
  }
  TempDir dir;
  const RunResult result = dir.run({"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "dorvask 1.0.0\n");
}

TEST(Cli, CompressionDispatch) {
  // A code of 1 as an argument asks for a header, so a stored code of 1 can only come from the
  // header itself.
  const Args header = convert("9", "9", "9", "1", "1");
  // The checks run in a fixed order: size warning, picture too large, then unsupported code. That
  // is why 65535 x 65535 with code 0x1234 reports the size. Codes 1 and 0x800 work for one frame
  // only, and a frame count of 0 counts as one. For code 2, 82 09 gives three 9s and 01 04 05
  // copies two bytes, so 5 of the 6 pixels are set and the last stays 0.
  run_cases({
      {"unsupported code", convert("1", "1", "1", "0x1234", "1"), sequence(1), 1,
       "Unsupported compression format 0x1234.\n", {}},
      {"0x800 with two frames", convert("9", "9", "9", "1", "2"), join({img_header(2, 1, 0x800, 2), sequence(2)}), 1,
       "Unsupported compression format 0x800.\n", {}},
      {"stored 1 with three frames", convert("9", "9", "9", "1", "3"), join({img_header(2, 1, 1, 2), sequence(2)}), 1,
       "Unsupported compression format 0x1.\n", {}},
      {"stored 1: width x height pixels, zero past the block", header,
       join({img_header(2, 3, 1, 4), sequence(4)}), 0, size_warning(2, 3, 4),
       {{"o00", ppm(2, 3, {1, 2, 3, 4, 0, 0})}}},
      {"stored 0x800: only width x height of the block", header, join({img_header(2, 1, 0x800, 4), sequence(4)}), 0,
       size_warning(2, 1, 4), {{"o00", ppm(2, 1, {1, 2})}}},
      {"stored 0x800 as a raw block", convert("2", "2", "3", "0x800", "1"), sequence(3), 0, "",
       {{"o00", ppm(2, 2, {1, 2, 3, 0})}}},
      {"stored 0x800 with frames 0: one frame", convert("9", "9", "9", "1", "0"),
       join({img_header(2, 1, 0x800, 2), sequence(2)}), 0, "", {{"o00", ppm(2, 1, {1, 2})}}},
      {"code 2 decoded; bytes it leaves are 0", header, join({img_header(3, 2, 2, 5), {0x82, 9, 0x01, 4, 5}}), 0,
       size_warning(3, 2, 5), {{"o00", ppm(3, 2, {9, 9, 9, 4, 5, 0})}}},
      {"code 2 with frames 0: one frame", convert("9", "9", "9", "1", "0"),
       join({img_header(3, 2, 2, 5), {0x82, 9, 0x01, 4, 5}}), 0, size_warning(3, 2, 5),
       {{"o00", ppm(3, 2, {9, 9, 9, 4, 5, 0})}}},
      {"65535 x 65535 too large", header, join({img_header(65535, 65535, 0x800, 0)}), 1,
       size_warning(65535, 65535, 0) + "Image too large: 65535 x 65535 x 1.\n", {}},
      {"too large before unsupported", convert("65535", "65535", "0", "0x1234", "1"), Bytes{}, 1,
       "Image too large: 65535 x 65535 x 1.\n", {}},
  });
}

// A name with a control character never breaks a message's line or
// reaches the terminal as a control: every form but the seven-argument one
// quotes it the same way in every place it prints it (the line's file and
// the text's own names); the seven-argument form's texts stay as they were.
TEST(Cli, NamesWithControlCharactersAreQuotedTheSameWayInEveryNewForm) {
  DORVASK_POSIX_ONLY("file names holding control characters, which Windows does not allow");
  // The name holds a real line feed, and the quoted form shows it as a backslash and an n, so each
  // message stays on its line.
  const std::string missing = "in/nope\nx.img";
  const std::string quoted = "\"in/nope\\nx.img\"";
  const std::string two_lines = "dorvask: " + quoted + ": No such file or directory\ndorvask: " + quoted +
                                ": Can't open " + quoted + " for input.\n";
  // The reason's place depends on the form: converting one file and write-back put it at the end
  // of a single line, while a batch and --info give it a line of its own and close with a count of
  // failures. The escape character in the output name must appear as \x1b, since printed raw it
  // would start a terminal command.
  run_cases({
      {"input output: the input", {"-p", "pal.col", missing, "o.ppm"}, std::nullopt, 1,
       "dorvask: " + quoted + ": Can't open " + quoted + " for input: No such file or directory\n", {}},
      {"input output: the output", {"-p", "pal.col", "in", "no/o\x1b[2J.ppm"}, join({img_header(1, 1, 0, 1), {5}}), 1,
       "dorvask: \"no/o\\x1b[2J.ppm\": Can't open \"no/o\\x1b[2J.ppm\" for output: No such file or directory\n", {}},
      {"a batch", {"--batch", "-p", "pal.col", missing}, std::nullopt, 1, two_lines + "1 of 1 files failed.\n", {}},
      {"--info", {"--info", missing}, std::nullopt, 1, two_lines + "1 of 1 files failed.\n", {}},
      {"write-back", {"--encode=0", "-p", "pal.col", "o.img", missing}, std::nullopt, 1,
       "dorvask: Can't open " + quoted + " for input: No such file or directory\n", {}},
      {"an option's word", {"--fo\no", "-p", "pal.col", "in", "o.ppm"}, std::nullopt, 1,
       "dorvask: \"--fo\\no\": unknown option\nusage: dorvask [options] input output\ndorvask --help tells more\n",
       {}},
      {"the seven-argument form as it always was", {"-p", "pal.col", "1", "1", "1", "0", "1", "o", missing},
       std::nullopt, 1, "dorvask: No such file or directory\nCan't open " + missing + " for input.\n", {}},
  });
  // --info's line on standard output names its file the same way.
  TempDir dir;
  dir.make_dir("in");
  dir.write("in/a\tb.img", join({img_header(1, 1, 0, 1), {5}}));
  const RunResult info = dir.run({"--info", "in/a\tb.img"});
  EXPECT_EQ(info.status, 0);
  // Only the text up to the first colon from index 2 on is compared, so what --info reports about
  // the picture can change without breaking this test.
  EXPECT_EQ(info.out.substr(0, info.out.find(':', 2) + 1), "\"in/a\\tb.img\":");
}

}  // namespace
}  // namespace dorvask::test
