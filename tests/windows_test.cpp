// What Windows means where the POSIX tests rely on what only a POSIX
// system has: its paths (either separator, drive letters, Unicode names),
// a file's identity whatever name reaches it, the read-only attribute, a
// file another program holds open, and Ctrl-Break. Built for Windows only.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_support.hpp"

namespace dorvask::test {
namespace {

namespace fs = std::filesystem;

// A one-frame stored IMG file of 2 x 1 pixels, and its PPM.
const Bytes kImg = [] {
  Bytes img = img_header(2, 1, 0, 2);
  img.push_back(1);
  img.push_back(2);
  return img;
}();
const Bytes kPpm = ppm(2, 1, {1, 2});

std::string backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string same_input(const std::string& output, const std::string& input) {
  return "dorvask: " + output + " is the same file as the input " + input + "; nothing written.\n";
}

TEST(Windows, BothSeparatorsAndDriveLetters) {
  TempDir dir;
  dir.make_dir("art");
  dir.write("art/pal.col", test_palette());
  dir.write("art/in", kImg);
  // The folder's full name starts with its drive letter (C:/users/...).
  ASSERT_EQ(dir.path().substr(1, 1), ":");
  const std::string full = backslashed(dir.path());
  const std::vector<Args> forms = {
      {"-p", "art\\pal.col", "0", "0", "0", "1", "1", "art\\o00", "art\\in"},
      {"-p", "art/pal.col", "0", "0", "0", "1", "1", "art\\o00", "art/in"},
      {"-p", full + "\\art\\pal.col", "0", "0", "0", "1", "1", full + "\\art\\o00", full + "\\art\\in"},
      {"-p", dir.path() + "/art/pal.col", "0", "0", "0", "1", "1", dir.path() + "/art\\o00", full + "\\art/in"},
  };
  for (const Args& args : forms) {
    SCOPED_TRACE(args[7]);
    const RunResult result = dir.run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(read_file(dir.at("art/o00")) == kPpm);
    fs::remove(file_path(dir.at("art/o00")));
  }
  // The one-file form numbers frames and takes the format from the name
  // after the last separator of either kind.
  const RunResult png = dir.run({"-p", "art\\pal.col", "art\\in", "art\\out.ppm"});
  EXPECT_EQ(png.status, 0);
  EXPECT_EQ(png.err, "");
  EXPECT_TRUE(read_file(dir.at("art/out.ppm")) == kPpm);
}

// Every spelling of the input's name is the input: another separator, its
// full name, another letter case, a hard link.
TEST(Windows, TheInputByAnotherNameIsNotWrittenOver) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("in", kImg);
  std::error_code error;
  fs::create_hard_link(file_path(dir.at("in")), file_path(dir.at("hard")), error);
  ASSERT_FALSE(error) << error.message();
  const std::string full = backslashed(dir.at("in"));
  for (const std::string& output : {std::string("IN"), std::string(".\\in"), full, std::string("hard")}) {
    SCOPED_TRACE(output);
    const RunResult result = dir.run(convert("0", "0", "0", "1", "1", output));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, same_input(output, "in"));
    EXPECT_TRUE(read_file(dir.at("in")) == kImg);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"hard", "in", "pal.col"}));
  }
}

TEST(Windows, NamesOutsideAscii) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  const std::string input = "Bild-\u00e4\u0416\u4e2d.img";  // Latin, Cyrillic and CJK letters
  dir.write(input, kImg);
  const RunResult result = dir.run({"-p", "pal.col", input, "Ausgabe-\u00f6.ppm"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(read_file(dir.at("Ausgabe-\u00f6.ppm")) == kPpm);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"Ausgabe-\u00f6.ppm", input, "pal.col"}));

  const std::string missing = "fehlt-\u00fc.img";
  const RunResult refused = dir.run({"-p", "pal.col", missing, "o.ppm"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "dorvask: " + missing + ": Can't open " + missing + " for input: No such file or directory\n");

  // --info shows the name as it was given, in UTF-8, in JSON too.
  const RunResult info = dir.run({"--info", "--json", input});
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("\"" + input + "\""), std::string::npos) << info.out;
}

TEST(Windows, AReadOnlyFileIsRefusedAndKept) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("in", kImg);
  dir.write("read-only", text("old"));
  fs::permissions(file_path(dir.at("read-only")), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const RunResult result = dir.run(convert("0", "0", "0", "1", "1", "read-only"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dorvask: Permission denied\nCan't open read-only for output.\n");
  EXPECT_TRUE(read_file(dir.at("read-only")) == text("old"));
  EXPECT_EQ(dir.names(), (std::set<std::string>{"in", "pal.col", "read-only"}));
  fs::permissions(file_path(dir.at("read-only")), fs::perms::owner_write, fs::perm_options::add);
}

// A file another program holds open, as an image viewer or a virus scanner
// does, cannot be renamed over until it lets go: the replacement waits a
// moment and then fails naming the file, the old file whole and no
// temporary file left.
TEST(Windows, AFileHeldOpenByAnotherProgramIsNotLost) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("in", kImg);
  dir.write("o00", text("old"));
  std::ifstream held(file_path(dir.at("o00")), std::ios::binary);  // shared for reading and writing, not deleting
  ASSERT_TRUE(held.is_open());
  const RunResult result = dir.run(convert("0", "0", "0", "1", "1", "o00"));
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("o00"), std::string::npos) << result.err;
  held.close();
  EXPECT_TRUE(read_file(dir.at("o00")) == text("old"));
  EXPECT_EQ(dir.names(), (std::set<std::string>{"in", "o00", "pal.col"}));
}

// Ctrl-Break, as a console sends it, in the middle of a large frame: the
// temporary file goes, and nothing stands under the output's name.
TEST(Windows, CtrlBreakLeavesNoTemporaryFile) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  Bytes big = img_header(4096, 4096, 0, 0);
  big.resize(big.size() + 4096 * 4096, 7);
  dir.write("in", big);
  const auto started = std::chrono::steady_clock::now();
  bool writing = false;
  const RunResult result = dir.run_until(
      convert("0", "0", "0", "1", "1"),
      [&] {
        for (const std::string& name : dir.names()) {
          if (name.rfind(".o00.dorvask-", 0) == 0) return writing = true;  // the temporary file is being written
        }
        return std::chrono::steady_clock::now() - started > std::chrono::seconds(20);
      },
      0);
  if (result.status == 0 && writing) {
    // Wine passes no console control event on to a process that a test
    // starts, so there the conversion runs to its end.
    GTEST_SKIP() << "Ctrl-Break was sent while the temporary file was being written, and the conversion still ran "
                    "to its end: the event never reached it (wine delivers no console events to the processes a "
                    "test starts; a Windows console does)";
  }
  if (result.status == 0) GTEST_SKIP() << "the conversion was done before its temporary file was seen";
  EXPECT_EQ(dir.names(), (std::set<std::string>{"in", "pal.col"}));
}

}  // namespace
}  // namespace dorvask::test
