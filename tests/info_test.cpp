// --info and --info --json: the executable on a folder of fixtures, its
// lines checked whole (text) or field by field (JSON), nothing written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "support/cli_support.hpp"
#include "support/posix_stand_ins.hpp"

namespace dorvask::test {
namespace {

using Args = std::vector<std::string>;

// The data size in the header and the bytes after it are given apart, so that a fixture can
// disagree with itself: size 5 with eight bytes following, or size 1 with none.
Bytes img(std::uint16_t width, std::uint16_t height, std::uint16_t code, std::uint16_t size, const Bytes& rest) {
  return join({img_header(width, height, code, size), rest});
}

// The JSON tests write this file themselves. make_folder leaves it out, so the file counts of the
// text test do not include it.
const std::string kBadName = "in/bad\xFF\xFE.img";  // not UTF-8

// The counts expected below rest on this tree: in/ holds eight .img files of either case (a to f,
// short, pipe), sub adds a ninth with --recursive, and notes.txt is read only when named. Adding a
// file here changes every "N of M files failed." for the folder. The files beside the folder show
// up only where a case names them.
void make_folder(TempDir& dir) {
  dir.make_dir("in");
  dir.make_dir("in/sub");
  dir.write("in/a.img", img(2, 2, 0, 4, sequence(4)));
  dir.write("in/b.img", img(3, 2, 2, 5, sequence(8)));  // three bytes past the block
  // The upper-case extension checks that the listing finds it, and the path keeps its case in the
  // output.
  dir.write("in/c.IMG", img(4, 1, 0x108, 4, sequence(4)));
  dir.write("in/d.img", img(1, 1, 0x1234, 1, {}));  // the block is missing
  // The largest values that the 16-bit header fields hold, with no block behind them: a size
  // computed from width and height must not overflow or be read for.
  dir.write("in/e.img", img(65535, 65535, 0x900, 65535, {}));
  // A width of 0 with a data size of 0: header and file agree, so the line carries no size warning
  // and only the verdict rejects the file.
  dir.write("in/f.img", img(0, 7, 1, 0, {}));
  // Too few bytes for a header, so the file yields an error message instead of a line of facts.
  dir.write("in/short.img", Bytes(11, 1));
  dir.write("in/sub/g.img", img(5, 5, 0x800, 25, sequence(25)));
  // Beside the folder:
  dir.write("cut.img", img(4, 1, 0x108, 4, sequence(3)));
  // Code 0x100 is read as one frame but not as two, which the cases with and without --frames=2
  // show on this same file.
  dir.write("stride.img", img(2, 1, 0x100, 2, sequence(2)));
  // Outside the folder: two framed byte run-length frames of one pixel.
  Bytes framed(76, 0);
  // The offsets count from the start of the block. The table fills bytes 0 to 75, so the first
  // frame {0x80, 5} starts at 76, the second {0x80, 6} at 78, and 80 is the end of the block, the
  // same value as the data size in the header. Change the length of a frame and these offsets and
  // that size must follow.
  framed[12] = 76;
  framed[14] = 78;
  framed[74] = 80;
  dir.write("two.img", img(1, 1, 2, 80, join({framed, {0x80, 5, 0x80, 6}})));
  dir.write("in/notes.txt", Bytes{});
#ifndef _WIN32
  // A fatal assertion returns from this helper only; the calling test goes on with the folder as
  // far as it was made.
  ASSERT_EQ(::mkfifo(dir.at("in/pipe.img").c_str(), 0644), 0);  // never opened: no wait, no read
#endif
}

// The two lines of one failure. The text run passes them through about() to name the file, and the
// JSON run carries the same text, without the last line break, in the "error" field.
const std::string kShortHeader = "dorvask: Unexpected end of file\nUnable to read the image header.\n";

// The verdicts that end the lines.
const std::string kOk = "; OK\n";
// This verdict and the next make a file count as failed, though its line of facts still goes to
// standard output and not to standard error.
const std::string kNoDecoder = "; not an IMG header: unsupported compression code\n";
const std::string kZeroSide = "; not an IMG header: width or height 0\n";

TEST(Info, OneLinePerFile) {
  DORVASK_POSIX_ONLY("a FIFO among the files, which the listing reports");
  // After the header's facts, the frames the block shows and the lead bytes.
  const std::string a =
      "in/a.img: 2 x 2, code 0x0 (stored), data size 4 in the header, 4 in the file; frames 1 (block size), lead "
      "bytes c0c1c2c3" + kOk;
  // "damaged" tells what the frame count rests on and is no verdict: the file has a size warning
  // and no clear frame count, and still ends in OK.
  const std::string b =
      "in/b.img: 3 x 2, code 0x2 (byte run-length), data size 5 in the header, 8 in the file, size warning; frames "
      "1 (damaged), lead bytes c0c1c2c3" + kOk;
  const std::string c =
      "in/c.IMG: 4 x 1, code 0x108 (row table), data size 4 in the header, 4 in the file; frames 1 (damaged), lead "
      "bytes c0c1c2c3" + kOk;
  // The block is also a byte short here, but the verdict names the code and says nothing of the
  // missing byte.
  const std::string d =
      "in/d.img: 1 x 1, code 0x1234 (unsupported), data size 1 in the header, 0 in the file; frames 1 (unsupported), "
      "lead bytes c0c1c2c3" + kNoDecoder;
  // The remark on the short block stands in place of "; OK", so this line takes none of the three
  // verdict strings above.
  const std::string e =
      "in/e.img: 65535 x 65535, code 0x900 (fixed stride), data size 65535 in the header, 0 in the file, size "
      "warning; frames 1 (damaged), lead bytes c0c1c2c3; the block ends early: 0 of 65535 bytes\n";
  const std::string f =
      "in/f.img: 0 x 7, code 0x1 (stored), data size 0 in the header, 0 in the file; frames 1 (one-frame layout), "
      "lead bytes c0c1c2c3" + kZeroSide;
  const std::string g =
      "in/sub/g.img: 5 x 5, code 0x800 (stored), data size 25 in the header, 25 in the file; frames 1 (one-frame "
      "layout), lead bytes c0c1c2c3" + kOk;
  // Failures come in path order, pipe before short, whatever the order in which parallel jobs
  // finish.
  const std::string failures =
      about("in/pipe.img", "not a regular file but a FIFO; skipped\n") + about("in/short.img", kShortHeader);
  // A case has no field for the exit status, as the loop below derives it from err.
  struct Case {
    std::string name;
    Args args;
    std::string out;
    std::string err;
  };
  // With --frames=2 code 0x2 becomes the framed family and 0x900 the sparse one, while 0x1 becomes
  // unsupported. f.img then has both a zero width and an unsupported code, and its verdict names
  // the zero width. With --frames=auto each file is judged by its own frames: a.img keeps its
  // usual line and two.img shows two frames.
  const std::vector<Case> cases = {
      // d.img and f.img are no IMG files and fail the run; e.img's block
      // ends early, which is told but converts.
      {"a folder", {"--info", "in"}, a + b + c + d + e + f, failures + "4 of 8 files failed.\n"},
      {"--recursive",
       {"--info", "--recursive", "--jobs=3", "in"},
       a + b + c + d + e + f + g,
       failures + "4 of 9 files failed.\n"},
      {"the frame count picks the family",
       {"--info", "--frames=2", "in/b.img", "in/e.img", "in/f.img"},
       "in/b.img: 3 x 2, code 0x2 (framed byte run-length), data size 5 in the header, 8 in the file, size "
       "warning; frames 1 (damaged), lead bytes c0c1c2c3; OK\n"
       "in/e.img: 65535 x 65535, code 0x900 (sparse frames), data size 65535 in the header, 0 in the file, size "
       "warning; frames 1 (damaged), lead bytes c0c1c2c3; the block ends early: 0 of 65535 bytes\n"
       "in/f.img: 0 x 7, code 0x1 (unsupported), data size 0 in the header, 0 in the file; frames 1 (one-frame "
       "layout), lead bytes c0c1c2c3" +
           kZeroSide,
       "1 of 3 files failed.\n"},
      {"--frames=auto picks the family by the frames found",
       {"--info", "--frames=auto", "in/a.img", "two.img"},
       a +
           "two.img: 1 x 1, code 0x2 (framed byte run-length), data size 80 in the header, 80 in the file, size "
           "warning; frames 2 (frame table), lead bytes c0c1c2c3" +
           kOk,
       ""},
      {"a code of one frame only",
       {"--info", "stride.img"},
       "stride.img: 2 x 1, code 0x100 (fixed stride), data size 2 in the header, 2 in the file; frames 1 (one-frame "
       "layout), lead bytes c0c1c2c3" +
           kOk,
       ""},
      {"... given two",
       {"--info", "--frames=2", "stride.img"},
       "stride.img: 2 x 1, code 0x100 (unsupported), data size 2 in the header, 2 in the file; frames 1 (one-frame "
       "layout), lead bytes c0c1c2c3" +
           kNoDecoder,
       "1 of 1 files failed.\n"},
      {"one byte short",
       {"--info", "cut.img"},
       "cut.img: 4 x 1, code 0x108 (row table), data size 4 in the header, 3 in the file; frames 1 (damaged), lead "
       "bytes c0c1c2c3; the block ends early: 3 of 4 bytes\n",
       ""},
      {"only the IMG files fail", {"--info", "in/a.img", "in/d.img"}, a + d, "1 of 2 files failed.\n"},
      {"any name when named; the palette switch is ignored",
       {"--info", "-p", "none.col", "in/notes.txt", "in/a.img"},
       a,
       about("in/notes.txt", kShortHeader) + "1 of 2 files failed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    make_folder(dir);
    const RunResult result = dir.run(c.args);
    // In these cases a run that fails a file also prints the closing count, so an empty err stands
    // for status 0.
    EXPECT_EQ(result.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(dir.outputs().empty());
  }
}

// One JSON Lines object whose values are strings, integers and booleans,
// as --info --json writes them; a line that is not such an object fails
// the test.
using JsonValue = std::variant<std::string, std::int64_t, bool>;
using JsonObject = std::map<std::string, JsonValue>;

// A cursor, at_, moves over the line, and ok_ turns false at the first mismatch and stays so. The
// methods read on from at_ and report only through ok_, which parse() turns into a test failure at
// the end. An object serves for one call of parse(), since nothing resets the cursor.
class FlatJson {
 public:
  explicit FlatJson(const std::string& line) : text_(line) {}

  JsonObject parse() {
    JsonObject object;
    expect('{');
    // The check of ok_ ends the loop on a broken line. At the end of the text peek() gives '\0',
    // which is not '}', and the next expect() then clears ok_.
    while (ok_ && peek() != '}') {
      // The comma is asked for before every member but the first, so a trailing one fails: after
      // it string() finds '}' where a quote must stand.
      if (!object.empty()) expect(',');
      const std::string name = string();
      expect(':');
      object[name] = value();
    }
    expect('}');
    // Catches text after the closing brace.
    if (at_ != text_.size()) ok_ = false;
    if (!ok_) ADD_FAILURE() << "not a flat JSON object: " << text_;
    return object;
  }

 private:
  // Past the end this gives '\0', which none of the callers look for, so they can compare without
  // testing the bounds first.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  // Moves on even after a mismatch, so at_ can end up beyond the text. The caller learns of the
  // mismatch from ok_ alone.
  void expect(char c) {
    if (peek() != c) ok_ = false;
    ++at_;
  }

  // The first characters pick the type: a quote, one of the two words, or else an integer. A
  // fraction fails later: of 1.5 the 1 is taken, and parse() then finds '.' where a comma must
  // stand.
  JsonValue value() {
    if (peek() == '"') return string();
    // std::pair deduces const char* for both words, so the two pairs have one type in spite of the
    // different lengths, as the braced list needs.
    for (const auto& [word, flag] : {std::pair{"true", true}, std::pair{"false", false}}) {
      if (text_.compare(at_, std::string(word).size(), word) == 0) {
        at_ += std::string(word).size();
        return flag;
      }
    }
    const std::size_t start = at_;
    while (std::isdigit(static_cast<unsigned char>(peek())) || peek() == '-') ++at_;
    if (start == at_) ok_ = false;
    return std::stoll(text_.substr(start, std::max<std::size_t>(at_ - start, 1)));
  }

  std::string string() {
    expect('"');
    std::string out;
    while (ok_ && peek() != '"') {
      const unsigned char c = static_cast<unsigned char>(text_[at_++]);
      // In a string that is never closed, peek() gives '\0' at the end, so the loop enters once
      // more and reads the terminator at text_[size()]. That is below 0x20, so ok_ falls and the
      // loop stops. A raw control character fails in the same way, since JSON allows it only
      // escaped.
      if (c < 0x20 || at_ > text_.size()) ok_ = false;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      // After a backslash at the very end this reads the terminator, which matches no escape and
      // clears ok_.
      const char escape = text_[at_++];
      const std::map<char, char> simple = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'n', '\n'},
                                           {'t', '\t'}, {'r', '\r'},  {'b', '\b'}, {'f', '\f'}};
      if (simple.count(escape) != 0) {
        out += simple.at(escape);
      } else if (escape == 'u' && at_ + 4 <= text_.size()) {
        const unsigned code = static_cast<unsigned>(std::stoul(text_.substr(at_, 4), nullptr, 16));
        at_ += 4;
        if (code >= 0x80) ok_ = false;  // the writer escapes only control characters
        out += static_cast<char>(code);
      } else {
        ok_ = false;
      }
    }
    expect('"');
    return out;
  }

  std::string text_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// Splitting at line breaks is enough, because a line break inside a string is written as \n and
// never stands raw in an object.
std::vector<JsonObject> json_lines(const std::string& text) {
  std::vector<JsonObject> objects;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) objects.push_back(FlatJson(line).parse());
  return objects;
}

// The defaults are those of the fixtures whose block gives no clear frame count: one frame, basis
// "damaged". The lead bytes are fixed, as the fixtures all show the same ones, even those without
// a block.
JsonObject facts(const std::string& path, std::int64_t width, std::int64_t height, const std::string& code,
                 const std::string& family, std::int64_t size, std::int64_t after, bool warning,
                 const std::string& basis = "damaged", std::int64_t frames = 1) {
  return {{"path", path},
          {"frames", frames},
          {"frames_basis", basis},
          {"lead_bytes", "c0c1c2c3"},
          {"width", width},
          {"height", height},
          {"compression", code},
          {"family", family},
          {"data_size", size},
          {"bytes_after_header", after},
          {"size_warning", warning}};
}

// The facts with the verdict that follows them, and its reason.
JsonObject judged(JsonObject object, const std::string& verdict, const std::string& reason = {}) {
  object["verdict"] = verdict;
  // The field is left out, not written empty. "short_block" has no reason, and the count of fields
  // in the test would catch one.
  if (!reason.empty()) object["reason"] = reason;
  return object;
}

// With --json a failure becomes an object with "path" and "error" at its place among the other
// lines. Standard error stays empty, even of the closing count, and only the status tells that
// something failed.
TEST(Info, JsonLinesFieldByField) {
  DORVASK_POSIX_ONLY("a FIFO among the files, which the listing reports");
  TempDir dir;
  make_folder(dir);
  dir.write(kBadName, img(1, 2, 0x100, 2, sequence(2)));
  const RunResult result = dir.run({"--info", "--json", "--recursive", "in"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(dir.outputs().empty());

  // In path order: "in/bad\xFF..." sorts after "in/b.img" and before "in/c.IMG".
  const std::string replaced = "in/bad\xEF\xBF\xBD\xEF\xBF\xBD.img";  // each byte that is not UTF-8 as U+FFFD
  JsonObject bad = judged(facts(replaced, 1, 2, "0x100", "fixed stride", 2, 2, false, "one-frame layout"), "ok");
  // Twelve bytes make sixteen characters with no padding. The third group, //4u, holds 0xFF, 0xFE
  // and the dot, which "path" cannot give back once both bytes are replaced by U+FFFD.
  bad["path_base64"] = "aW4vYmFk//4uaW1n";  // the bytes of kBadName
  const std::vector<JsonObject> expected = {
      judged(facts("in/a.img", 2, 2, "0x0", "stored", 4, 4, false, "block size"), "ok"),
      judged(facts("in/b.img", 3, 2, "0x2", "byte run-length", 5, 8, true), "ok"),
      bad,
      judged(facts("in/c.IMG", 4, 1, "0x108", "row table", 4, 4, false), "ok"),
      judged(facts("in/d.img", 1, 1, "0x1234", "unsupported", 1, 0, false, "unsupported"), "not_img", "unsupported_code"),
      judged(facts("in/e.img", 65535, 65535, "0x900", "fixed stride", 65535, 0, true), "short_block"),
      judged(facts("in/f.img", 0, 7, "0x1", "stored", 0, 0, false, "one-frame layout"), "not_img", "zero_width_or_height"),
      {{"path", "in/pipe.img"}, {"error", "not a regular file but a FIFO; skipped"}},
      {{"path", "in/short.img"}, {"error", "dorvask: Unexpected end of file\nUnable to read the image header."}},
      judged(facts("in/sub/g.img", 5, 5, "0x800", "stored", 25, 25, false, "one-frame layout"), "ok"),
  };
  const std::vector<JsonObject> lines = json_lines(result.out);
  // Fatal, because the loop indexes both lists with the same i.
  ASSERT_EQ(lines.size(), expected.size()) << result.out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    // Equal counts together with every expected name found mean that the line has no extra field
    // either.
    EXPECT_EQ(lines[i].size(), expected[i].size());
    for (const auto& [name, value] : expected[i]) {
      const auto found = lines[i].find(name);
      if (found == lines[i].end()) {
        ADD_FAILURE() << "no field " << name;
      } else {
        // Variants are equal only if they hold the same type, so a number printed as a string
        // fails here.
        EXPECT_TRUE(found->second == value) << "field " << name;
      }
    }
  }
}

TEST(Info, JsonEscapesWhatAStringCannotHoldAsItIs) {
  DORVASK_POSIX_ONLY("a file name holding a quote, control characters and a backslash, which Windows does not allow");
  TempDir dir;
  dir.make_dir("in");
  // The two bytes of é are valid UTF-8 and must come through as they are, while the characters
  // before them need an escape.
  const std::string name = "in/q\"b\\n\nt\t\x01\xC3\xA9.img";  // quote, backslash, newline, tab, U+0001, é
  dir.write(name, img(1, 1, 0, 1, {1}));
  const RunResult result = dir.run({"--info", "--json", "in"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(
      result.out,
      "{\"path\":\"in/q\\\"b\\\\n\\nt\\t\\u0001\xC3\xA9.img\",\"width\":1,\"height\":1,\"compression\":\"0x0\","
      "\"family\":\"stored\",\"data_size\":1,\"bytes_after_header\":1,\"size_warning\":false,\"verdict\":\"ok\","
      "\"frames\":1,\"frames_basis\":\"block size\",\"lead_bytes\":\"c0c1c2c3\"}\n");
  const std::vector<JsonObject> lines = json_lines(result.out);
  ASSERT_EQ(lines.size(), 1u);
  // Parsing undoes the escapes, so the name must come back byte for byte.
  EXPECT_EQ(std::get<std::string>(lines[0].at("path")), name);
  // The field goes only with a path that is not UTF-8.
  EXPECT_EQ(lines[0].count("path_base64"), 0u);
}

// A link to /dev/zero, named or found in a folder, is reported and never
// read: counting what it holds after the header would never end.
// The fields in each JSON object come in the order the manual page lists
// them ("in this order"): read from the page, held to what is printed for
// each kind of line.
TEST(Info, JsonFieldsComeInTheManualPagesOrder) {
  DORVASK_POSIX_ONLY("a FIFO among the files, which the listing reports");
  // If the page cannot be opened the loop reads nothing, and the check on the length of the list
  // fails.
  std::ifstream page(std::string(DORVASK_SOURCE_DIR) + "/doc/dorvask.1");
  std::vector<std::string> listed;
  std::string line;
  bool in_list = false;
  bool tag_next = false;
  while (std::getline(page, line)) {
    if (line.find("each line is a JSON object with these fields, in this order:") != std::string::npos) {
      in_list = true;
      continue;
    }
    if (!in_list) continue;
    if (line == ".PP") break;
    // In the page's markup .TP makes the next line the tag of an entry. Only that line is read for
    // names; the describing text after it is skipped until the next .TP, and .PP ends the list.
    if (line == ".TP") {
      tag_next = true;
      continue;
    }
    if (!tag_next) continue;
    tag_next = false;
    // ".B name" or ".BR width \", \" height": every word that is a name.
    std::istringstream words(line.substr(line.find(' ') + 1));
    // For .BR width ", " height the words are width, a quote with a comma, a lone quote, and
    // height. Without quotes and commas the middle two are empty and drop out.
    for (std::string word; words >> word;) {
      std::erase(word, '"');
      std::erase(word, ',');
      if (!word.empty()) listed.push_back(word);
    }
  }
  // Keeps the test from passing on a page whose wording or markup has changed so that few or no
  // names are found.
  ASSERT_GE(listed.size(), 10u);
  ASSERT_EQ(listed.front(), "path");
  TempDir dir;
  make_folder(dir);
  // Its path is not UTF-8, so the lines checked also include one for such a name.
  dir.write(kBadName, img(1, 1, 0, 1, {1}));
  const RunResult result = dir.run({"--info", "--json", "in"});
  std::istringstream lines(result.out);
  int checked = 0;
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    if (line.find("\"error\"") != std::string::npos) continue;
    // Each field's place among the listed ones rises along the line.
    std::size_t last = 0;
    // A quote followed by a colon ends a key. In {"path":"in/a.img" it is found at 6, the quote
    // before it at 1, and the four characters between are the key. This holds while no value
    // contains a quote followed by a colon, which the names in this folder do not.
    for (std::size_t at = 0; (at = line.find("\":", at)) != std::string::npos; ++at) {
      const std::size_t open = line.rfind('"', at - 1);
      const std::string key = line.substr(open + 1, at - open - 1);
      const auto place = std::find(listed.begin(), listed.end(), key);
      if (key == "picture") continue;  // described under reason, and only after it
      ASSERT_NE(place, listed.end()) << key << " is not in the page's list";
      const auto index = static_cast<std::size_t>(place - listed.begin());
      // Equality has to pass, as "path" is at index 0, where last starts.
      EXPECT_GE(index, last) << key << " comes before a field the page lists ahead of it";
      last = index;
    }
    ++checked;
  }
  // Seven lines carry facts, a to f and the one with the bad name; a run that printed little or
  // nothing must not pass for want of lines to check.
  EXPECT_GE(checked, 5);
}

TEST(Info, ADeviceIsSkippedNotRead) {
  DORVASK_POSIX_ONLY("devices and symbolic links");
  TempDir dir;
  dir.make_dir("in");
  ASSERT_EQ(::symlink("/dev/zero", dir.at("in/zero.img").c_str()), 0);
  const std::string skipped = "not a regular file but a character device; skipped";
  // Named or found in a folder, the link gives the same message and the same count.
  for (const Args& args : {Args{"--info", "in/zero.img"}, Args{"--info", "in"}}) {
    expect_result(dir, dir.run(args), 1, about("in/zero.img", skipped + "\n") + "1 of 1 files failed.\n", {});
  }
  for (const Args& args : {Args{"--info", "--json", "in/zero.img"}, Args{"--info", "--json", "in"}}) {
    expect_result(dir, dir.run(args), 1, "", {}, "{\"path\":\"in/zero.img\",\"error\":\"" + skipped + "\"}\n");
  }
}

// A folder that yields no IMG files counts as one failed file. The hint is given only when
// --recursive is absent, even for a folder with nothing below it.
TEST(Info, FolderWithoutImgFilesSaysSo) {
  TempDir dir;
  dir.make_dir("empty");
  dir.make_dir("deep");
  dir.make_dir("deep/sub");
  dir.write("deep/sub/a.img", img(1, 1, 0, 1, {1}));
  const std::string a = "deep/sub/a.img: 1 x 1, code 0x0 (stored), data size 1 in the header, 1 in the file; frames 1 (block "
      "size), lead bytes c0c1c2c3" +
      kOk;
  const std::string hint = "; --recursive descends into folders";
  struct Case {
    std::string name;
    Args args;
    std::string out;
    std::string err;
  };
  // The messages follow the order of the paths, not of the arguments: deep comes before empty
  // though it is named second. With --recursive deep yields its file, and one failure is left.
  const std::vector<Case> cases = {
      {"text",
       {"--info", "empty", "deep"},
       "",
       about("deep", "no IMG files under deep" + hint + "\n") +
           about("empty", "no IMG files under empty" + hint + "\n") + "2 of 2 files failed.\n"},
      {"--recursive",
       {"--info", "--recursive", "empty", "deep"},
       a,
       about("empty", "no IMG files under empty\n") + "1 of 2 files failed.\n"},
      {"JSON",
       {"--info", "--json", "empty"},
       "{\"path\":\"empty\",\"error\":\"no IMG files under empty; --recursive descends into folders\"}\n",
       ""},
  };
  // One folder serves all the cases, since the runs leave nothing behind that the next could see.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = dir.run(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(dir.outputs().empty());
  }
  json_lines(dir.run({"--info", "--json", "empty"}).out);  // a parse that fails fails the test
}

// Each line of a message names its file, the second line included, and "dorvask: " stands once in
// each, though the text for a short header already begins with it.
TEST(Info, OneFileMessagesTakeOnePrefix) {
  TempDir dir;
  dir.write("short.img", Bytes(5, 1));
  const RunResult result = dir.run({"--info", "missing.img", "short.img"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "dorvask: missing.img: No such file or directory\n"
            "dorvask: missing.img: Can't open missing.img for input.\n"
            "dorvask: short.img: Unexpected end of file\n"
            "dorvask: short.img: Unable to read the image header.\n"
            "2 of 2 files failed.\n");
}

}  // namespace
}  // namespace dorvask::test
