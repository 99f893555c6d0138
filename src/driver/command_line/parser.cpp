#include "driver/command_line.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "driver/command_line/option_table.hpp"
#include "driver/command_line/option_values.hpp"
#include "driver/command_line/rules.hpp"
#include "output/formats.hpp"
#include "platform/paths.hpp"

namespace dorvask {

// The parts of the command line this file is made from.
using namespace cli;

namespace {

constexpr int kPositionalCount = 7;
constexpr int kFilesArgumentCount = 2;

bool is_only_argument(int argc, const char* const* argv, const char* text) {
  return argc == 2 && std::strcmp(argv[1], text) == 0;
}

// The two-argument form's format: --format, else the output's extension in
// any case; standard output is PPM. Error output_extension for any other.
Error choose_files_format(CommandLine& command) {
  Options& o = command.options;
  if (o.format_given || command.output_name == "-") return {};
  const std::string& name = command.output_name;
  const std::size_t start = platform::name_start(name);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && (start == 0 || dot > start)) {
    std::string extension = name.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (const OutputFormat* format = find_output_extension(extension)) {
      o.format = format->format;
      // The extension asks for the format as --format does.
      if (o.sheet && o.format != Format::png) {
        return refuse("--sheet", "writes one PNG picture; it goes with an output that ends in .png");
      }
      return {};
    }
  }
  return message::output_extension();
}

// The number of single-character edits, or swaps of two neighbours, that
// turn one word into the other.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The known option an unknown name most likely meant: the start of exactly
// one name, or the closest within a third of its length (at least one
// edit); none when nothing is that close.
std::optional<std::string_view> nearest_option(std::string_view name) {
  std::vector<std::string_view> names = option_names();
  names.insert(names.end(), {"--help", "--version"});
  constexpr std::size_t kDashes = 2;
  const std::string_view typed = name.substr(std::min(name.size(), kDashes));
  constexpr std::size_t kShortestStart = 3;
  std::optional<std::string_view> started;
  std::size_t starts = 0;
  for (const std::string_view known : names) {
    if (typed.size() >= kShortestStart && known.substr(kDashes).starts_with(typed)) {
      started = known;
      ++starts;
    }
  }
  if (starts == 1) return started;
  std::optional<std::string_view> best;
  std::size_t best_distance = std::max<std::size_t>(1, typed.size() / 3) + 1;
  for (const std::string_view known : names) {
    const std::size_t distance = edit_distance(typed, known.substr(kDashes));
    if (distance < best_distance) {
      best = known;
      best_distance = distance;
    }
  }
  return best;
}

// A file's or folder's name given as a separate word: one that starts with
// "-" is far more often the next option or the palette switch, the value
// forgotten, than a name: it must come after "=".
Error check_separate_value(const OptionRow& row, const std::string& option, const std::string& value) {
  const bool name = row.value == Value::folder || row.value == Value::file || row.names_file;
  if (!name || value.empty() || value[0] != '-') return {};
  return bad_value(option, "'" + value + "' looks like an option, not a name; " + option + "=" + value +
                               " gives a name that starts with -");
}

// Each option given so far, by name, as it was given ("--format=png"): an
// option given again must give the same value, or the later one would
// silently win.
using GivenValues = std::map<std::string, std::string, std::less<>>;

// The words of a command line as they are read: where the reading is, and
// what it has met.
struct Reading {
  int argc = 0;
  const char* const* argv = nullptr;
  int next = 1;
  bool ended = false;  // a "--" ended the options
  GivenRows given{};   // the rows used
  GivenValues values{};
  std::optional<Request> request{};  // --help or --version among the options
};

// Reads the options from argv[next] on: each "--name=value" or "--name
// value"; "--" ends them, and then sets `ended`. Stops at a mistake, which
// it returns, or at a request for the help or the version, which it keeps.
Error read_options(Reading& words, Options& options) {
  while (words.next < words.argc && std::strncmp(words.argv[words.next], "--", 2) == 0) {
    const std::string argument = words.argv[words.next++];
    if (argument == "--") {
      words.ended = true;
      break;
    }
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    if (name == "--help" || name == "--version") {
      words.request = name == "--help" ? Request::help : Request::version;
      return {};
    }
    const OptionRow* known = find_option(name, equals != std::string::npos);
    if (known == nullptr) {
      const std::optional<std::string_view> near = nearest_option(name);
      return near ? message::option_unknown_near(name, std::string(*near)) : message::option_unknown(name);
    }
    std::string value;
    if (takes_separate_value(*known)) {
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else if (words.next < words.argc) {
        value = words.argv[words.next++];
        if (Error error = check_separate_value(*known, name, value)) return error;
      } else {
        return message::option_needs_value(name);
      }
    } else if (known->value == Value::optional && equals != std::string::npos) {
      value = argument.substr(equals + 1);
      if (value.empty()) return message::option_needs_value(name);
    } else if (equals != std::string::npos) {
      return message::option_takes_no_value(name);
    }
    const bool bare = equals == std::string::npos && !takes_separate_value(*known);
    const std::string as_given = bare ? name : name + "=" + value;
    if (const auto [earlier, first] = words.values.try_emplace(name, as_given); !first && earlier->second != as_given) {
      return message::option_twice(earlier->second, as_given);
    }
    if (Error error = apply_row(*known, options, name, value)) return error;
    words.given.set(row_index(*known));
  }
  return {};
}

// The arguments after the options, by the form they make: none with
// --palette-out (the palette alone), two (INPUT OUTPUT), seven, or the
// operands of a batch, an inspection or a write-back. False when they make
// no command, for the usage line.
bool read_arguments(int argc, const char* const* argv, int next, CommandLine& command) {
  if (command.options.mode == Mode::convert && command.options.palette_out && next == argc) {
    // The palette alone, for an editor: no image named.
    command.palette_only = true;
  } else if (command.options.mode == Mode::convert && argc - next == kFilesArgumentCount) {
    // Exactly two arguments are the input and the output; the seven-argument
    // form never has two.
    command.options.mode = Mode::files;
    command.input_path = argv[next];
    command.output_name = argv[next + 1];
  } else if (command.options.mode == Mode::convert) {
    if (argc - next < kPositionalCount) return false;
    const char* const* positional = argv + next;
    command.width = static_cast<std::uint16_t>(parse_number(positional[0]));
    command.height = static_cast<std::uint16_t>(parse_number(positional[1]));
    command.data_size = static_cast<std::uint32_t>(parse_number(positional[2]));
    command.compression = static_cast<std::uint16_t>(parse_number(positional[3]));
    command.read_header = command.compression == 1;
    command.frame_count = parse_number(positional[4]);
    command.output_name = positional[5];
    command.input_path = positional[6];
  } else {
    command.operands.assign(argv + next, argv + argc);
    const std::size_t least = command.options.mode == Mode::encode ? 2 : 1;
    if (command.operands.size() < least) return false;
    // A write-back matches colours against a palette the user names.
    if (command.options.mode == Mode::encode && !command.palette_given) return false;
    if (command.options.mode == Mode::encode && command.options.pattern && command.operands.size() != 2) return false;
  }
  return true;
}

// The words of a command line into `parsed`: what it asks for, and the
// command when it runs; a mistake is returned.
Error read_command(int argc, const char* const* argv, ParsedArguments& parsed) {
  if (is_only_argument(argc, argv, "-h") || is_only_argument(argc, argv, "--help")) {
    parsed.request = Request::help;
    return {};
  }
  if (is_only_argument(argc, argv, "--version")) {
    parsed.request = Request::version;
    return {};
  }

  CommandLine& command = parsed.command;
  command.words.assign(argv + 1, argv + argc);
  Reading words{.argc = argc, .argv = argv};
  // Options come before the palette switch, after it, or both.
  if (Error error = read_options(words, command.options)) return error;
  if (words.request) {
    parsed.request = *words.request;
    return {};
  }
  int& next = words.next;

  // The words to check, in the order given: the palette's name, unless a
  // "--" came before it, and the arguments, unless one came before them.
  std::vector<int> arguments;
  if (next < argc && is_palette_switch(argv[next])) {
    if (next + 1 >= argc) return {};
    command.palette_path = argv[next + 1];
    command.palette_given = true;
    if (!words.ended) arguments.push_back(next + 1);
    next += 2;
    if (!words.ended) {
      if (Error error = read_options(words, command.options)) return error;
      if (words.request) {
        parsed.request = *words.request;
        return {};
      }
    }
  }
  if (!words.ended) {
    for (int i = next; i < argc; ++i) arguments.push_back(i);
  }
  // Past the options, a word that starts with "--" is an option in the
  // wrong place, or a name that only "--" before it lets through; taking it
  // for an argument would misread the command without a word.
  for (const int i : arguments) {
    if (std::strncmp(argv[i], "--", 2) == 0 && std::strcmp(argv[i], "--") != 0) {
      return message::option_after_arguments(argv[i]);
    }
  }
  const bool palette_twice = command.options.palette && command.palette_given;
  if (command.options.palette && !palette_twice) {
    command.palette_path = *command.options.palette;
    command.palette_given = true;
  }

  if (!read_arguments(argc, argv, next, command)) return {};
  if (palette_twice) return refuse("--palette", "names the palette as -p does; give one of them");
  if (command.options.mode == Mode::files) {
    if (Error error = choose_files_format(command)) return error;
  }
  if (Error error = check_combinations(command, words.given)) return error;
  parsed.request = Request::run;
  return {};
}

}  // namespace

std::int32_t parse_number(const char* text) {
  const long value = std::strtol(text, nullptr, 0);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

ParsedArguments parse_arguments(int argc, const char* const* argv) {
  ParsedArguments parsed;
  if (Error error = read_command(argc, argv, parsed)) {
    parsed.request = Request::bad_option;
    parsed.error = std::move(error);
  }
  return parsed;
}

}  // namespace dorvask
