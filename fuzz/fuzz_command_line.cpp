// Any words as a command line: the legacy form is read as it always was,
// and no word that starts with "--" is ever taken for an argument unless a
// "--" before it ended the options.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/command_line.hpp"
#include "fuzz_support.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

namespace {

// A command line is at most this many words; longer inputs say nothing new.
constexpr std::size_t kMaxWords = 24;

bool starts_with_dashes(const std::string& word) { return word.size() >= 2 && word[0] == '-' && word[1] == '-'; }

// Whether `value`, taken as an argument, starts with "--" without a "--"
// before the last word it can have come from (the same text may stand as
// an option before the "--" too).
bool misread(const std::vector<std::string>& words, const std::string& value) {
  if (!starts_with_dashes(value) || value == "--") return false;
  std::size_t last = words.size();
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == value) last = i;
  }
  for (std::size_t i = 0; i < last; ++i) {
    if (words[i] == "--") return false;
  }
  return true;
}

// The legacy reading: the switch in the first place only, then seven
// numbers and names, whatever follows.
void check_legacy(const std::vector<std::string>& words, const ParsedArguments& parsed) {
  std::size_t at = 1;
  std::string palette = kDefaultPalettePath;
  const bool help = words.size() == 2 && (words[1] == "-h");
  if (help) {
    check(parsed.request == Request::help, "-h alone is not the help");
    return;
  }
  if (words.size() > 1 && words[1].size() >= 2 && words[1][0] == '-' && words[1][1] == 'p') {
    if (words.size() < 3) {
      check(parsed.request == Request::usage, "-p without a palette is not the usage line");
      return;
    }
    palette = words[2];
    at = 3;
  }
  if (words.size() - at == 2) {
    // Exactly two arguments are the form INPUT OUTPUT, which the legacy form
    // never meant.
    check(parsed.request != Request::run || parsed.command.options.mode == Mode::files,
          "two arguments not read as input and output");
    if (parsed.request == Request::run) {
      check(parsed.command.input_path == words[at] && parsed.command.output_name == words[at + 1],
            "input or output of the form INPUT OUTPUT");
    }
    return;
  }
  if (words.size() - at < 7) {
    check(parsed.request == Request::usage, "too few arguments are not the usage line");
    return;
  }
  const CommandLine& c = parsed.command;
  check(c.options.mode == Mode::convert, "legacy form read as another form");
  check(c.palette_path == palette, "palette not the legacy one");
  check(c.width == static_cast<std::uint16_t>(parse_number(words[at].c_str())), "width");
  check(c.height == static_cast<std::uint16_t>(parse_number(words[at + 1].c_str())), "height");
  check(c.data_size == static_cast<std::uint32_t>(parse_number(words[at + 2].c_str())), "size");
  check(c.compression == static_cast<std::uint16_t>(parse_number(words[at + 3].c_str())), "compression");
  check(c.frame_count == parse_number(words[at + 4].c_str()), "frames");
  check(c.output_name == words[at + 5] && c.input_path == words[at + 6], "output or input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Words are the input's lines; the program's name comes first.
  std::vector<std::string> words = {"dorvask"};
  std::string word;
  for (std::size_t i = 0; i < size && words.size() < kMaxWords; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n') {
      words.push_back(word);
      word.clear();
    } else if (c != '\0') {
      word += c;
    }
  }
  if (!word.empty() && words.size() < kMaxWords) words.push_back(word);
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  const ParsedArguments parsed = parse_arguments(static_cast<int>(words.size()), argv.data());

  bool any_dashes = false;
  for (std::size_t i = 1; i < words.size(); ++i) any_dashes = any_dashes || starts_with_dashes(words[i]);
  if (!any_dashes) check_legacy(words, parsed);
  if (parsed.request != Request::run) return 0;

  const CommandLine& c = parsed.command;
  // --palette=--x names a palette "--x" on purpose.
  bool joined_palette = false;
  for (const std::string& w : words) joined_palette = joined_palette || w == "--palette=" + c.palette_path;
  check(!c.palette_given || joined_palette || !misread(words, c.palette_path), "an option taken for the palette");
  check(!misread(words, c.output_name) && !misread(words, c.input_path), "an option taken for an argument");
  for (const std::string& operand : c.operands) check(!misread(words, operand), "an option taken for an operand");
  // A folder name that starts with a dash comes only after "=".
  if (c.options.out_dir && !c.options.out_dir->empty() && (*c.options.out_dir)[0] == '-') {
    bool joined = false;
    for (const std::string& w : words) joined = joined || w == "--out-dir=" + *c.options.out_dir;
    check(joined, "--out-dir took a separate value that starts with -");
  }
  return 0;
}
