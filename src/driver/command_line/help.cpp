#include "driver/command_line.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "driver/command_line/option_table.hpp"
#include "driver/command_line/option_values.hpp"

namespace dorvask {

// The parts of the command line this file is made from.
using namespace cli;

namespace {

// The form a command line's words point to, for a usage message: the one
// the first option that names a form names (OptionRow::names_form), else
// the seven-argument form for three words or more, or one that is a
// number; the form INPUT OUTPUT for one or two words; none for no words at
// all.
std::optional<Mode> pointed_mode(int argc, const char* const* argv, Mode parsed) {
  if (parsed != Mode::convert) return parsed;
  int words = 0;
  bool first_is_number = false;
  bool ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (!ended && word == "--") {
      ended = true;
      continue;
    }
    if (!ended && word.starts_with("--")) {
      const std::size_t equals = word.find('=');
      const std::string name = word.substr(0, equals);
      const OptionRow* row = find_option(name, equals != std::string::npos);
      if (row != nullptr && row->names_form) return *row->names_form;
      const bool separate_value = row != nullptr && takes_separate_value(*row);
      if (separate_value && equals == std::string::npos) ++i;
      continue;
    }
    if (words == 0 && is_palette_switch(argv[i])) {
      ++i;
      continue;
    }
    if (words == 0) first_is_number = strict_number(word, INT64_MIN, INT64_MAX).has_value();
    ++words;
  }
  if (words == 0) return std::nullopt;
  if (words >= 3 || (words == 1 && first_is_number)) return Mode::convert;
  return Mode::files;
}

// Every form's usage line, the form INPUT OUTPUT first, the others under it
// as "       dorvask ...".
std::string every_usage_line() {
  std::string lines;
  for (const Mode mode : {Mode::files, Mode::convert, Mode::batch, Mode::info, Mode::encode}) {
    const std::string line = usage_line(mode);
    lines += lines.empty() ? line : "       " + line.substr(std::strlen("usage: "));
  }
  return lines;
}

// Whether the words name --like, which makes a batch the batch write-back.
bool names_like(int argc, const char* const* argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--like") == 0 || std::strncmp(argv[i], "--like=", 7) == 0) return true;
  }
  return false;
}

}  // namespace

std::string usage_text(int argc, const char* const* argv, Mode mode) {
  const std::optional<Mode> pointed = pointed_mode(argc, argv, mode);
  // The seven-argument form's scripts see its usage line alone, as always.
  if (pointed == Mode::convert) return kUsageLine;
  if (pointed == Mode::batch && names_like(argc, argv)) return std::string(kBatchWriteBackUsageLine) + kUsageHint;
  return (pointed ? std::string(usage_line(*pointed)) : every_usage_line()) + kUsageHint;
}

const char* usage_line(Mode mode) {
  switch (mode) {
    case Mode::convert:
      return kUsageLine;
    case Mode::batch:
      return kBatchUsageLine;
    case Mode::info:
      return kInfoUsageLine;
    case Mode::encode:
      return kEncodeUsageLine;
    case Mode::files:
      return kFilesUsageLine;
  }
  return kUsageLine;
}

