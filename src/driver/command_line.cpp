#include "driver/command_line.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "core/limits.hpp"
#include "output/files/frame_names.hpp"
#include "output/palette_files.hpp"

namespace dorvask {

namespace {

constexpr int kPositionalCount = 7;
constexpr int kFilesArgumentCount = 2;
// Beyond this many jobs a batch gains nothing but memory use.
constexpr unsigned kMaxJobs = 1024;
// An APNG frame's delay is a 16-bit numerator over 1000.
constexpr std::int64_t kMaxDelay = 0xFFFF;
// Sheet columns and gaps beyond these make pictures too wide for any output.
constexpr std::int64_t kMaxColumns = 0xFFFF;
constexpr std::int64_t kMaxGap = 0xFFFF;

bool is_palette_switch(const char* argument) { return argument[0] == '-' && argument[1] == 'p'; }

bool is_only_argument(int argc, const char* const* argv, const char* text) {
  return argc == 2 && std::strcmp(argv[1], text) == 0;
}

Error bad_value(const std::string& option, std::string why) {
  return message::option_bad_value(option, std::move(why));
}

Error conflict(const std::string& option, std::string why) {
  return message::option_conflict(option, std::move(why));
}

// The whole text must be one number in a form strtol reads with base 0,
// within [low, high].
std::optional<std::int64_t> strict_number(const std::string& text, std::int64_t low, std::int64_t high) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value < low || value > high) return std::nullopt;
  return value;
}

