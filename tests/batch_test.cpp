// Whole folders converted in one run: the executable on trees of fixtures,
// its exit status, standard error and every file it writes compared byte
// for byte, and with the one-file form's output for the same input.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "support/cli_support.hpp"
#include "support/posix_stand_ins.hpp"

namespace dorvask::test {
namespace {

using Args = std::vector<std::string>;

// Expected after the message only for mistakes in how options are put together; a palette that
// can't be read or holds values too high is reported without it (CommandLineMistakes).
const std::string kBatchUsage = "usage: dorvask --batch [options] [-p palette] file-or-folder...\n" + kUsageHint;

// --batch, the options, the palette pal.col, then the files and folders.
Args batch(const Args& options, const Args& operands) {
  // For example, batch({"--quiet"}, {"in"}) gives --batch --quiet -p pal.col in. Each test that
  // uses it has to write pal.col into its directory first, or the run ends at the palette.
  Args args = {"--batch"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-p", "pal.col"});
  args.insert(args.end(), operands.begin(), operands.end());
  return args;
}

// The header's size field is taken from the block itself, so the two agree as long as the block
// stays below 65536 bytes; above that the cast would wrap. Tests that need a header at odds with
// its block join img_header() and the bytes themselves.
Bytes img(std::uint16_t width, std::uint16_t height, std::uint16_t code, const Bytes& block) {
  return join({img_header(width, height, code, static_cast<std::uint16_t>(block.size())), block});
}

// The pair of lines a missing input draws, as the one-file form words them.
// OneFileMessagesTakeOnePrefix spells out how they look in a batch, for missing.img.
std::string no_such_input(const std::string& path) {
  return about(path, "dorvask: No such file or directory\nCan't open " + path + " for input.\n");
}

// Everything a case needs: good files of several codes, one that draws the
// size warning, bad ones of each kind, files the folder walk must pass
// over, and links.
void make_tree(TempDir& dir) {
  // A recursive walk from root counts eight files: a, B, c, d, dangling, e, short and zero. The
  // last four fail, hence "4 of 8 files failed" in the cases below; adding an .img file here
  // changes those totals.
  dir.write("pal.col", test_palette());
  for (const char* folder : {"root", "root/sub", "root/sub/deep"}) dir.make_dir(folder);
  dir.write("root/a.img", img(2, 2, 0, sequence(4)));
  // 0x82, 9 unpacks to three 9s and 0x01, 4, 5 to the two bytes 4 and 5. The sixth pixel has no
  // data and comes out as 0, so the image written is 9 9 9 4 5 0.
  dir.write("root/B.IMG", img(3, 2, 2, {0x82, 9, 0x01, 4, 5}));  // 5 bytes for 6 pixels: the warning
  dir.write("root/face.dat", img(1, 2, 0, {7, 8}));              // taken only when named
  // Under code 0x800 the bytes 1, 2 come out as the two pixels unchanged, so this file converts
  // with no message.
  dir.write("root/sub/c.img", img(2, 1, 0x800, {1, 2}));
  // Mixed case in the extension and two folders down: found only by a recursive walk that compares
  // extensions without regard to case.
  dir.write("root/sub/deep/d.Img", img(1, 1, 0, {9}));
  // The header is well formed and the block fills the image, so the unknown code is the only thing
  // that can fail this file.
  dir.write("root/sub/e.img", img(1, 1, 0x1234, {9}));
  // Five bytes of value 1, fewer than a header takes, so reading stops before any field can be
  // judged.
  dir.write("root/sub/short.img", Bytes(5, 1));
  dir.write("root/sub/zero.img", img(0, 1, 0, {9}));
  dir.write("root/sub/notes.txt", Bytes{1});
  // A link's target is resolved from the link's own folder. This one is named like an image and
  // leads nowhere, so it counts as an input and fails as missing. ASSERT_EQ returns from this
  // function only; the calling test goes on with whatever part of the tree was made.
  ASSERT_EQ(::symlink("nowhere.img", dir.at("root/sub/dangling.img").c_str()), 0);
  // If the walk followed it, c.img and the files beside it would turn up a second time as
  // root/link/..., changing both the outputs and the totals.
  ASSERT_EQ(::symlink("sub", dir.at("root/link").c_str()), 0);  // not followed
  // The name alone would make it an input; that the total stays at eight shows the walk looks at
  // what the link leads to.
  ASSERT_EQ(::symlink("sub", dir.at("root/folder.img").c_str()), 0);  // a link to a folder, whatever its name
}

// A compressed block's size, a note that --verbose alone shows.
const std::string kTopNote = about("root/B.IMG", size_note(3, 2, 5));
// What the batch prints in place of the notice for each file whose block
// shows no clear frame count, and the notice itself.
std::string counted_unclear(int files) {
  // The singular and plural differ in more than the first word ("it is converted", "each is
  // converted"), so both sentences are kept whole.
  return files == 1 ? "1 file: the block shows no clear frame count; it is converted as one frame (--info says why)\n"
                    : std::to_string(files) +
                          " files: the block shows no clear frame count; each is converted as one frame (--info "
                          "says why)\n";
}
// The basis is the short reason in the brackets, such as "damaged" for a block that doesn't hold
// one whole frame.
std::string unclear(const std::string& path, const std::string& basis) {
  return about(path, "The block shows no clear frame count (" + basis +
                         "); one frame is written, --frames=N writes more.\n");
}
// In sorted path order: dangling, e, short, zero. c.img and deep/d.Img lie among them but convert
// without a word. A case that reaches root/sub by another spelling, such as root/sub/deep/..,
// can't use this text, as the messages repeat the path as it was given.
const std::string kSubFailures = no_such_input("root/sub/dangling.img") +
                                 about("root/sub/e.img", "Unsupported compression format 0x1234.\n") +
                                 about("root/sub/short.img",
                                       "dorvask: Unexpected end of file\nUnable to read the image header.\n") +
                                 about("root/sub/zero.img", "IMG cannot have image height or image width of 0.\n");

// One run and all it should leave behind: the exit status, standard error to the byte, and the
// output files by their path within the temporary directory.
struct TreeCase {
  std::string name;
  Args args;
  int status;
  std::string err;
  Files files;
};

TEST(Batch, FoldersAndFiles) {
  DORVASK_POSIX_ONLY("the tree holds symbolic links, dangling and to folders");
  const Bytes a = ppm(2, 2, sequence(4));
  // The unpacked pixels of B.IMG, with the 0 that fills the missing sixth.
  const Bytes b = ppm(3, 2, {9, 9, 9, 4, 5, 0});
  const Bytes c = ppm(2, 1, {1, 2});
  const Bytes d = ppm(1, 1, {9});
  const Bytes face = ppm(1, 2, {7, 8});
  // The palette is the same throughout, so the cases differ only in options and operands. Folder
  // operands bring in files by extension, whereas a named file such as face.dat is taken as it is.
  const std::vector<TreeCase> cases = {
      {"recursive, beside the inputs", batch({"--recursive"}, {"root"}), 1,
       kSubFailures + counted_unclear(1) + "4 of 8 files failed.\n",
       {{"root/a.ppm", a}, {"root/B.ppm", b}, {"root/sub/c.ppm", c}, {"root/sub/deep/d.ppm", d}}},
      {"the folder alone", batch({}, {"root"}), 0, counted_unclear(1), {{"root/a.ppm", a}, {"root/B.ppm", b}}},
      {"--verbose names the file instead", batch({"--verbose"}, {"root"}), 0, unclear("root/B.IMG", "damaged") + kTopNote,
       {{"root/a.ppm", a}, {"root/B.ppm", b}}},
      {"--quiet silences the warning", batch({"--quiet"}, {"root"}), 0, "", {{"root/a.ppm", a}, {"root/B.ppm", b}}},
      {"--out-dir keeps the tree", batch({"--recursive", "--out-dir=out"}, {"root"}), 1,
       kSubFailures + counted_unclear(1) + "4 of 8 files failed.\n",
       {{"out/a.ppm", a}, {"out/B.ppm", b}, {"out/sub/c.ppm", c}, {"out/sub/deep/d.ppm", d}}},
      {"--out-dir below the folder argument", batch({"--recursive", "--out-dir", "out/"}, {"root/sub/"}), 1,
       kSubFailures + "4 of 6 files failed.\n", {{"out/c.ppm", c}, {"out/deep/d.ppm", d}}},
      {"files named are taken whatever their name", batch({}, {"root/face.dat", "root/sub/deep/d.Img"}), 0, "",
       {{"root/face.ppm", face}, {"root/sub/deep/d.ppm", d}}},
      {"named files go straight under --out-dir", batch({"--out-dir=out"}, {"root/face.dat", "root/sub/c.img"}), 0,
       "", {{"out/face.ppm", face}, {"out/c.ppm", c}}},
      {"messages in sorted path order, not argument order", batch({}, {"root/sub/e.img", "root/sub", "root/a.img"}),
       1, kSubFailures + "4 of 6 files failed.\n", {{"root/a.ppm", a}, {"root/sub/c.ppm", c}}},
      {"one input named three ways is converted once", batch({}, {"root", "root/a.img", "./root//a.img"}), 0,
       counted_unclear(1), {{"root/a.ppm", a}, {"root/B.ppm", b}}},
      {"a file that does not exist", batch({}, {"missing.img", "root/a.img"}), 1,
       no_such_input("missing.img") + "1 of 2 files failed.\n", {{"root/a.ppm", a}}},
      {"a folder spelled with ..", batch({}, {"root/sub/deep/.."}), 1,
       no_such_input("root/sub/deep/../dangling.img") +
           about("root/sub/deep/../e.img", "Unsupported compression format 0x1234.\n") +
           about("root/sub/deep/../short.img", "dorvask: Unexpected end of file\nUnable to read the image header.\n") +
           about("root/sub/deep/../zero.img", "IMG cannot have image height or image width of 0.\n") +
           "4 of 5 files failed.\n",
       {{"root/sub/deep/../c.ppm", c}}},
  };
  // Each case gets a fresh directory and tree; otherwise one case's outputs would be found by the
  // next.
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    make_tree(dir);
    // The expected names are brought to the form the files have on disk: root/sub/deep/../c.ppm is
    // looked for as root/sub/c.ppm. The messages keep the spelling with "..", so only the file
    // names are changed here.
    Files files;
    for (const auto& [name, bytes] : c.files) {
      files[std::filesystem::path(name).lexically_normal().string()] = bytes;
    }
    expect_result(dir, dir.run(c.args), c.status, c.err, files);
  }
}

// A folder operand that yields nothing counts as one failed file. With empty and deep/sub as
// operands, the total is two: the folder without images and a.img from the other.
TEST(Batch, FolderWithoutImgFilesSaysSo) {
  // Expected only where --recursive is absent, even when the folder is empty and descending would
  // find nothing. With the option given, the message ends after the folder's name.
  const std::string hint = "; --recursive descends into folders\n";
  const Bytes a = ppm(1, 1, {1});
  const std::vector<TreeCase> cases = {
      {"an empty folder", batch({}, {"empty"}), 1,
       about("empty", "no IMG files under empty" + hint) + "1 of 1 files failed.\n", {}},
      {"an empty tree, with --recursive: no hint", batch({"--recursive"}, {"empty"}), 1,
       about("empty", "no IMG files under empty\n") + "1 of 1 files failed.\n", {}},
      {"IMG files only below, without --recursive", batch({}, {"deep"}), 1,
       about("deep", "no IMG files under deep" + hint) + "1 of 1 files failed.\n", {}},
      {"... and with it", batch({"--recursive"}, {"deep"}), 0, "", {{"deep/sub/a.ppm", a}}},
      {"beside a folder that has some", batch({}, {"empty", "deep/sub"}), 1,
       about("empty", "no IMG files under empty" + hint) + "1 of 2 files failed.\n", {{"deep/sub/a.ppm", a}}},
      {"a file named is no folder", batch({}, {"deep/sub/a.img"}), 0, "", {{"deep/sub/a.ppm", a}}},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.make_dir("empty");
    dir.make_dir("deep");
    dir.make_dir("deep/sub");
    // Makes deep a folder that has an entry but no image of its own, which must be reported like
    // the empty one.
    dir.write("deep/notes.txt", Bytes{1});
    dir.write("deep/sub/a.img", img(1, 1, 0, {1}));
    expect_result(dir, dir.run(c.args), c.status, c.err, c.files);
  }
}

// Errors are per file in every mode. The unclear notices are per file with --verbose, a single
// count by default and absent with --quiet; the size notes appear with --verbose alone.
TEST(Batch, SizeOfCompressedFilesIsANoteOfVerbose) {
  // The same 3 x 2 image as a 5-byte run-length block, and a stored block
  // one pixel short, whose fault the unclear frame count tells.
  const Bytes compressed = img(3, 2, 2, {0x82, 9, 0x01, 4, 5});
  const Bytes from_compressed = ppm(3, 2, {9, 9, 9, 4, 5, 0});
  // s.img holds three of its four bytes, so its last pixel is 0. u.img is the fifth input and has
  // no output, which makes the total "1 of 5".
  const Files all = {{"in/c1.ppm", from_compressed},
                     {"in/c2.ppm", from_compressed},
                     {"in/s.ppm", ppm(2, 2, {1, 2, 3, 0})},
                     {"in/t.ppm", from_compressed}};
  // u.img sorts last of the five, so with --verbose its error follows all the notes, and without
  // it stands directly before the counts.
  const std::string bad = about("in/u.img", "Unsupported compression format 0x1234.\n");
  // None of the four blocks holds a whole frame, so none shows a frame count.
  const std::string per_file = unclear("in/c1.img", "damaged") + about("in/c1.img", size_note(3, 2, 5)) +
                               unclear("in/c2.img", "damaged") + about("in/c2.img", size_note(3, 2, 5)) +
                               unclear("in/s.img", "damaged") + unclear("in/t.img", "damaged") +
                               about("in/t.img", size_note(3, 2, 5));
  // The run on one job expects the same text as the one on the default number: how the work is
  // shared out must not show in the messages. The contradicting options end the run before any
  // conversion, so that case expects no files.
  const std::vector<TreeCase> cases = {
      {"no size notes; the unclear counts counted at the end, the errors per file", batch({}, {"in"}), 1,
       bad + counted_unclear(4) + "1 of 5 files failed.\n", all},
      {"the same on one job", batch({"--jobs=1"}, {"in"}), 1,
       bad + counted_unclear(4) + "1 of 5 files failed.\n", all},
      {"one file", batch({}, {"in/c1.img"}), 0, counted_unclear(1), {{"in/c1.ppm", from_compressed}}},
      {"--verbose: each file", batch({"--verbose"}, {"in"}), 1, per_file + bad + "1 of 5 files failed.\n", all},
      {"--quiet: neither", batch({"--quiet"}, {"in"}), 1, bad + "1 of 5 files failed.\n", all},
      {"--quiet and --verbose contradict", batch({"--quiet", "--verbose"}, {"in"}), 1,
       "dorvask: --verbose: does not combine with --quiet\n" + kBatchUsage, {}},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.make_dir("in");
    dir.write("in/c1.img", compressed);
    dir.write("in/c2.img", compressed);
    // Three bytes stored for four pixels. Being uncompressed, it draws the unclear notice but no
    // size note.
    dir.write("in/s.img", img(2, 2, 0, {1, 2, 3}));
    dir.write("in/t.img", compressed);
    dir.write("in/u.img", join({img_header(1, 1, 0x1234, 1), {9}}));
    expect_result(dir, dir.run(c.args), c.status, c.err, c.files);
  }
}

// The prefix goes on each line, not on each file, so missing.img appears at the start of two
// lines. The closing total belongs to no file and has none.
TEST(Batch, OneFileMessagesTakeOnePrefix) {
  // Written out rather than through about(): the system-error line's own
  // "dorvask: " is gone, never doubled after the path.
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("short.img", Bytes(5, 1));
  expect_result(dir, dir.run(batch({}, {"missing.img", "short.img"})), 1,
                "dorvask: missing.img: No such file or directory\n"
                "dorvask: missing.img: Can't open missing.img for input.\n"
                "dorvask: short.img: Unexpected end of file\n"
                "dorvask: short.img: Unable to read the image header.\n"
                "2 of 2 files failed.\n",
                {});
}

// One clash is enough to hold back the whole run: c/y.img and b/y.img collide with nothing, yet no
// output of theirs is expected either. Where three inputs share an output, the first in sorted
// order is paired with each later one, which gives two messages: c/p.IMG with c/p.Img, then
// c/p.IMG with c/p.img.
TEST(Batch, CollisionsStopTheRunBeforeAnythingIsWritten) {
  struct Case {
    std::string name;
    std::vector<std::string> inputs;
    Args args;
    std::string err;
  };
  // Two kinds of clash are covered: two inputs with one output, and an output that is itself an
  // input. In the last case --frames=2 makes c/w.img write c/w-000.ppm and c/w-001.ppm, and the
  // second of these is the other operand.
  const std::vector<Case> cases = {
  // Names that differ only in letter case are one file on Windows.
#ifndef _WIN32
      {"two cases of one name", {"c/x.img", "c/x.IMG", "c/y.img"}, batch({}, {"c"}),
       "dorvask: c/x.IMG and c/x.img would both write c/x.ppm.\n"},
#endif
      {"a named file and a folder's", {"c/x.dat", "c/x.img"}, batch({}, {"c", "c/x.dat"}),
       "dorvask: c/x.dat and c/x.img would both write c/x.ppm.\n"},
      {"two folders under one --out-dir", {"a/x.img", "b/x.img", "b/y.img"}, batch({"--out-dir=o"}, {"a/x.img", "b"}),
       "dorvask: a/x.img and b/x.img would both write o/x.ppm.\n"},
#ifndef _WIN32
      {"numbered frames", {"c/w.img", "c/w.IMG"}, batch({"--frames=2", "--format=png"}, {"c"}),
       "dorvask: c/w.IMG and c/w.img would both write c/w-000.png.\n"},
      {"every collision named", {"c/p.img", "c/p.IMG", "c/p.Img"}, batch({}, {"c"}),
       "dorvask: c/p.IMG and c/p.Img would both write c/p.ppm.\n"
       "dorvask: c/p.IMG and c/p.img would both write c/p.ppm.\n"},
#endif
      // Files named on the command line may have any name, an output's too.
      {"an output over its own input", {"c/x.ppm"}, batch({}, {"c/x.ppm"}),
       "dorvask: c/x.ppm would write over the input c/x.ppm.\n"},
      {"a frame over another input", {"c/w.img", "c/w-001.ppm"}, batch({"--frames=2"}, {"c/w.img", "c/w-001.ppm"}),
       "dorvask: c/w.img would write over the input c/w-001.ppm.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("pal.col", test_palette());
    for (const char* folder : {"a", "b", "c"}) dir.make_dir(folder);
    // Each input is the same valid one-pixel image whatever its extension, so nothing but the
    // names can stop the run.
    for (const std::string& input : c.inputs) dir.write(input, img(1, 1, 0, {1}));
    expect_result(dir, dir.run(c.args), 1, c.err, {});
  }
}

// The width follows the highest frame number, with three digits at least. 1000 frames end at 999
// and still fit three; 1001 frames end at 1000, so all of them take four, the first included.
TEST(Batch, FrameNumbersTakeTheDigitsTheCountNeeds) {
  struct Case {
    int frames;
    std::string first;
    std::string last;
  };
  for (const Case& c : {Case{2, "w-000.ppm", "w-001.ppm"}, Case{1000, "w-000.ppm", "w-999.ppm"},
                        Case{1001, "w-0000.ppm", "w-1000.ppm"}}) {
    SCOPED_TRACE(c.frames);
    TempDir dir;
    dir.write("pal.col", test_palette());
    // With one pixel per frame, frame k holds the value k + 1, kept to 8 bits. That makes each
    // frame recognisable by its content.
    dir.write("w.img", img(1, 1, 0, sequence(static_cast<std::size_t>(c.frames))));
    const RunResult result = dir.run(batch({"--frames=" + std::to_string(c.frames)}, {"w.img"}));
    EXPECT_EQ(result.status, 0);
    // A stored block of whole frames draws no warning.
    EXPECT_EQ(result.err, "");
    // The directory also holds pal.col and w.img, which outputs() leaves out, so the size is
    // exactly the number of frames.
    const Files written = dir.outputs();
    EXPECT_EQ(written.size(), static_cast<std::size_t>(c.frames));
    const auto first = written.find(c.first);
    const auto last = written.find(c.last);
    // ASSERT rather than EXPECT, since the iterators are dereferenced below.
    ASSERT_NE(first, written.end());
    ASSERT_NE(last, written.end());
    EXPECT_TRUE(first->second == ppm(1, 1, {1}));
    // The cast wraps just as the fixture's bytes do: for 1000 frames the last pixel is 1000 - 3 *
    // 256 = 232, for 1001 frames it is 233.
    EXPECT_TRUE(last->second == ppm(1, 1, {static_cast<std::uint8_t>(c.frames)}));
  }
}

// Without --frames the count is worked out file by file: three bytes for a one-pixel image are
// three frames with numbered names, while the single-frame image beside it keeps its plain name.
TEST(Batch, EachFileWithTheFramesItsBlockShows) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.make_dir("in");
  dir.write("in/walk.img", img(1, 1, 0, sequence(3)));  // three stored frames
  dir.write("in/one.img", img(1, 1, 0, sequence(1)));
  const RunResult result = dir.run(batch({"--quiet"}, {"in"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const Files written = dir.outputs();
  // The number is the one pixel each output should hold, which also proves that the frames are
  // written in the order of the block.
  for (const auto& [name, pixel] : {std::pair{"in/walk-000.ppm", 1}, std::pair{"in/walk-001.ppm", 2},
                                    std::pair{"in/walk-002.ppm", 3}, std::pair{"in/one.ppm", 1}}) {
    SCOPED_TRACE(name);
    const auto found = written.find(name);
    ASSERT_NE(found, written.end());
    EXPECT_TRUE(found->second == ppm(1, 1, {static_cast<std::uint8_t>(pixel)}));
  }
  // --frames=N still gives every file the same count.
  TempDir fixed;
  fixed.write("pal.col", test_palette());
  fixed.write("walk.img", img(1, 1, 0, sequence(3)));
  // The block would show three frames, but the option wins: one frame is written, and a count of
  // one puts no number in its name.
  EXPECT_EQ(fixed.run(batch({"--quiet", "--frames=1"}, {"walk.img"})).status, 0);
  EXPECT_EQ(fixed.outputs().count("walk.ppm"), 1u);
}

// A block shorter than its header says is one frame, counted among the
// unclear; a header with nothing after it, and a count above 1024 frame
// files, fail that file alone.
TEST(Batch, ShortEmptyAndOverlongBlocks) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  // The header promises 60928 bytes and 15 follow. Those would fill seven frames of two pixels
  // with one byte left over, yet only the first two bytes become a frame, because the block is not
  // whole.
  dir.write("cut.img", join({img_header(1, 2, 0, 60928), sequence(15)}));
  // The header is complete and promises four bytes, so this fails at the block and not at the
  // header.
  dir.write("empty.img", img_header(2, 2, 0, 4));
  // One frame past the limit of 1024, in a block that is otherwise whole. --frames=1025 is the way
  // to get them all, as the message says.
  dir.write("many.img", img(1, 1, 0, sequence(1025)));
  const RunResult result = dir.run(batch({"--jobs=1"}, {"cut.img", "empty.img", "many.img"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            about("empty.img", "The input ends where the data block starts: no byte of the block is there.\n") +
                about("many.img",
                      "The block shows 1025 frames, more than the 1024 a count from the block writes; --frames=N "
                      "writes them.\n") +
                counted_unclear(1) + "2 of 3 files failed.\n");
  // at() throws for a missing name, so the check below asks count() first.
  const Files written = dir.outputs();
  EXPECT_EQ(written.size(), 1u);
  EXPECT_TRUE(written.count("cut.ppm") == 1 && written.at("cut.ppm") == ppm(1, 2, {1, 2}));
}

// The clash shows only when each input's own count is known. With one count for all there is none:
// at 1 the names are a.ppm and a-001.ppm, at 2 the second input's become a-001-000.ppm and
// a-001-001.ppm. In the message a-001.img comes first because "-" sorts before ".".
TEST(Batch, NamesOfInputsWithDifferentCountsAreComparedOneByOne) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.make_dir("in");
  dir.write("in/a.img", img(1, 1, 0, sequence(2)));      // a-000.ppm, a-001.ppm
  dir.write("in/a-001.img", img(1, 1, 0, sequence(1)));  // a-001.ppm
  expect_result(dir, dir.run(batch({"--frames=auto"}, {"in"})), 1,
                "dorvask: in/a-001.img and in/a.img would both write in/a-001.ppm.\n", {});
}

// A tree of images in every layout, with a few bad files among them.
void make_mixed_tree(TempDir& dir) {
  // Makes 32 files f0.img to f31.img. The folder goes by i % 4 and the layout by i % 5, so within
  // 20 files each layout meets each folder. f7, for instance, is in/z/f7.img with code 0x100.
  dir.write("pal.col", test_palette());
  for (const char* folder : {"in", "in/x", "in/x/y", "in/z"}) dir.make_dir(folder);
  const char* folders[] = {"in", "in/x", "in/x/y", "in/z"};
  for (int i = 0; i < 32; ++i) {
    // Widths run from 7 to 162 and heights from 3 to 8, so the images differ in size and in the
    // work they take.
    const std::uint16_t width = static_cast<std::uint16_t>(7 + 5 * i);
    const std::uint16_t height = static_cast<std::uint16_t>(3 + i % 6);
    encode::Rows rows;
    for (int y = 0; y < height; ++y) {
      encode::Bytes row(width);
      // Pixels come in runs of four with values 0 to 6, which gives the run-length layouts both
      // repeats and changes. The term y * i shifts each row against the one above, except where i
      // is a multiple of 7.
      for (int x = 0; x < width; ++x) row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>((x / 4 + y * i) % 7);
      rows.push_back(row);
    }
    const encode::Bytes pixels = encode::flatten(rows);
    Bytes file;
    switch (i % 5) {
      case 0:
        file = encode::img_file(width, height, 0, pixels);
        break;
      case 1:
        file = encode::img_file(width, height, 2, encode::held(encode::byte_rle(pixels, width)));
        break;
      case 2:
        file = encode::img_file(width, height, 0x100, encode::held(encode::stride256(pixels, width, height)));
        break;
      case 3:
        file = encode::img_file(
            width, height, 0x108,
            encode::held(encode::row_table(encode::table_frames({rows}, encode::RowKind::word_rle), width, true)));
        break;
      default:
        // Reached for i = 4, 9, 14, 19, 24 and 29. The even ones are seven zero bytes, the odd
        // ones a proper header with an unsupported code: six failures, which the test below counts
        // on.
        file = i % 2 == 0 ? Bytes(7, 0) : img(width, height, 0x7777, pixels);
        break;
    }
    dir.write(std::string(folders[i % 4]) + "/f" + std::to_string(i) + ".img", file);
  }
}

// With eight jobs, files may finish in any order; the messages and outputs must still be those of
// a single job.
TEST(Batch, SameFilesAndMessagesForAnyNumberOfJobs) {
  TempDir dir;
  make_mixed_tree(dir);
  // Separate output folders keep the second run from overwriting the first, so both sets can be
  // compared afterwards.
  const RunResult one = dir.run(batch({"--recursive", "--format=png", "--jobs=1", "--out-dir=o1"}, {"in"}));
  const RunResult eight = dir.run(batch({"--recursive", "--format=png", "--jobs=8", "--out-dir=o8"}, {"in"}));
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(eight.status, 1);
  EXPECT_NE(one.err.find("6 of 32 files failed.\n"), std::string::npos) << one.err;
  // Comparing the whole text also fixes the order of the messages, not just which ones appear.
  EXPECT_EQ(one.err, eight.err);

  Files from_one;
  Files from_eight;
  // rfind() with position 0 tests for a prefix. Both "o1/" and "o8/" are three characters long, so
  // dropping three leaves the same key for the same input in either map.
  for (const auto& [name, bytes] : dir.outputs()) {
    (name.rfind("o1/", 0) == 0 ? from_one : from_eight)[name.substr(3)] = bytes;
  }
  // The 32 inputs less the six that fail.
  EXPECT_EQ(from_one.size(), 26u);
  EXPECT_TRUE(from_one == from_eight);

  // Each output is what the one-file form writes for its input at the
  // level a batch takes when none is given.
  for (const auto& [name, bytes] : from_one) {
    SCOPED_TRACE(name);
    // The path below --out-dir mirrors the one below in, so x/f1.png leads back to in/x/f1.img
    // once the four characters of ".png" are replaced.
    const std::string input = "in/" + name.substr(0, name.size() - 4) + ".img";
    // single.png is overwritten on every pass, so the directory is read again below for each
    // comparison.
    const RunResult single =
        dir.run({"--format=png", "--png-level=6", "-p", "pal.col", "0", "0", "0", "1", "1", "single.png", input});
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_TRUE(dir.outputs().at("single.png") == bytes);
  }
}

// The 18 bytes are three frames of 3 x 2 pixels. The transparent index 4 occurs only in frame 0,
// which holds 1 to 6; the later frames hold 7 to 12 and 13 to 18, so the option is compared both
// with and without a matching pixel.
TEST(Batch, PngFramesMatchTheOneFileForm) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("walk.img", img(3, 2, 0, sequence(18)));
  const RunResult result = dir.run(batch({"--format=png", "--frames=3", "--transparent=4"}, {"walk.img"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // At the level a batch takes when none is given.
  const RunResult single = dir.run({"--format=png", "--png-level=6", "--transparent=4", "--pattern", "-p", "pal.col", "0",
                                    "0", "0", "1", "3", "ref%d.png", "walk.img"});
  ASSERT_EQ(single.status, 0) << single.err;
  const Files written = dir.outputs();
  // Three files from the batch and three from the pattern, both in the same directory. The
  // pattern's %d gives ref0 to ref2 without padding, while the batch pads to three digits.
  ASSERT_EQ(written.size(), 6u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(written.at("walk-00" + std::to_string(k) + ".png") == written.at("ref" + std::to_string(k) + ".png"));
  }
}

TEST(Batch, WriteFailureLeavesNoPartialFile) {
  DORVASK_POSIX_ONLY("a file-size limit (setrlimit)");
  // Frame 0 of the second image is all index 0 and compresses to a few
  // bytes; frame 1 is noise and does not fit under the limit.
  Bytes frames(2 * 100 * 100, 0);
  // A linear congruential generator with a fixed seed, so the bytes are the same in every run. Its
  // low bits repeat after short periods and would compress; the byte is therefore taken from bit
  // 16 upwards.
  std::uint32_t noise = 1;
  for (std::size_t i = 10000; i < frames.size(); ++i) {
    noise = noise * 1103515245 + 12345;
    frames[i] = static_cast<std::uint8_t>(noise >> 16);
  }
  struct Case {
    std::string name;
    Args args;
    std::string err;
    Files files;
  };
  // Running out of room ends the whole run, unlike other failures, which cost one file. In the
  // first case c.img comes after the failure and is never converted; one job makes that order
  // certain. In the second, frame 0 fits under the limit, but an input's frames appear together or
  // not at all, so walk order alone doesn't save it.
  const std::vector<Case> cases = {
      {"a file larger than the disk allows stops the run",
       batch({"--jobs=1"}, {"a.img", "big.img", "c.img"}),
       about("big.img", "dorvask: File too large\nCan't write big.ppm.\n") +
           "Stopped at the first file with no room to write: 1 of 3 files converted.\n",
       {{"a.ppm", ppm(1, 1, {1})}}},
      {"the second frame fails: the first goes too",
       batch({"--format=png", "--frames=2"}, {"noise.img"}),
       about("noise.img", "dorvask: File too large\nCan't write noise-001.png.\n") +
           "Stopped at the first file with no room to write: 0 of 1 files converted.\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.write("a.img", img(1, 1, 0, {1}));
    dir.write("big.img", img(100, 100, 0, sequence(10000)));
    dir.write("c.img", img(1, 1, 0, {3}));
    dir.write("noise.img", img(100, 100, 0, Bytes(frames.begin(), frames.begin() + 20000)));
    // The 30015-byte PPM and the noise frame's PNG pass the limit, the
    // others stay well below it.
    RunSetup options;
    // In bytes, for each file the run writes.
    options.file_size_limit = 5000;
    expect_result(dir, dir.run(c.args, options), 1, c.err, c.files);
  }
}

// A folder that refuses the file fails that input alone: in/z.img comes after in/ro/b.img in
// sorted order and is still converted.
TEST(Batch, UnwritableOutputFolder) {
  DORVASK_POSIX_ONLY("permission bits on a folder");
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.make_dir("in");
  dir.make_dir("in/ro");
  dir.write("in/a.img", img(1, 1, 0, {1}));
  dir.write("in/ro/b.img", img(1, 1, 0, {2}));
  dir.write("in/z.img", img(1, 1, 0, {3}));
  dir.make_dir("out");
  // Made beforehand, so that the run finds the folder in place and fails on opening the file in
  // it, not on making the folder.
  dir.make_dir("out/ro");
  ASSERT_EQ(::chmod(dir.at("out/ro").c_str(), 0555), 0);
  // Root writes into read-only folders, but not from a user namespace of its
  // own, where it is nobody: the other folders must then be open to others.
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    // The empty name is the temporary directory itself, which has to be passable for anything
    // below it to be reached.
    for (const char* folder : {"", "in", "in/ro"}) ASSERT_EQ(::chmod(dir.at(folder).c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir.at("out").c_str(), 0777), 0);
  }
  const RunResult result = dir.run(batch({"--recursive", "--out-dir=out"}, {"in"}), RunSetup{.unprivileged = as_root});
  // The mode goes back straight after the run, ahead of the skip and the checks, so that no way
  // out of the test leaves the folder read-only.
  ASSERT_EQ(::chmod(dir.at("out/ro").c_str(), 0755), 0);
  // Status 125 is taken to mean that the unprivileged setup failed, so there is no result of the
  // converter to judge.
  if (result.status == 125) GTEST_SKIP() << "no user namespace to drop root's file access in";
  expect_result(dir, result, 1,
                about("in/ro/b.img", "dorvask: Permission denied\nCan't open out/ro/b.ppm for output.\n") +
                    "1 of 3 files failed.\n",
                {{"out/a.ppm", ppm(1, 1, {1})}, {"out/z.ppm", ppm(1, 1, {3})}});
}

// A folder --out-dir needs that cannot be made is reported with the reason
// it could not be made, not the missing folder the file then finds.
TEST(Batch, AFolderOnAReadOnlyFileSystemSaysSo) {
  DORVASK_POSIX_ONLY("a read-only tmpfs it mounts");
#ifndef _WIN32
  // The skip above works at run time, but mount() and its flags must also compile, and their
  // header is included only outside Windows.
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("a.img", img(1, 1, 0, {1}));
  dir.make_dir("ro");
  if (::mount("tmpfs", dir.at("ro").c_str(), "tmpfs", MS_RDONLY, "size=16k") != 0) {
    GTEST_SKIP() << "needs root (or the right to mount a tmpfs) for a read-only file system";
  }
  // ro/b doesn't exist and can't be made on this file system. The mount is detached right after
  // the run, before the checks.
  const RunResult result = dir.run(batch({"--out-dir=ro/b"}, {"a.img"}));
  ::umount2(dir.at("ro").c_str(), MNT_DETACH);
  expect_result(dir, result, 1,
                about("a.img", "dorvask: Read-only file system\nCan't open ro/b/a.ppm for output.\n") +
                    "1 of 1 files failed.\n",
                {});
#endif
}

// A closed folder counts as one failed input. The image inside it can't be seen, so the total is
// two and not three.
TEST(Batch, UnreadableFilesAndFoldersAreReported) {
  DORVASK_POSIX_ONLY("permission bits that close a file and a folder");
  TempDir dir;
  dir.make_dir("in");
  dir.make_dir("in/closed");
  dir.write("in/closed/x.img", img(1, 1, 0, {1}));
  dir.write("in/locked.img", img(1, 1, 0, {1}));
  dir.write("pal.col", test_palette());
  // The modes are taken away only after everything is written, since in/closed could not be filled
  // afterwards.
  ASSERT_EQ(::chmod(dir.at("in/locked.img").c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.at("in/closed").c_str(), 0), 0);
  // Root reads anything, but not from a user namespace of its own; the
  // folders must then be open to others.
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    for (const std::string& folder : {dir.path(), dir.at("in")}) ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir.at("pal.col").c_str(), 0644), 0);
  }
  const std::string failures =
      about("in/closed", "dorvask: Permission denied\nCan't read folder in/closed.\n") +
      about("in/locked.img", "dorvask: Permission denied\nCan't open in/locked.img for input.\n") +
      "2 of 2 files failed.\n";
  // --info walks the same tree and must report the same failures word for word. It is given no
  // palette.
  for (const Args& args : {batch({"--recursive"}, {"in"}), Args{"--info", "--recursive", "in"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult result = dir.run(args, RunSetup{.unprivileged = as_root});
    if (result.status == 125) GTEST_SKIP() << "no user namespace to drop root's file access in";
    expect_result(dir, result, 1, failures, {});
  }
  // The folder still holds x.img, and at mode 0 an owner other than root can neither list nor
  // empty it.
  ASSERT_EQ(::chmod(dir.at("in/closed").c_str(), 0755), 0);
}

TEST(Batch, InterruptLeavesNoTemporaryFile) {
  DORVASK_POSIX_ONLY("signals (SIGTERM, SIGHUP)");
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.make_dir("in");
    // Thousands of frames each: every image holds its frames as temporary
    // files until the last is written, so an interrupt finds many of them.
    constexpr int kFrames = 3000;
    // The block holds the one byte of frame 0. The other 2999 frames have no data and come out as
    // 0, which the content check below relies on.
    for (const char* name : {"in/a.img", "in/b.img", "in/c.img", "in/d.img"}) dir.write(name, img(1, 1, 0, {5}));
    const auto temporary_exists = [&] {
      for (const std::string& name : dir.names()) {
        if (name.find("/.") != std::string::npos && name.find(".dorvask-") != std::string::npos) return true;
      }
      return false;
    };
    // The predicate decides when the signal is sent, so the run is interrupted while temporary
    // files are known to exist, not after some fixed delay.
    const RunResult result = dir.run_until(
        {"--batch", "--jobs=2", "--frames=" + std::to_string(kFrames), "--out-dir=out", "-p", "pal.col", "in"},
        temporary_exists, signal);
    // The usual way to report death by a signal: 130 for SIGINT, 143 for SIGTERM.
    EXPECT_EQ(result.status, 128 + signal) << result.err;
    EXPECT_FALSE(temporary_exists());
    // Whatever has its name is complete.
    const Bytes frame0 = ppm(1, 1, {5});
    const Bytes later = ppm(1, 1, {0});
    // How many outputs exist depends on when the signal arrived, and there may be none; only the
    // content of those present is checked.
    for (const auto& [name, bytes] : dir.outputs()) {
      // 3000 frames take four digits, so frame 0 ends in "0000.ppm", eight characters. The size is
      // tested first because size() - 8 would wrap for a shorter name and compare() would throw.
      const bool first = name.size() >= 8 && name.compare(name.size() - 8, 8, "0000.ppm") == 0;
      EXPECT_TRUE(bytes == (first ? frame0 : later)) << name;
    }
  }
}

TEST(Batch, MaxPixels) {
  // 65535 * 65535 = 4294836225 pixels, against a default limit of 2^28 = 268435456.
  const std::string huge = about("huge.img", stored_partial_frame(65535, 65535, 0) +
                                                 "Image of 4294836225 pixels is more than --max-pixels allows "
                                                 "(268435456).\n") +
                           "1 of 1 files failed.\n";
  struct Case {
    std::string name;
    Args args;
    int status;
    std::string err;
    Files files;
  };
  // The limit is inclusive and applies to width x height x frames: 2 x 2 passes a limit of 8, the
  // same image with three frames makes 12 and fails, and 3 x 3 passes a limit of 9. The one-file
  // form gives the same message without the path.
  const std::vector<Case> cases = {
      {"a batch's default", batch({}, {"huge.img"}), 1, huge, {}},
      {"width x height over the option", batch({"--max-pixels=8"}, {"nine.img", "four.img"}), 1,
       about("nine.img", "Image of 9 pixels is more than --max-pixels allows (8).\n") + "1 of 2 files failed.\n",
       {{"four.ppm", ppm(2, 2, {1, 2, 3, 4})}}},
      {"frames count", batch({"--max-pixels=8", "--frames=3"}, {"four.img"}), 1,
       about("four.img", "Image of 12 pixels is more than --max-pixels allows (8).\n") +
           "1 of 1 files failed.\n",
       {}},
      {"exactly the limit", batch({"--max-pixels=9"}, {"nine.img"}), 0, "", {{"nine.ppm", ppm(3, 3, sequence(9))}}},
      {"the one-file form with the option", {"--max-pixels=8", "-p", "pal.col", "0", "0", "0", "1", "1", "o.ppm",
                                              "nine.img"},
       1, "Image of 9 pixels is more than --max-pixels allows (8).\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("pal.col", test_palette());
    // Only a header with an empty block: the file is tiny, and the refusal rests on the size the
    // header claims.
    dir.write("huge.img", img(65535, 65535, 0x800, {}));
    dir.write("nine.img", img(3, 3, 0, sequence(9)));
    dir.write("four.img", img(2, 2, 0, {1, 2, 3, 4}));
    expect_result(dir, dir.run(c.args), c.status, c.err, c.files);
  }
}

TEST(Batch, ProgressOnlyOnATerminalAndForMoreThanAHandful) {
  if (const std::optional<std::string> why = pseudo_terminal_missing()) GTEST_SKIP() << *why;
  struct Case {
    std::string name;
    int files;
    Args options;
    bool progress;
  };
  // bad.img is added to each count, so the runs have 21, 10 and 21 files. That is why the case
  // called "10 files" says 9.
  for (const Case& c : {Case{"20 files", 20, {}, true}, Case{"10 files", 9, {}, false},
                        Case{"--quiet", 20, {"--quiet"}, false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.make_dir("in");
    // Starting at 100 keeps the names equally long, so they sort by number, and bad.img sorts
    // after them all.
    for (int i = 0; i < c.files; ++i) dir.write("in/" + std::to_string(100 + i) + ".img", img(1, 1, 0, {1}));
    // An empty file fails at the header, so each case has a message to be printed in the midst of
    // the progress line.
    dir.write("in/bad.img", Bytes{});
    RunSetup options;
    options.stderr_terminal = true;
    const RunResult result = dir.run(batch(c.options, {"in"}), options);
    EXPECT_EQ(result.status, 1);
    // Shared by the first and last states of the line: with 20 good files they begin "1 of 21
    // files, " and "21 of 21 files, ".
    const std::string total = " of " + std::to_string(c.files + 1) + " files, ";
    // The terminal turns each "\n" into "\r\n" on the way out, hence the line ends expected here.
    const std::string failure =
        about("in/bad.img", "dorvask: Unexpected end of file\r\nUnable to read the image header.\r\n");
    const std::string count = "1 of " + std::to_string(c.files + 1) + " files failed.\r\n";
    if (!c.progress) {
      EXPECT_EQ(result.err, failure + count);
      continue;
    }
    // The line is drawn at the first file and for the last, cleared before
    // the message and at the end, so the messages stand on lines of their own.
    EXPECT_EQ(result.err.rfind("\r1" + total, 0), 0u) << result.err;
    EXPECT_NE(result.err.find(std::string("\r").append(std::to_string(c.files + 1)).append(total)), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("\r\033[K" + failure), std::string::npos) << result.err;
    // Back to the first column, then erase to the end of the line.
    const std::string clear = "\r\033[K";
    // Without this, a short output would make the subtraction below wrap and substr() throw.
    ASSERT_GT(result.err.size(), clear.size() + count.size());
    EXPECT_EQ(result.err.substr(result.err.size() - clear.size() - count.size()), clear + count) << result.err;
  }
}

TEST(Batch, CommandLineMistakes) {
  struct Case {
    std::string name;
    Args args;
    std::string err;
  };
  // Mistakes in the command line itself are followed by the usage text, faults in the palette file
  // are not. The last case works because the test palette's first entry, 165, doesn't fit in 6
  // bits.
  const std::vector<Case> cases = {
      {"no files", {"--batch", "-p", "pal.col"}, kBatchUsage},
      {"--pattern", {"--batch", "--pattern", "-p", "pal.col", "in"},
       "dorvask: --pattern: does not combine with --batch or --info, which name their outputs themselves\n" +
           kBatchUsage},
      {"the palette is missing", {"--batch", "-p", "none.col", "a.img"}, "dorvask: none.col: can't read the palette: No such file or directory\n"},
      {"a 6-bit palette above 63", {"--batch", "--palette-bits=6", "-p", "pal.col", "a.img"},
       "Palette file pal.col holds 165 at entry 0, above 63 for a 6-bit palette.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("pal.col", test_palette());
    // A good image is at hand in every case, so the absence of outputs shows that the run stopped
    // before converting.
    dir.write("a.img", img(1, 1, 0, {1}));
    expect_result(dir, dir.run(c.args), 1, c.err, {});
  }
}

// Only regular files are read: /dev/zero (through a link, named or found in
// a folder) would never end, a FIFO might wait for ever. Each is named,
// skipped and counted as failed; the other files are converted.
TEST(Batch, DevicesAndFifosAreSkipped) {
  DORVASK_POSIX_ONLY("devices, FIFOs and symbolic links");
  for (const bool in_folder : {false, true}) {
    SCOPED_TRACE(in_folder ? "found in a folder" : "named");
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.make_dir("in");
    dir.write("in/a.img", join({img_header(2, 1, 0, 2), Bytes{1, 2}}));
    // The link passes for an image by name. Unlike a link to a folder, which the walk passes over
    // silently, it is reported and counted.
    ASSERT_EQ(::symlink("/dev/zero", dir.at("in/zero.img").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.at("in/pipe.img").c_str(), 0644), 0);
    // The named files are listed in sorted order, and both forms must give the same messages and
    // total.
    const Args files = in_folder ? Args{"in"} : Args{"in/a.img", "in/pipe.img", "in/zero.img"};
    // --quiet is given to show that it doesn't silence the lines about skipped files.
    Args args = {"--batch", "--quiet", "-p", "pal.col"};
    args.insert(args.end(), files.begin(), files.end());
    const RunResult result = dir.run(args);
    expect_result(dir, result, 1,
                  about("in/pipe.img", "not a regular file but a FIFO; skipped\n") +
                      about("in/zero.img", "not a regular file but a character device; skipped\n") +
                      "2 of 3 files failed.\n",
                  {{"in/a.ppm", ppm(2, 1, {1, 2})}});
  }
}

}  // namespace
}  // namespace dorvask::test
