// What every form (the one-file form, --pattern, --batch, --encode, INPUT OUTPUT)
// does with the files it must not harm: no output replaces an input or the
// palette under any name or link, write-back replaces no picture unless
// told to, and no failure, limit or interrupt leaves part of a file under
// its final name or a temporary file behind.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "support/cli_support.hpp"
#include "support/posix_stand_ins.hpp"
#include "support/png_support.hpp"

namespace dorvask::test {
namespace {

// Every regular file below the folder, fixtures and links to files
// included, by name.
Files every_file(const TempDir& dir) {
  Files files;
  for (const std::string& name : dir.names()) {
    struct stat status {};
    if (::stat(dir.at(name).c_str(), &status) == 0 && S_ISREG(status.st_mode)) files[name] = read_file(dir.at(name));
  }
  return files;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A 2 x 1 indexed PNG, written by libspng.
Bytes png_picture() {
  return indexed_png(2, 1, {3, 4}, test_palette());
}

// Bytes that compress poorly.
Bytes noise_bytes(std::size_t count) {
  Bytes out(count);
  std::uint32_t state = 1;
  for (std::uint8_t& byte : out) {
    state = state * 1103515245 + 12345;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return out;
}

bool has_temporary(const TempDir& dir) {
  for (const std::string& name : dir.names()) {
    if (name.find(".dorvask-") != std::string::npos) return true;
  }
  return false;
}

Bytes img(std::uint16_t width, std::uint16_t height, const Bytes& block) {
  return join({img_header(width, height, 0, static_cast<std::uint16_t>(block.size())), block});
}

// A run that must refuse before writing: the status, the one line, and
// every file as it was, under every name.
void expect_refused(const TempDir& dir, const Args& args, const std::string& err) {
  const Files before = every_file(dir);
  const RunResult result = dir.run(args);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, err);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(every_file(dir) == before) << "a file changed or appeared";
}

std::string same_input(const std::string& output, const std::string& input) {
  return "dorvask: " + output + " is the same file as the input " + input + "; nothing written.\n";
}

std::string same_palette(const std::string& output, const std::string& palette) {
  return "dorvask: " + output + " is the same file as the palette " + palette + "; nothing written.\n";
}

TEST(SafeOutput, NoFormWritesOverAnInputOrThePalette) {
  DORVASK_POSIX_ONLY("symbolic and hard links");
  struct Case {
    std::string name;
    Args args;
    std::string err;  // empty: the arguments run from a shell, standard input the file "in"
  };
  // "in" is the IMG input; "link" a symbolic link to it, "hard" a hard link;
  // "pal.col" the palette, "palhard" a hard link to it; "a.img" and
  // "pic.ppm" the inputs of a batch and a write-back.
  const std::vector<Case> cases = {
      {"legacy: the input as output", convert("0", "0", "0", "1", "1", "in"), same_input("in", "in")},
      {"legacy: through a symbolic link", convert("0", "0", "0", "1", "1", "link"), same_input("link", "in")},
      {"legacy: through a hard link", convert("0", "0", "0", "1", "1", "hard"), same_input("hard", "in")},
      {"legacy: the second frame's name is the input; the first is not written either",
       convert("0", "0", "0", "1", "2", "ha00"), same_input("ha01", "in")},
      {"legacy: the palette", convert("0", "0", "0", "1", "1", "pal.col"), same_palette("pal.col", "pal.col")},
      {"legacy: the palette through a hard link", convert("0", "0", "0", "1", "1", "palhard"),
       same_palette("palhard", "pal.col")},
      {"legacy: standard input is the output",
       {"-p", "pal.col", "0", "0", "0", "1", "1", "in", "-"}, ""},
      {"pattern: a frame's name is the input",
       {"--pattern", "--start-number=3", "-p", "pal.col", "0", "0", "0", "1", "1", "ha%02d", "in"},
       same_input("ha03", "in")},
      {"write-back: the output is a picture through a hard link",
       {"--encode=0", "-p", "pal.col", "pichard", "pic.ppm"}, same_input("pichard", "pic.ppm")},
      {"write-back: the output is the palette",
       {"--encode=0", "--force", "-p", "pal.col", "palhard", "pic.ppm"}, same_palette("palhard", "pal.col")},
      {"batch: an output is a hard link to another input",
       {"--batch", "-p", "pal.col", "a.img", "b.img"}, "dorvask: b.img would write over the input a.img.\n"},
      {"batch: an output is the palette",
       {"--batch", "-p", "c.ppm", "c.img"}, same_palette("c.ppm", "c.ppm")},
      {"batch: the gallery page is the palette through a hard link",
       {"--batch", "--gallery", "--format=png", "--out-dir=page", "-p", "pal.col", "a.img"},
       same_palette("page/index.html", "pal.col")},
      // --palette-out=pal.pal over a palette file named so, in each form.
      {"palette file: the palette itself", {"-p", "pal.pal", "--palette-out=pal.pal"}, same_palette("pal.pal", "pal.pal")},
      {"palette file: with a conversion", {"--palette-out=pal.pal", "-p", "pal.pal", "0", "0", "0", "1", "1", "o", "in"},
       same_palette("pal.pal", "pal.pal")},
      {"palette file: with a batch", {"--batch", "--palette-out=pal.pal", "-p", "pal.pal", "a.img"},
       same_palette("pal.pal", "pal.pal")},
      {"palette file: with a batch, over an input found in a folder",
       {"--batch", "--palette-out=in.pal", "-p", "pal.col", "deep"}, same_input("in.pal", "deep/e.img")},
      {"two arguments: the input as output", {"--format=ppm", "-p", "pal.col", "in", "in"}, same_input("in", "in")},
      {"two arguments: through a hard link", {"-p", "pal.col", "a.img", "b.ppm"}, same_input("b.ppm", "a.img")},
      {"two arguments: the palette", {"-p", "pal.col", "in", "c.ppm"}, same_palette("c.ppm", "pal.col")},
      {"two arguments: a sheet over the input", {"--sheet", "-p", "pal.col", "in", "hard.png"},
       same_input("hard.png", "in")},
      {"two arguments: the second frame's name is the input; the first is not written either",
       {"--raw=1x1", "--frames=2", "-p", "pal.col", "in", "ha.ppm"}, same_input("ha-001.ppm", "in")},
      {"two arguments: --palette-out names the input", {"--palette-out=in.pal", "-p", "pal.col", "in", "o.ppm"},
       same_input("in.pal", "in")},
      {"two arguments: --palette-out names the palette", {"--palette-out=pal.pal", "-p", "pal.pal", "in", "o.ppm"},
       same_palette("pal.pal", "pal.pal")},
      // One file read as the input and as the palette is named as the input.
      {"legacy: the input is the palette too", {"-p", "pal.col", "16", "16", "256", "0", "1", "c.ppm", "pal.col"},
       same_input("c.ppm", "pal.col")},
      {"two arguments: the input is the palette too", {"--raw=16x16", "-p", "pal.col", "pal.col", "c.ppm"},
       same_input("c.ppm", "pal.col")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Bytes image = img(2, 1, {1, 2});
    dir.write("pal.col", test_palette());
    dir.write("in", image);
    dir.write("a.img", image);
    dir.write("b.img", image);
    dir.write("c.img", image);
    dir.write("pic.ppm", ppm(2, 1, {3, 4}));
    ASSERT_EQ(::symlink("in", dir.at("link").c_str()), 0);
    ASSERT_EQ(::link(dir.at("in").c_str(), dir.at("hard").c_str()), 0);
    ASSERT_EQ(::link(dir.at("in").c_str(), dir.at("ha01").c_str()), 0);
    ASSERT_EQ(::link(dir.at("in").c_str(), dir.at("ha03").c_str()), 0);
    ASSERT_EQ(::link(dir.at("in").c_str(), dir.at("ha-001.ppm").c_str()), 0);
    ASSERT_EQ(::link(dir.at("in").c_str(), dir.at("in.pal").c_str()), 0);
    ASSERT_EQ(::link(dir.at("in").c_str(), dir.at("hard.png").c_str()), 0);
    ASSERT_EQ(::link(dir.at("pal.col").c_str(), dir.at("palhard").c_str()), 0);
    ASSERT_EQ(::link(dir.at("pic.ppm").c_str(), dir.at("pichard").c_str()), 0);
    ASSERT_EQ(::link(dir.at("a.img").c_str(), dir.at("b.ppm").c_str()), 0);
    ASSERT_EQ(::link(dir.at("pal.col").c_str(), dir.at("c.ppm").c_str()), 0);
    ASSERT_EQ(::link(dir.at("pal.col").c_str(), dir.at("pal.pal").c_str()), 0);
    dir.make_dir("deep");
    ASSERT_EQ(::link(dir.at("in").c_str(), dir.at("deep/e.img").c_str()), 0);
    dir.make_dir("page");
    ASSERT_EQ(::link(dir.at("pal.col").c_str(), dir.at("page/index.html").c_str()), 0);
    if (c.err.empty()) {
      // Standard input redirected from the file the output names.
      const Files before = every_file(dir);
      const ShellResult result =
          run_shell("cd '" + dir.path() + "' && '" DORVASK_BINARY "' -p pal.col 0 0 0 1 1 in - < in");
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.output, same_input("in", "-"));
      EXPECT_TRUE(every_file(dir) == before);
      continue;
    }
    expect_refused(dir, c.args, c.err);
  }
}

// The palette file a run writes for an editor is an output too: a frame
// named as it is refused, the palette file kept.
TEST(SafeOutput, NoFrameReplacesThePaletteFileOfTheSameRun) {
  struct Case {
    std::string name;
    Args args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"the form INPUT OUTPUT", {"--palette-out=o.png", "-p", "pal.col", "in", "o.png"},
       "dorvask: o.png is the palette file --palette-out=o.png wrote; no frame is written over it.\n"},
      {"the seven-argument form, frames named by a pattern",
       {"--palette-out=o0.png", "--format=png", "--pattern", "-p", "pal.col", "0", "0", "0", "1", "1", "o%d.png",
        "in"},
       "dorvask: o0.png is the palette file --palette-out=o0.png wrote; no frame is written over it.\n"},
      {"a batch", {"--palette-out=in.png", "--batch", "--format=png", "-p", "pal.col", "in.img"},
       "dorvask: in.png is the palette file --palette-out=in.png wrote; no frame is written over it.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.write("in", img(2, 1, {1, 2}));
    dir.write("in.img", img(2, 1, {1, 2}));
    const RunResult result = dir.run(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    const std::string written = c.args[0].substr(std::string("--palette-out=").size());
    // The swatch of 16 x 16 pixels, not the frame of 2 x 1.
    const Bytes file = read_file(dir.at(written));
    ASSERT_GE(file.size(), 24u);
    EXPECT_EQ(file[19], 16);
    EXPECT_EQ(file[23], 16);
    EXPECT_FALSE(has_temporary(dir));
  }
}

TEST(SafeOutput, WriteBackReplacesOnlyWhatItWrites) {
  const Bytes old_img = img(3, 1, {7, 8, 9});
  // Lead bytes 0, 2 x 1, code 0, 2 bytes of block.
  const Bytes written = {0, 0, 0, 0, 2, 0, 1, 0, 0, 0, 2, 0, 3, 4};
  const Bytes png = png_picture();
  struct Case {
    std::string name;
    Args options;
    Bytes old;  // under the output's name; empty: none
    int status;
    std::string err;
    Bytes after;
  };
  const std::string not_img = "dorvask: out exists and is not an IMG file; --force replaces it.\n";
  // A picture under the output's name is the slip of naming the output
  // last (or not at all): the refusal gives the command meant, not --force.
  const std::string comes_first =
      "dorvask: out: the output comes first: dorvask --encode=0 -p pal.col out.img out pic.ppm\n";
  // The IMG file replaced keeps its lead bytes.
  Bytes kept_lead = written;
  std::copy(old_img.begin(), old_img.begin() + 4, kept_lead.begin());
  const std::vector<Case> cases = {
      {"a PNG picture", {}, png, 1, comes_first, png},
      {"a PNG picture with --force", {"--force"}, png, 0, "", written},
      {"a netpbm picture", {}, ppm(1, 1, {1}), 1, comes_first, ppm(1, 1, {1})},
      {"text", {}, text("notes about the art\n"), 1, not_img, text("notes about the art\n")},
      {"a header of width 0", {}, img(0, 1, {1}), 1, not_img, img(0, 1, {1})},
      {"a header of an unsupported code", {}, join({img_header(1, 1, 0x1234, 1), {1}}), 1, not_img,
       join({img_header(1, 1, 0x1234, 1), {1}})},
      {"a header whose block passes the end", {}, padded(img(3, 1, {7, 8, 9}), 14), 1, not_img,
       padded(img(3, 1, {7, 8, 9}), 14)},
      {"an IMG file", {}, old_img, 0, "", kept_lead},
      {"an empty file", {}, Bytes{}, 0, "", written},
      {"--raw: a PNG", {"--raw"}, png, 1,
       "dorvask: out: the output comes first: dorvask --encode=0 --raw -p pal.col out.img out pic.ppm\n", png},
      {"--raw: an earlier block", {"--raw"}, Bytes{9, 9, 9}, 0, "", Bytes{3, 4}},
      {"--raw: a PNG with --force", {"--raw", "--force"}, png, 0, "", Bytes{3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.write("pic.ppm", ppm(2, 1, {3, 4}));
    dir.write("out", c.old);
    Args args = {"--encode=0"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-p", "pal.col", "out", "pic.ppm"});
    const RunResult result = dir.run(args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(read_file(dir.at("out")) == c.after);
    EXPECT_FALSE(has_temporary(dir));
  }
  // --force belongs to the write-back alone.
  TempDir dir;
  const RunResult result = dir.run({"--force", "-p", "pal.col", "0", "0", "0", "1", "1", "o", "in"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dorvask: --force: goes with --encode\n" + kUsage);
}

// Each form cut short by the file-size limit, as a shell's ulimit -f sets
// it: the write fails with the usual message, the old file keeps its bytes
// and no temporary file is left.
TEST(SafeOutput, FileSizeLimitIsAWriteFailureInEveryForm) {
  DORVASK_POSIX_ONLY("a file-size limit (setrlimit)");
  const Bytes old = text("the old file");
  const std::string too_large = "dorvask: File too large\nCan't write ";
  struct Case {
    std::string name;
    Args args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"legacy PPM", convert("100", "100", "10000", "0", "1", "out.ppm"), too_large + "out.ppm.\n"},
      {"legacy PNG", {"--format=png", "-p", "pal.col", "100", "100", "10000", "0", "1", "out.png", "in"},
       too_large + "out.png.\n"},
      {"pattern", {"--pattern", "-p", "pal.col", "100", "100", "10000", "0", "1", "out%d.ppm", "in"},
       too_large + "out0.ppm.\n"},
      {"batch", {"--batch", "-p", "pal.col", "big.img"},
       "dorvask: big.img: File too large\ndorvask: big.img: Can't write big.ppm.\n"
       "Stopped at the first file with no room to write: 0 of 1 files converted.\n"},
      // The write-back's messages are one line each.
      {"write-back", {"--encode=0", "-p", "pal.col", "out.img", "pic.ppm"},
       "dorvask: Can't write out.img: File too large\n"},
  };
  const Bytes noise = noise_bytes(10000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.write("in", noise);
    dir.write("big.img", img(100, 100, noise));
    dir.write("pic.ppm", ppm(100, 100, noise));
    for (const char* name : {"out.ppm", "out.png", "out0.ppm", "big.ppm"}) dir.write(name, old);
    dir.write("out.img", img(1, 1, {5}));
    const Files before = every_file(dir);
    RunSetup limited;
    limited.file_size_limit = 4000;
    const RunResult result = dir.run(c.args, limited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(every_file(dir) == before) << "a file changed or appeared";
  }
}

// The second of two frames, a PNG slow enough to compress that the run is
// interrupted while it writes: the first frame's file is complete, the
// second keeps what it held before, and no temporary file is left.
TEST(SafeOutput, InterruptedConversionLeavesNoPartialFile) {
  DORVASK_POSIX_ONLY("signals (SIGINT, SIGTERM, SIGHUP)");
  // Large enough that the second frame takes a good part of a second even
  // on many processors, so that the signal finds it being written.
  constexpr int kWidth = 4096;
  constexpr int kHeight = 2048;
  const Bytes noise = noise_bytes(std::size_t{kWidth} * kHeight * 2);
  const std::string size = std::to_string(noise.size());
  const auto args = [&](const std::string& frames, const std::string& output) {
    return Args{"--format=png", "--png-level=12", "-p", "pal.col", std::to_string(kWidth), std::to_string(kHeight),
                size, "0", frames, output, "in"};
  };
  // The first frame as a run that is left alone writes it.
  Bytes reference;
  {
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.write("in", noise);
    ASSERT_EQ(dir.run(args("1", "r00")).status, 0);
    reference = read_file(dir.at("r00"));
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.write("in", noise);
    dir.write("o01", text("the old second frame"));
    const auto second_started = [&] {
      for (const std::string& name : dir.names()) {
        if (name.rfind(".o01.dorvask-", 0) == 0) return true;
      }
      return false;
    };
    const RunResult result = dir.run_until(args("2", "o00"), second_started, signal);
    EXPECT_EQ(result.status, 128 + signal) << result.err;
    EXPECT_FALSE(has_temporary(dir));
    EXPECT_TRUE(read_file(dir.at("o01")) == text("the old second frame"));
    EXPECT_TRUE(read_file(dir.at("o00")) == reference);
  }
}

// What stands under an output's name is treated alike in every form: a
// link's target is replaced and the link kept, the old file's permissions
// carry over, a file the user may not write is refused as opening it would
// refuse it.
TEST(SafeOutput, OneRuleForWhatStandsUnderTheName) {
  DORVASK_POSIX_ONLY("symbolic links and permission bits");
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("in", img(2, 1, {1, 2}));
  dir.write("a.img", img(1, 1, {3}));
  dir.write("real.ppm", text("old"));
  dir.write("kept", text("old"));
  ASSERT_EQ(::symlink("real.ppm", dir.at("a.ppm").c_str()), 0);
  ASSERT_EQ(::symlink("real.ppm", dir.at("o00").c_str()), 0);
  ASSERT_EQ(::chmod(dir.at("kept").c_str(), 0604), 0);
  for (const Args& args : {Args{"--batch", "-p", "pal.col", "a.img"}, convert("0", "0", "0", "1", "1", "o00")}) {
    SCOPED_TRACE(args[0]);
    dir.write("real.ppm", text("old"));
    ASSERT_EQ(dir.run(args).status, 0);
    struct stat status {};
    ASSERT_EQ(::lstat(dir.at(args[0] == "--batch" ? "a.ppm" : "o00").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_TRUE(read_file(dir.at("real.ppm")) == (args[0] == "--batch" ? ppm(1, 1, {3}) : ppm(2, 1, {1, 2})));
  }
  // A dangling link's missing file is made, the link kept; a loop of links
  // fails as opening it would.
  ASSERT_EQ(::symlink("made", dir.at("dangling").c_str()), 0);
  ASSERT_EQ(dir.run(convert("0", "0", "0", "1", "1", "dangling")).status, 0);
  EXPECT_TRUE(read_file(dir.at("made")) == ppm(2, 1, {1, 2}));
  ASSERT_EQ(::symlink("loop2", dir.at("loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", dir.at("loop2").c_str()), 0);
  const RunResult loop = dir.run(convert("0", "0", "0", "1", "1", "loop1"));
  EXPECT_EQ(loop.status, 1);
  EXPECT_EQ(loop.err, "dorvask: Too many levels of symbolic links\nCan't open loop1 for output.\n");
  // Gone before the folder is looked through, which a loop would stop.
  ASSERT_EQ(::unlink(dir.at("loop1").c_str()), 0);
  ASSERT_EQ(::unlink(dir.at("loop2").c_str()), 0);
  EXPECT_FALSE(has_temporary(dir));

  ASSERT_EQ(dir.run(convert("0", "0", "0", "1", "1", "kept")).status, 0);
  struct stat status {};
  ASSERT_EQ(::stat(dir.at("kept").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777u, 0604u);

  // Root writes anything, but not from a user namespace of its own, where
  // the folder must then be open to others.
  TempDir locked;
  ASSERT_EQ(::chmod(locked.path().c_str(), 0755), 0);
  locked.write("pal.col", test_palette());
  locked.write("in", img(2, 1, {1, 2}));
  locked.write("read-only", text("old"));
  locked.write("writable", text("old"));
  ASSERT_EQ(::chmod(locked.at("read-only").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(locked.at("writable").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(locked.at("pal.col").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(locked.at("in").c_str(), 0644), 0);
  const RunSetup setup{.unprivileged = ::geteuid() == 0};
  const RunResult refused = locked.run(convert("0", "0", "0", "1", "1", "read-only"), setup);
  if (refused.status == 125) GTEST_SKIP() << "no user namespace to drop root's file access in";
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "dorvask: Permission denied\nCan't open read-only for output.\n");
  EXPECT_TRUE(read_file(locked.at("read-only")) == text("old"));
}

// A writable file in a folder that takes no new file could be replaced only
// by writing into it, which an interrupt or a full disk would cut short with
// the old content gone: every form refuses it before writing a byte (so an
// interrupt finds nothing begun), and the file keeps its content.
TEST(SafeOutput, AFolderThatTakesNoNewFileReplacesNothing) {
  DORVASK_POSIX_ONLY("permission bits on a folder");
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const Bytes noise = noise_bytes(400 * 400);
  const Bytes old = text("the old file");
  dir.write("pal.col", test_palette());
  dir.write("in", noise);
  dir.write("a.img", img(2, 1, {1, 2}));
  dir.write("pic.ppm", ppm(2, 1, {3, 4}));
  dir.make_dir("d");
  for (const char* name : {"d/o.ppm", "d/o.png", "d/a.ppm", "d/o.pal"}) dir.write(name, old);
  dir.write("d/o.img", img(1, 1, {5}));
  for (const std::string& name : dir.names()) ASSERT_EQ(::chmod(dir.at(name).c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.at("d").c_str(), 0555), 0);
  // Root writes anything, but not from a user namespace of its own.
  const RunSetup setup{.unprivileged = ::geteuid() == 0};
  const auto refused = [](const std::string& path, const std::string& name) {
    return "dorvask: " + path + ": can't make a file in d (Permission denied), so " + name +
           " can't be replaced whole; nothing written\n";
  };
  struct Case {
    std::string name;
    Args args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"legacy PPM", convert("400", "400", "160000", "0", "1", "d/o.ppm"), refused("d/o.ppm", "o.ppm")},
      {"legacy PNG", {"--format=png", "-p", "pal.col", "400", "400", "160000", "0", "1", "d/o.png", "in"},
       refused("d/o.png", "o.png")},
      {"two arguments", {"-p", "pal.col", "a.img", "d/o.png"}, refused("d/o.png", "o.png")},
      {"batch", {"--batch", "--out-dir=d", "-p", "pal.col", "a.img"},
       "dorvask: a.img: d/a.ppm: can't make a file in d (Permission denied), so a.ppm can't be replaced whole; "
       "nothing written\n1 of 1 files failed.\n"},
      {"write-back", {"--encode=0", "-p", "pal.col", "d/o.img", "pic.ppm"}, refused("d/o.img", "o.img")},
      {"palette file", {"-p", "pal.col", "--palette-out=d/o.pal"}, refused("d/o.pal", "o.pal")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Files before = every_file(dir);
    const RunResult result = dir.run(c.args, setup);
    if (result.status == 125) GTEST_SKIP() << "no user namespace to drop root's file access in";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(every_file(dir) == before) << "a file changed or appeared";
  }
  ASSERT_EQ(::chmod(dir.at("d").c_str(), 0755), 0);
}

// A small file system of its own, mounted where the test may mount one.
class SmallDisk {
 public:
  SmallDisk(const TempDir& dir, const std::string& size) : path_(dir.at("small")) {
#ifndef _WIN32
    ::mkdir(path_.c_str(), 0755);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
#else
    static_cast<void>(size);  // no file system to mount
#endif
  }
  ~SmallDisk() {
#ifndef _WIN32
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
#endif
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

constexpr const char* kNeedsMount = "needs root (or the right to mount a tmpfs) for a small file system";

TEST(SafeOutput, FullDiskLeavesTheOldFileAndNoPart) {
  DORVASK_POSIX_ONLY("a small tmpfs it mounts");
  TempDir dir;
  const SmallDisk disk(dir, "128k");
  if (!disk.mounted()) GTEST_SKIP() << kNeedsMount;
  // Every output is larger than the whole file system.
  const Bytes noise = noise_bytes(400 * 400);
  dir.write("pal.col", test_palette());
  dir.write("in", noise);
  dir.write("pic.ppm", ppm(400, 400, noise));
  dir.write("small/b.png", text("the old b.png"));
  dir.write("small/b.img", img(1, 1, {5}));
  const std::string full = "dorvask: No space left on device\nCan't write ";
  struct Case {
    std::string name;
    Args args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"legacy PNG",
       {"--format=png", "--png-level=0", "-p", "pal.col", "400", "400", "160000", "0", "1", "small/b.png", "in"},
       full + "small/b.png.\n"},
      {"legacy PPM", {"-p", "pal.col", "400", "400", "160000", "0", "1", "small/b.png", "in"}, full + "small/b.png.\n"},
      {"write-back", {"--encode=0", "--raw", "-p", "pal.col", "small/b.img", "pic.ppm"},
       "dorvask: Can't write small/b.img: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Files before = every_file(dir);
    const RunResult result = dir.run(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(every_file(dir) == before) << "a file changed or appeared";
  }
}

// The same on a full disk: the old file is not cut short by a write that
// fails halfway, since none begins.
TEST(SafeOutput, AFolderThatTakesNoNewFileOnAFullDiskKeepsTheOldFile) {
  DORVASK_POSIX_ONLY("a small tmpfs it mounts and permission bits");
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const SmallDisk disk(dir, "128k");
  if (!disk.mounted()) GTEST_SKIP() << kNeedsMount;
  const Bytes noise = noise_bytes(400 * 400);  // the PPM is larger than the whole file system
  dir.write("pal.col", test_palette());
  dir.write("in", noise);
  dir.make_dir("small/d");
  dir.write("small/d/o.ppm", text("the old file"));
  for (const std::string& name : dir.names()) ASSERT_EQ(::chmod(dir.at(name).c_str(), 0666), 0);
  for (const char* folder : {"small", "small/d"}) ASSERT_EQ(::chmod(dir.at(folder).c_str(), 0555), 0);
  const Files before = every_file(dir);
  const RunResult result = dir.run(convert("400", "400", "160000", "0", "1", "small/d/o.ppm"),
                                   RunSetup{.unprivileged = ::geteuid() == 0});
  for (const char* folder : {"small", "small/d"}) ASSERT_EQ(::chmod(dir.at(folder).c_str(), 0755), 0);
  if (result.status == 125) GTEST_SKIP() << "no user namespace to drop root's file access in";
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "dorvask: small/d/o.ppm: can't make a file in small/d (Permission denied), so o.ppm can't be replaced "
            "whole; nothing written\n");
  EXPECT_TRUE(every_file(dir) == before) << "a file changed or appeared";
}

TEST(SafeOutput, BatchStopsAtTheFirstFullDisk) {
  DORVASK_POSIX_ONLY("a small tmpfs it mounts");
  TempDir dir;
  const SmallDisk disk(dir, "48k");
  if (!disk.mounted()) GTEST_SKIP() << kNeedsMount;
  dir.write("pal.col", test_palette());
  dir.make_dir("in");
  // 40 files of 30015 bytes each as PPM: the second does not fit.
  constexpr int kFiles = 40;
  for (int i = 0; i < kFiles; ++i) {
    dir.write("in/f" + std::to_string(100 + i) + ".img", img(100, 100, Bytes(10000, static_cast<std::uint8_t>(i))));
  }
  for (const std::string jobs : {"--jobs=1", "--jobs=4"}) {
    SCOPED_TRACE(jobs);
    const RunResult result = dir.run({"--batch", jobs, "--out-dir=small", "-p", "pal.col", "in"});
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(has_temporary(dir));
    // One failing file's two lines, then the summary: nothing of the other
    // files, which would fail the same way.
    const std::size_t lines = static_cast<std::size_t>(std::count(result.err.begin(), result.err.end(), '\n'));
    EXPECT_EQ(lines, 3u) << result.err;
    EXPECT_NE(result.err.find("img: No space left on device\n"), std::string::npos) << result.err;
    // Whatever was written is whole.
    std::size_t converted = 0;
    for (const auto& [name, bytes] : dir.outputs()) {
      if (name.rfind("small/", 0) != 0) continue;
      const int i = std::stoi(name.substr(7, 3)) - 100;
      EXPECT_TRUE(bytes == ppm(100, 100, Bytes(10000, static_cast<std::uint8_t>(i)))) << name;
      ++converted;
    }
    EXPECT_EQ(result.err.substr(result.err.rfind('\n', result.err.size() - 2) + 1),
              "Stopped at the first file with no room to write: " + std::to_string(converted) +
                  " of 40 files converted.\n");
    if (jobs == "--jobs=1") {
      EXPECT_EQ(converted, 1u);
      EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
                "dorvask: in/f101.img: No space left on device\n");
    }
    for (const auto& [name, bytes] : dir.outputs()) {
      if (name.rfind("small/", 0) == 0) ::unlink(dir.at(name).c_str());
    }
  }
}

}  // namespace
}  // namespace dorvask::test