Error number_option(const std::string& option, const std::string& value, std::int64_t low, std::int64_t high,
                    std::int64_t& out) {
  const std::optional<std::int64_t> number = strict_number(value, low, high);
  if (!number) {
    return bad_value(option,
                     "'" + value + "' is not a number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  out = *number;
  return {};
}

// "0,5,240-255": indices and inclusive ranges.
Error index_set_option(const std::string& option, const std::string& value, IndexSet& set) {
  set.assign(256, false);
  std::size_t at = 0;
  while (at <= value.size()) {
    const std::size_t comma = std::min(value.find(',', at), value.size());
    const std::string item = value.substr(at, comma - at);
    const std::size_t dash = item.find('-', 1);
    const auto first = strict_number(item.substr(0, dash), 0, 255);
    const auto last = dash == std::string::npos ? first : strict_number(item.substr(dash + 1), 0, 255);
    if (!first || !last || *last < *first) {
      return bad_value(option, "'" + item + "' is not an index or a range of indices from 0 to 255");
    }
    for (std::int64_t i = *first; i <= *last; ++i) set[static_cast<std::size_t>(i)] = true;
    at = comma + 1;
  }
  return {};
}

using Apply = Error (*)(Options& options, const std::string& option, const std::string& value);

struct OptionEntry {
  const char* name;
  bool takes_value;
  Apply apply;
  // A value only as --name=value: --name alone takes none and leaves the
  // next argument alone.
  bool value_optional = false;
};

Error set_flag(bool& flag) {
  flag = true;
  return {};
}

// "64x48" or "64x48+100": the sides from 1 to 65535, the offset from 0.
Error raw_block_option(const std::string& option, const std::string& value, Options::RawBlock& raw) {
  const std::size_t x = value.find('x');
  const std::size_t plus = value.find('+');
  const std::string width = value.substr(0, x);
  const std::string height = x == std::string::npos ? std::string() : value.substr(x + 1, plus - std::min(plus, x + 1));
  const auto w = strict_number(width, 1, 0xFFFF);
  const auto h = x == std::string::npos ? std::nullopt : strict_number(height, 1, 0xFFFF);
  const auto offset = plus == std::string::npos ? std::optional<std::int64_t>(0)
                                                : strict_number(value.substr(plus + 1), 0, INT64_MAX);
  if (!w || !h || !offset || (plus != std::string::npos && plus < x)) {
    return bad_value(option, "'" + value + "' is not WIDTHxHEIGHT or WIDTHxHEIGHT+OFFSET, sides from 1 to 65535");
  }
  raw.width = static_cast<std::uint16_t>(*w);
  raw.height = static_cast<std::uint16_t>(*h);
  raw.offset = static_cast<std::uint64_t>(*offset);
  return {};
}

Error set_mode(Options& options, Mode mode, const std::string& option) {
  if (options.mode != Mode::convert && options.mode != mode) {
    return conflict(option, "goes with none of --batch, --info and --encode but itself");
  }
  options.mode = mode;
  return {};
}

constexpr OptionEntry kOptions[] = {
    {"--format", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       const OutputFormat* format = find_output_format(value);
       if (format == nullptr) return bad_value(option, "'" + value + "' is not ppm, png or apng");
       o.format = format->format;
       o.format_given = true;
       return {};
     }},
    {"--png-level", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       if (value == "max") {
         o.png_level = kPngLevelMax;
         return {};
       }
       std::int64_t level = 0;
       if (Error e = number_option(option, value, 0, 12, level)) return e;
       o.png_level = static_cast<int>(level);
       return {};
     }},
    {"--png-filter", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       for (std::size_t i = 0; i < std::size(kPngFilterNames); ++i) {
         if (value == kPngFilterNames[i]) {
           o.png_filter = static_cast<PngFilter>(i);
           return {};
         }
       }
       return bad_value(option, "'" + value + "' is not none, sub, up, average, paeth, minsum, trial or auto");
     }},
    {"--png-compact", false,
     [](Options& o, const std::string&, const std::string&) { return set_flag(o.png_compact); }},
    {"--transparent", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       std::int64_t index = 0;
       if (Error e = number_option(option, value, 0, 255, index)) return e;
       o.transparent = static_cast<std::uint8_t>(index);
       return {};
     }},
    {"--palette-bits", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       o.palette_bits_given = true;
       if (value == "8") {
         o.palette_bits = PaletteBits::eight;
       } else if (value == "6") {
         o.palette_bits = PaletteBits::six;
       } else if (value == "auto") {
         o.palette_bits = PaletteBits::detect;
       } else {
         return bad_value(option, "'" + value + "' is not 8, 6 or auto");
       }
       return {};
     }},
    {"--pattern", false, [](Options& o, const std::string&, const std::string&) { return set_flag(o.pattern); }},
    {"--start-number", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       std::int64_t number = 0;
       if (Error e = number_option(option, value, 0, INT32_MAX, number)) return e;
       o.start_number = number;
       return {};
     }},
    {"--batch", false,
     [](Options& o, const std::string& option, const std::string&) { return set_mode(o, Mode::batch, option); }},
    {"--info", false,
     [](Options& o, const std::string& option, const std::string&) { return set_mode(o, Mode::info, option); }},
    {"--json", false, [](Options& o, const std::string&, const std::string&) { return set_flag(o.json); }},
    {"--frames", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       if (value == "auto") {
         o.frames.reset();
         o.frames_auto = true;
         return {};
       }
       std::int64_t frames = 0;
       if (number_option(option, value, 1, INT32_MAX, frames)) {
         return bad_value(option, "'" + value + "' is not auto or a number from 1 to " + std::to_string(INT32_MAX));
       }
       o.frames = static_cast<std::int32_t>(frames);
       o.frames_auto = false;
       return {};
     }},
    {"--recursive", false, [](Options& o, const std::string&, const std::string&) { return set_flag(o.recursive); }},
    {"--out-dir", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       if (value.empty()) return bad_value(option, "the folder name is empty");
       o.out_dir = value;
       return {};
     }},
    {"--jobs", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       std::int64_t jobs = 0;
       if (Error e = number_option(option, value, 1, kMaxJobs, jobs)) return e;
       o.jobs = static_cast<unsigned>(jobs);
       return {};
     }},
    {"--max-pixels", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       std::int64_t pixels = 0;
       if (Error e = number_option(option, value, 1, INT64_MAX, pixels)) return e;
       o.max_pixels = static_cast<std::uint64_t>(pixels);
       return {};
     }},
    {"--quiet", false, [](Options& o, const std::string&, const std::string&) { return set_flag(o.quiet); }},
    {"--gallery", false, [](Options& o, const std::string&, const std::string&) { return set_flag(o.gallery); }},
    {"--encode", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       if (Error e = set_mode(o, Mode::encode, option)) return e;
       o.encode_given = true;
       if (value == "auto") {
         o.encode_code.reset();
         return {};
       }
       std::int64_t code = 0;
       if (number_option(option, value, 0, 0xFFFF, code)) {
         return bad_value(option, "'" + value + "' is not auto or a code from 0 to 0xffff");
       }
       o.encode_code = static_cast<std::uint16_t>(code);
       return {};
     }},
    {"--nearest", false, [](Options& o, const std::string&, const std::string&) { return set_flag(o.nearest); }},
    {"--keep-out", true,
     [](Options& o, const std::string& option, const std::string& value) {
       return index_set_option(option, value, o.keep_out);
     }},
    {"--lead", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       const bool hex = value.size() == 8 && std::all_of(value.begin(), value.end(), [](char c) {
                          return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                        });
       if (!hex) return bad_value(option, "'" + value + "' is not 8 hexadecimal digits");
       o.lead = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 16));
       return {};
     }},
    {"--raw", false,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       if (value.empty()) return set_flag(o.raw);
       Options::RawBlock raw;
       if (Error e = raw_block_option(option, value, raw)) return e;
       o.raw_block = raw;
       return {};
     },
     true},
    {"--code", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       std::int64_t code = 0;
       if (Error e = number_option(option, value, 0, 0xFFFF, code)) return e;
       o.code = static_cast<std::uint16_t>(code);
       return {};
     }},
    {"--size", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       std::int64_t size = 0;
       if (Error e = number_option(option, value, 0, kMaxAddressable, size)) return e;
       o.size = static_cast<std::uint32_t>(size);
       return {};
     }},
    {"--palette", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       if (value.empty()) return bad_value(option, "the file name is empty");
       o.palette = value;
       return {};
     }},
    {"--like", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       if (o.mode != Mode::encode && o.mode != Mode::convert) {
         return conflict(option, "goes with none of --batch and --info");
       }
       if (value.empty()) return bad_value(option, "the file name is empty");
       o.mode = Mode::encode;
       o.like = value;
       return {};
     }},
    {"--verbose", false, [](Options& o, const std::string&, const std::string&) { return set_flag(o.verbose); }},
    {"--delay", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       std::int64_t delay = 0;
       if (Error e = number_option(option, value, 0, kMaxDelay, delay)) return e;
       o.delay = static_cast<std::uint16_t>(delay);
       return {};
     }},
    {"--sheet", false,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       o.sheet = true;
       if (value.empty()) return {};
       std::int64_t columns = 0;
       if (Error e = number_option(option, value, 1, kMaxColumns, columns)) return e;
       o.sheet_columns = static_cast<std::uint32_t>(columns);
       return {};
     },
     true},
    {"--gap", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       std::int64_t gap = 0;
       if (Error e = number_option(option, value, 0, kMaxGap, gap)) return e;
       o.gap = static_cast<std::uint32_t>(gap);
       return {};
     }},
    {"--background", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       std::int64_t index = 0;
       if (Error e = number_option(option, value, 0, 255, index)) return e;
       o.background = static_cast<std::uint8_t>(index);
       return {};
     }},
    {"--scale", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       std::int64_t scale = 0;
       if (Error e = number_option(option, value, 1, kMaxScale, scale)) return e;
       o.scale = static_cast<unsigned>(scale);
       return {};
     }},
    {"--palette-out", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       if (!is_palette_file_name(value)) {
         return bad_value(option, "'" + value + "' ends in none of " + palette_file_choices());
       }
       o.palette_out = value;
       return {};
     }},
    {"--force", false, [](Options& o, const std::string&, const std::string&) { return set_flag(o.force); }},
};