namespace {

// ---- The fixed parts of --help ------------------------------------------------

// The option groups, in the order of Heading.
constexpr const char* kHeadings[] = {"Output:\n", "The form input output:\n", "Batch and inspection:\n",
                                     "Write-back:\n"};

struct HelpLine {
  const char* term;
  const char* text;
};

// The seven-argument form's arguments; -p palette, with its default, first.
constexpr HelpLine kArgumentHelp[] = {
    {"width", "image width in pixels (replaced by the header)"},
    {"height", "image height in pixels (replaced by the header)"},
    {"size", "data block size in bytes (replaced by the header)"},
    {"compression", "compression code; 1 reads the image's 12-byte header"},
    {"frames", "number of frames; -N reads one frame at byte offset N"},
    {"output", "first output file; its last two characters number the frames\n(- writes standard output)"},
    {"input", "image file to read (- reads standard input)"},
};

constexpr const char* kHelpNotes =
    "Numbers are decimal, hexadecimal after 0x, or octal after a leading 0.\n"
    "Options come first, as --name=value or --name value; -- ends them.\n"
    "They may also follow -p palette, but never come among the arguments.\n";

constexpr HelpLine kRequestHelp[] = {{"-h, --help", "print this help"}, {"--version", "print the version"}};

constexpr const char* kExamples[] = {
    "dorvask -p game.col FACE.IMG face.png",
    "dorvask --raw=320x200+4096 -p game.col game.dat title.png",
    "dorvask --like=FACE.IMG -p game.col FACE.IMG face.png",
    "dorvask --format=png --pattern -p game.col 0 0 0 1 8 walk%03d.png walk.img",
    "dorvask --palette-bits=6 -p vga.pal 0 0 0 1 1 face.ppm face.img",
    "dorvask --format=png --transparent=0 -p game.col 0 0 0 1 1 face.png face.img",
    "dorvask -p game.col 0 0 0 1 1 - face.img | pamscale 4 | pnmtopng > face4.png",
    "dorvask --batch --recursive --format=png --out-dir=png -p game.col data",
    "dorvask --batch --recursive --format=png --gallery --out-dir=png -p game.col data",
    "dorvask --batch --like=data --out-dir=mod --changed-only --format=png -p game.col png",
    "dorvask --format=apng --delay=80 --scale=4 -p game.col 0 0 0 1 8 walk.png walk.img",
    "dorvask --sheet=4 --gap=1 --background=255 -p game.col 0 0 0 1 8 walk.png walk.img",
    "dorvask --batch --recursive --format=apng --out-dir=anim -p game.col data",
    "dorvask -p game.col --palette-out=game.gpl",
    "dorvask --like=FACE.IMG --verbose -p game.col FACE.IMG face.png",
};

// Where the descriptions start: after the arguments' terms, after the options'.
constexpr std::size_t kArgumentColumn = 15;
constexpr std::size_t kOptionColumn = 23;

// "  TERM   text", the text's further lines under its first; a term too long
// to leave two spaces before the column stands on a line of its own.
void add_entry(std::string& help, std::size_t column, std::string_view term, std::string_view text) {
  std::string line = "  " + std::string(term);
  if (line.size() + 2 > column) {
    help += line + "\n";
    line.clear();
  }
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    line.resize(column, ' ');
    help += line + std::string(text.substr(at, end - at)) + "\n";
    line.clear();
    at = end + 1;
  }
}

}  // namespace

std::string help_text() {
  std::string help = every_usage_line();
  add_entry(
      help, kArgumentColumn, "-p palette",
      std::string("palette file of 768 bytes, or 776 with an 8-byte prefix\n(default ") + kDefaultPalettePath + ")");
  for (const HelpLine& argument : kArgumentHelp) add_entry(help, kArgumentColumn, argument.term, argument.text);
  help += kHelpNotes;
  for (std::size_t heading = 0; heading < std::size(kHeadings); ++heading) {
    help += kHeadings[heading];
    for (const OptionRow& row : option_rows()) {
      if (row.help.heading != static_cast<Heading>(heading)) continue;
      const std::string value = row.help.make_term != nullptr ? row.help.make_term()
                                : row.help.term != nullptr    ? row.help.term
                                                              : std::string("=") + row.choices;
      add_entry(help, kOptionColumn, row.name + value,
                row.help.make_text != nullptr ? row.help.make_text() : row.help.text);
    }
  }
  help += "Help:\n";
  for (const HelpLine& request : kRequestHelp) add_entry(help, kOptionColumn, request.term, request.text);
  help += "Examples:\n";
  for (const char* example : kExamples) help += std::string("  ") + example + "\n";
  return help;
}

std::vector<std::string_view> option_names() {
  std::vector<std::string_view> names;
  for (const OptionRow& row : option_rows()) {
    if (std::find(names.begin(), names.end(), row.name) == names.end()) names.emplace_back(row.name);
  }
  return names;
}

std::string version_text() { return std::string("dorvask ") + DORVASK_VERSION + "\n"; }

}  // namespace dorvask