const OptionEntry* find_option(std::string_view name) {
  const auto found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                  [name](const OptionEntry& known) { return name == known.name; });
  return found == std::end(kOptions) ? nullptr : found;
}

// The two-argument form's format: --format, else the output's extension in
// any case; standard output is PPM. Error output_extension for any other.
Error choose_files_format(CommandLine& command) {
  Options& o = command.options;
  if (o.format_given || command.output_name == "-") return {};
  const std::string& name = command.output_name;
  const std::size_t slash = name.find_last_of('/');
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
    std::string extension = name.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (const OutputFormat* format = find_output_extension(extension)) {
      o.format = format->format;
      // The extension asks for the format as --format does.
      if (o.sheet && o.format != Format::png) {
        return conflict("--sheet", "writes one PNG picture; it goes with an output that ends in .png");
      }
      return {};
    }
  }
  return message::output_extension();
}

// Options that only some modes or formats take.
Error check_combinations(const CommandLine& command) {
  const Options& o = command.options;
  const bool batch_like = o.mode == Mode::batch || o.mode == Mode::info;
  const bool png = o.format == Format::png || o.format == Format::apng || o.sheet;
  const bool files = o.mode == Mode::files;
  if (o.mode == Mode::info) {
    // Inspection reads headers only: nothing it prints depends on these.
    if (o.format_given) return conflict("--format", "goes with conversions, not --info");
    if (o.palette_bits_given) return conflict("--palette-bits", "goes with conversions, not --info");
    if (o.max_pixels) return conflict("--max-pixels", "goes with conversions, not --info");
  }
  if (o.mode == Mode::encode && o.max_pixels) return conflict("--max-pixels", "goes with conversions, not --encode");
  if (o.mode == Mode::info || o.mode == Mode::encode) {
    const char* const what =
        o.mode == Mode::info ? "goes with conversions, not --info" : "goes with conversions, not --encode";
    if (o.sheet) return conflict("--sheet", what);
    if (o.scale) return conflict("--scale", what);
    if (o.palette_out) return conflict("--palette-out", what);
  }
  if (o.sheet && o.format_given && o.format != Format::png) {
    return conflict("--sheet", "writes one PNG picture; it goes with --format=png or no --format");
  }
  if (o.delay && o.format != Format::apng) return conflict("--delay", "goes with --format=apng");
  if (o.pattern && o.mode == Mode::convert && (o.sheet || o.format == Format::apng)) {
    return conflict("--pattern", "names a file for each frame; an animation or a sheet is one file");
  }
  if (o.gap && !o.sheet) return conflict("--gap", "goes with --sheet");
  if (o.background && !o.sheet) return conflict("--background", "goes with --sheet");
  if (o.png_level && (!png || o.mode == Mode::encode || o.mode == Mode::info)) {
    return conflict("--png-level", "goes with --format=png");
  }
  if (o.png_filter && (!png || o.mode == Mode::encode || o.mode == Mode::info)) {
    return conflict("--png-filter", "goes with --format=png");
  }
  if (o.png_compact && (!png || o.mode == Mode::encode || o.mode == Mode::info)) {
    return conflict("--png-compact", "goes with --format=png");
  }
  // Each frame's palette would be cut at its own highest index, and the
  // frames of an animation share the first frame's palette and depth.
  if (o.png_compact && o.format == Format::apng) {
    return conflict("--png-compact", "cuts each frame's palette on its own; an animation's frames share one");
  }
  if (o.transparent && o.mode != Mode::encode && !png) {
    return conflict("--transparent", "goes with --format=png (PPM has no transparency)");
  }
  if (o.pattern && o.mode != Mode::convert && o.mode != Mode::encode && !files) {
    return conflict("--pattern", "does not combine with --batch or --info, which name their outputs themselves");
  }
  const bool output_is_pattern =
      files && NamePattern::parse(command.output_name, "--pattern").ok();
  if (o.start_number && !o.pattern && !output_is_pattern) {
    return conflict("--start-number", "goes with --pattern");
  }
  if ((o.frames || o.frames_auto) && !batch_like && !files) {
    return conflict("--frames", "goes with --batch, --info or the form INPUT OUTPUT");
  }
  if (o.raw_block && !files) return conflict("--raw=WIDTHxHEIGHT", "goes with the form INPUT OUTPUT");
  if (o.code && !o.raw_block) return conflict("--code", "goes with --raw=WIDTHxHEIGHT");
  if (o.size && !o.raw_block) return conflict("--size", "goes with --raw=WIDTHxHEIGHT");
  if (o.recursive && !batch_like) return conflict("--recursive", "goes with --batch or --info");
  if (o.out_dir && o.mode != Mode::batch) return conflict("--out-dir", "goes with --batch");
  if (o.jobs && !batch_like) return conflict("--jobs", "goes with --batch or --info");
  if (o.quiet && o.mode != Mode::batch) return conflict("--quiet", "goes with --batch");
  if (o.json && o.mode != Mode::info) return conflict("--json", "goes with --info");
  if (o.gallery) {
    if (o.mode != Mode::batch) return conflict("--gallery", "goes with --batch");
    // Its page belongs with the outputs, never among a game's own files.
    if (!o.out_dir) return conflict("--gallery", "goes with --out-dir, at whose top it writes index.html");
    if (!browsers_show(output_format(o.sheet ? Format::sheet : o.format))) {
      return conflict("--gallery", "shows pictures a browser opens; add " + browser_format_options());
    }
  }
  if (o.quiet && o.verbose) return conflict("--verbose", "does not combine with --quiet");
  if (o.mode != Mode::encode) {
    if (o.nearest) return conflict("--nearest", "goes with --encode");
    if (!o.keep_out.empty()) return conflict("--keep-out", "goes with --encode");
    if (o.lead) return conflict("--lead", "goes with --encode");
    if (o.raw) return conflict("--raw", "goes with --encode");
    if (o.verbose && o.mode != Mode::batch && !files) {
      return conflict("--verbose", "goes with --encode, --batch or the form INPUT OUTPUT");
    }
    if (o.force) return conflict("--force", "goes with --encode");
  } else {
    if (o.format_given) return conflict("--format", "goes with conversions, not --encode");
    if (!o.keep_out.empty() && !o.nearest) return conflict("--keep-out", "goes with --nearest");
    if (o.raw && o.lead) return conflict("--lead", "does not combine with --raw, which writes no header");
    if (!o.keep_out.empty() && std::all_of(o.keep_out.begin(), o.keep_out.end(), [](bool out) { return out; })) {
      return conflict("--keep-out", "leaves no palette entry for --nearest");
    }
    for (const std::string& operand : command.operands) {
      if (operand == "-") return conflict("--encode", "reads and writes files; - (a standard stream) is not one");
    }
  }
  // Before the pattern is parsed: "-" is never a pattern, and saying so would
  // hide the reason.
  if ((o.mode == Mode::convert || files) && o.pattern && command.output_name == "-") {
    return conflict("--pattern", "does not combine with the output -, standard output");
  }
  if (o.pattern) {
    const std::string& pattern = o.mode == Mode::encode ? command.operands[1] : command.output_name;
    if (Result<NamePattern> parsed = NamePattern::parse(pattern, "--pattern"); !parsed.ok()) return parsed.error();
  }
  if (o.mode == Mode::convert && command.output_name == "-") {
    // Frames counted as the conversion will count them.
    const std::int32_t frames = command.frame_count > 1 ? command.frame_count : 1;
    const OutputFormat& format = output_format(o.format);
    if (!format.streams_frames && !format.one_file && !o.sheet && frames > 1) {
      return conflict("--format=png", "standard output holds one PNG frame, not " + std::to_string(frames) +
                                          "; use --pattern to write each frame to its own file");
    }
  }
  return {};
}

// Options whose value is a file or folder name. Given as a separate word,
// a value that starts with "-" is far more often the next option or the
// palette switch, the value forgotten, than a name: it must come after "=".
constexpr std::string_view kNameValued[] = {"--out-dir", "--palette", "--like"};

Error check_separate_value(const std::string& option, const std::string& value) {
  if (value.empty() || value[0] != '-') return {};
  if (std::find(std::begin(kNameValued), std::end(kNameValued), option) == std::end(kNameValued)) return {};
  return bad_value(option, "'" + value + "' looks like an option, not a name; " + option + "=" + value +
                               " gives a name that starts with -");
}

// Reads the options from argv[next] on: each "--name=value" or "--name
// value"; "--" ends them, and then sets `ended`. False, with `parsed`
// saying why, for a mistake or a request for the help or the version.
bool read_options(int argc, const char* const* argv, int& next, bool& ended, ParsedArguments& parsed) {
  while (next < argc && std::strncmp(argv[next], "--", 2) == 0) {
    const std::string argument = argv[next++];
    if (argument == "--") {
      ended = true;
      break;
    }
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    if (name == "--help" || name == "--version") {
      parsed.request = name == "--help" ? Request::help : Request::version;
      return false;
    }
    const OptionEntry* known = find_option(name);
    if (known == nullptr) {
      parsed.request = Request::bad_option;
      parsed.error = message::option_unknown(name);
      return false;
    }
    std::string value;
    if (known->takes_value) {
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else if (next < argc) {
        value = argv[next++];
        if (Error error = check_separate_value(name, value)) {
          parsed.request = Request::bad_option;
          parsed.error = std::move(error);
          return false;
        }
      } else {
        parsed.request = Request::bad_option;
        parsed.error = message::option_needs_value(name);
        return false;
      }
    } else if (known->value_optional && equals != std::string::npos) {
      value = argument.substr(equals + 1);
      if (value.empty()) {
        parsed.request = Request::bad_option;
        parsed.error = message::option_needs_value(name);
        return false;
      }
    } else if (equals != std::string::npos) {
      parsed.request = Request::bad_option;
      parsed.error = message::option_takes_no_value(name);
      return false;
    }
    if (Error error = known->apply(parsed.command.options, name, value)) {
      parsed.request = Request::bad_option;
      parsed.error = std::move(error);
      return false;
    }
  }
  return true;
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
  if (is_only_argument(argc, argv, "-h") || is_only_argument(argc, argv, "--help")) {
    parsed.request = Request::help;
    return parsed;
  }
  if (is_only_argument(argc, argv, "--version")) {
    parsed.request = Request::version;
    return parsed;
  }

  CommandLine& command = parsed.command;
  int next = 1;
  bool options_ended = false;
  // Options come before the palette switch, after it, or both.
  if (!read_options(argc, argv, next, options_ended, parsed)) return parsed;

  // The words to check, in the order given: the palette's name, unless a
  // "--" came before it, and the arguments, unless one came before them.
  std::vector<int> arguments;
  if (next < argc && is_palette_switch(argv[next])) {
    if (next + 1 >= argc) return parsed;
    command.palette_path = argv[next + 1];
    command.palette_given = true;
    if (!options_ended) arguments.push_back(next + 1);
    next += 2;
    if (!options_ended && !read_options(argc, argv, next, options_ended, parsed)) return parsed;
  }
  if (!options_ended) {
    for (int i = next; i < argc; ++i) arguments.push_back(i);
  }
  // Past the options, a word that starts with "--" is an option in the
  // wrong place, or a name that only "--" before it lets through; taking it
  // for an argument would misread the command without a word.
  for (const int i : arguments) {
    if (std::strncmp(argv[i], "--", 2) == 0 && std::strcmp(argv[i], "--") != 0) {
      parsed.request = Request::bad_option;
      parsed.error = message::option_after_arguments(argv[i]);
      return parsed;
    }
  }

  const bool palette_twice = command.options.palette && command.palette_given;
  if (command.options.palette && !palette_twice) {
    command.palette_path = *command.options.palette;
    command.palette_given = true;
  }

  if (command.options.mode == Mode::convert && command.options.palette_out && next == argc) {
    // The palette alone, for an editor: no image named.
    command.palette_only = true;
  } else if (command.options.mode == Mode::convert && argc - next == kFilesArgumentCount) {
    // Exactly two arguments are the input and the output; the seven-argument
    // form never has two.
    command.options.mode = Mode::files;
    command.input_path = argv[next];
    command.output_name = argv[next + 1];
    if (palette_twice) {
      parsed.request = Request::bad_option;
      parsed.error = conflict("--palette", "names the palette as -p does; give one of them");
      return parsed;
    }
    if (Error error = choose_files_format(command)) {
      parsed.request = Request::bad_option;
      parsed.error = std::move(error);
      return parsed;
    }
  } else if (command.options.mode == Mode::convert) {
    if (argc - next < kPositionalCount) return parsed;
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
    if (command.operands.size() < least) return parsed;
    // A write-back matches colours against a palette the user names.
    if (command.options.mode == Mode::encode && !command.palette_given) return parsed;
    if (command.options.mode == Mode::encode && command.options.pattern && command.operands.size() != 2) return parsed;
  }
  if (palette_twice) {
    parsed.request = Request::bad_option;
    parsed.error = conflict("--palette", "names the palette as -p does; give one of them");
    return parsed;
  }
  if (Error error = check_combinations(command)) {
    parsed.request = Request::bad_option;
    parsed.error = std::move(error);
    return parsed;
  }
  parsed.request = Request::run;
  return parsed;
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

std::string help_text() {
  return std::string(kUsageLine) +
         "       dorvask [options] input output\n"
         "       dorvask --batch [options] [-p palette] file-or-folder...\n"
         "       dorvask --info [--json] [options] file-or-folder...\n"
         "       dorvask --encode=CODE [options] -p palette output.img input...\n"
         "  -p palette   palette file of 768 bytes, or 776 with an 8-byte prefix\n"
         "               (default /dos/g/game/data/palette.col)\n"
         "  width        image width in pixels (replaced by the header)\n"
         "  height       image height in pixels (replaced by the header)\n"
         "  size         data block size in bytes (replaced by the header)\n"
         "  compression  compression code; 1 reads the image's 12-byte header\n"
         "  frames       number of frames; -N reads one frame at byte offset N\n"
         "  output       first output file; its last two characters number the frames\n"
         "               (- writes standard output)\n"
         "  input        image file to read (- reads standard input)\n"
         "Numbers are decimal, hexadecimal after 0x, or octal after a leading 0.\n"
         "Options come first, as --name=value or --name value; -- ends them.\n"
         "They may also follow -p palette, but never come among the arguments.\n"
         "Output:\n"
         "  --format=ppm|png|apng\n"
         "                       output format (default ppm); PNG keeps the palette and\n"
         "                       its indices as they are; APNG puts all frames of an\n"
         "                       image in one animated PNG file\n"
         "  --png-level=N|max    PNG compression level from 0 (none) to 12 (smallest),\n"
         "                       default 6 (7 for frames of 2048 x 2048 pixels or more);\n"
         "                       max: level 12 with the row filters by trial\n"
         "  --png-filter=F       PNG row filters: none, sub, up, average, paeth, minsum\n"
         "                       (per row), trial (the smallest of five) or auto (none\n"
         "                       or minsum, the default from level 1 to 12)\n"
         "  --png-compact        PNG: palette cut after the highest index used, at the\n"
         "                       smallest bit depth (1, 2, 4 or 8) that holds it\n"
         "  --transparent=INDEX  PNG: make palette index INDEX fully transparent;\n"
         "                       --encode: the index that fully transparent pixels take\n"
         "  --palette-bits=8|6|auto\n"
         "                       palette values as stored (8, the default), 6-bit VGA\n"
         "                       values shown at full brightness (6), or 6 when every\n"
         "                       value is at most 63 (auto)\n"
         "  --pattern            output is a pattern such as walk%03d.png that numbers\n"
         "                       the frames (--encode: the input pattern names them)\n"
         "  --start-number=N     number of the first frame with --pattern (default 0)\n"
         "  --delay=MS           APNG: each frame shows for MS milliseconds, 0 to 65535\n"
         "                       (default 100); the animation loops forever\n"
         "  --sheet[=COLUMNS]    all frames of an image tiled into one PNG sprite sheet,\n"
         "                       left to right then down, in COLUMNS columns (default:\n"
         "                       as square as the frame count allows)\n"
         "  --gap=N              sheets: N pixels between cells (default 0)\n"
         "  --background=INDEX   sheets: the palette index of the gaps and empty cells\n"
         "                       (default 0)\n"
         "  --scale=N            enlarge every output N times, 1 to 16, by whole pixels\n"
         "                       (nearest neighbour: the indices stay exact)\n"
         "  --palette-out=FILE   also write the palette as shown for editors, in the\n"
         "                       format FILE's extension names: .gpl (GIMP, Inkscape),\n"
         "                       .act (Adobe colour table), .pal (JASC-PAL) or .png\n"
         "                       (a 16 x 16 indexed swatch); with -p alone, only that\n"
         "The form input output:\n"
         "  --palette=FILE       the palette file, as -p names it\n"
         "  --raw=WIDTHxHEIGHT[+OFFSET]\n"
         "                       the input is a raw block of these sides at byte\n"
         "                       OFFSET (default 0), not an IMG file\n"
         "  --code=C             compression code of the raw block (default 0)\n"
         "  --size=N             size of the raw block in bytes (default: what a stored\n"
         "                       block of the frames needs, else the rest of the input)\n"
         "Batch and inspection:\n"
         "  --batch              convert every IMG file named, and every one in the\n"
         "                       folders named, as its header describes it\n"
         "  --info               print one line per IMG file: size, compression code,\n"
         "                       data sizes; no palette needed, nothing written\n"
         "  --json               with --info: one JSON object per line\n"
         "  --frames=auto|N      frames in each image: counted from the block (auto), or\n"
         "                       N (default: auto with --batch and input output, 1 with\n"
         "                       --info)\n"
         "  --recursive          descend into folders\n"
         "  --out-dir=DIR        write under DIR, keeping the folders' tree (default:\n"
         "                       next to each input)\n"
         "  --jobs=N             files converted at once (default: one per processor)\n"
         "  --max-pixels=N       refuse images of more than N pixels, width x height x\n"
         "                       frames (default 268435456 with --batch)\n"
         "  --quiet              no progress line and no warnings\n"
         "  --gallery            with --out-dir: write DIR/index.html, one page that\n"
         "                       shows every output as a thumbnail, grouped by folder\n"
         "Write-back:\n"
         "  --encode=CODE|auto   write the input pictures, one per frame, into an IMG\n"
         "                       file with this compression code, or with the code\n"
         "                       that gives the smallest block\n"
         "  --nearest            map colours the palette lacks to the nearest entry\n"
         "  --keep-out=LIST      indices and ranges, such as 0,240-255, that --nearest\n"
         "                       never picks\n"
         "  --lead=HEX8          the header's four lead bytes in file order, as 8\n"
         "                       hexadecimal digits (default 00000000)\n"
         "  --raw                write the data block alone, without the header\n"
         "  --like=ORIG.IMG      take the code, the lead bytes, the frame count and the\n"
         "                       pictures' size from this IMG file\n"
         "  --verbose            say which code was chosen, the block's size, how to\n"
         "                       convert the file back and how many pixels --nearest\n"
         "                       moved; --batch: each compressed file's size warning, in\n"
         "                       place of their count; with input output, the frames\n"
         "                       and the files written\n"
         "  --force              replace an existing output that is not an IMG file\n"
         "                       (with --raw: that is a picture)\n"
         "Help:\n"
         "  -h, --help           print this help\n"
         "  --version            print the version\n"
         "Examples:\n"
         "  dorvask -p game.col FACE.IMG face.png\n"
         "  dorvask --raw=320x200+4096 -p game.col game.dat title.png\n"
         "  dorvask --like=FACE.IMG -p game.col FACE.IMG face.png\n"
         "  dorvask --format=png --pattern -p game.col 0 0 0 1 8 walk%03d.png walk.img\n"
         "  dorvask --palette-bits=6 -p vga.pal 0 0 0 1 1 face.ppm face.img\n"
         "  dorvask --format=png --transparent=0 -p game.col 0 0 0 1 1 face.png face.img\n"
         "  dorvask -p game.col 0 0 0 1 1 - face.img | pamscale 4 | pnmtopng > face4.png\n"
         "  dorvask --batch --recursive --format=png --out-dir=png -p game.col data\n"
         "  dorvask --batch --recursive --format=png --gallery --out-dir=png -p game.col data\n"
         "  dorvask --format=apng --delay=80 --scale=4 -p game.col 0 0 0 1 8 walk.png walk.img\n"
         "  dorvask --sheet=4 --gap=1 --background=255 -p game.col 0 0 0 1 8 walk.png walk.img\n"
         "  dorvask --batch --recursive --format=apng --out-dir=anim -p game.col data\n"
         "  dorvask -p game.col --palette-out=game.gpl\n"
         "  dorvask --encode=auto --verbose -p game.col FACE.IMG face.png\n";
}

std::vector<std::string_view> option_names() {
  std::vector<std::string_view> names;
  for (const OptionEntry& known : kOptions) names.emplace_back(known.name);
  return names;
}

std::string version_text() { return std::string("dorvask ") + DORVASK_VERSION + "\n"; }

}  // namespace dorvask
