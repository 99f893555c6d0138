#include "driver/command_line.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "output/frame_names.hpp"

namespace dorvask {

namespace {

constexpr int kPositionalCount = 7;
// Beyond this many jobs a batch gains nothing but memory use.
constexpr unsigned kMaxJobs = 1024;

bool is_palette_switch(const char* argument) { return argument[0] == '-' && argument[1] == 'p'; }

bool is_only_argument(int argc, const char* const* argv, const char* text) {
  return argc == 2 && std::strcmp(argv[1], text) == 0;
}

Error bad_value(const std::string& option, std::string why) {
  Error error = make_error(ErrorCode::option_bad_value, option);
  error.text2 = std::move(why);
  return error;
}

Error conflict(const std::string& option, std::string why) {
  Error error = make_error(ErrorCode::option_conflict, option);
  error.text2 = std::move(why);
  return error;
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
};

Error set_flag(bool& flag) {
  flag = true;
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
       if (format == nullptr) return bad_value(option, "'" + value + "' is not ppm or png");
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
       std::int64_t frames = 0;
       if (Error e = number_option(option, value, 1, INT32_MAX, frames)) return e;
       o.frames = static_cast<std::int32_t>(frames);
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
    {"--encode", true,
     [](Options& o, const std::string& option, const std::string& value) -> Error {
       if (Error e = set_mode(o, Mode::encode, option)) return e;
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
    {"--raw", false, [](Options& o, const std::string&, const std::string&) { return set_flag(o.raw); }},
    {"--verbose", false, [](Options& o, const std::string&, const std::string&) { return set_flag(o.verbose); }},
};

const OptionEntry* find_option(std::string_view name) {
  const auto found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                  [name](const OptionEntry& known) { return name == known.name; });
  return found == std::end(kOptions) ? nullptr : found;
}

// Options that only some modes or formats take.
Error check_combinations(const CommandLine& command) {
  const Options& o = command.options;
  const bool batch_like = o.mode == Mode::batch || o.mode == Mode::info;
  const bool png = o.format == Format::png;
  if (o.mode == Mode::info) {
    // Inspection reads headers only: nothing it prints depends on these.
    if (o.format_given) return conflict("--format", "goes with conversions, not --info");
    if (o.palette_bits_given) return conflict("--palette-bits", "goes with conversions, not --info");
    if (o.max_pixels) return conflict("--max-pixels", "goes with conversions, not --info");
  }
  if (o.mode == Mode::encode && o.max_pixels) return conflict("--max-pixels", "goes with conversions, not --encode");
  if (o.png_level && (!png || o.mode == Mode::encode || o.mode == Mode::info)) {
    return conflict("--png-level", "goes with --format=png");
  }
  if (o.png_filter && (!png || o.mode == Mode::encode || o.mode == Mode::info)) {
    return conflict("--png-filter", "goes with --format=png");
  }
  if (o.png_compact && (!png || o.mode == Mode::encode || o.mode == Mode::info)) {
    return conflict("--png-compact", "goes with --format=png");
  }
  if (o.transparent && o.mode != Mode::encode && !png) {
    return conflict("--transparent", "goes with --format=png (PPM has no transparency)");
  }
  if (o.pattern && o.mode != Mode::convert && o.mode != Mode::encode) {
    return conflict("--pattern", "does not combine with --batch or --info, which name their outputs themselves");
  }
  if (o.start_number && !o.pattern) return conflict("--start-number", "goes with --pattern");
  if (o.frames && !batch_like) return conflict("--frames", "goes with --batch or --info");
  if (o.recursive && !batch_like) return conflict("--recursive", "goes with --batch or --info");
  if (o.out_dir && o.mode != Mode::batch) return conflict("--out-dir", "goes with --batch");
  if (o.jobs && !batch_like) return conflict("--jobs", "goes with --batch or --info");
  if (o.quiet && o.mode != Mode::batch) return conflict("--quiet", "goes with --batch");
  if (o.json && o.mode != Mode::info) return conflict("--json", "goes with --info");
  if (o.mode != Mode::encode) {
    if (o.nearest) return conflict("--nearest", "goes with --encode");
    if (!o.keep_out.empty()) return conflict("--keep-out", "goes with --encode");
    if (o.lead) return conflict("--lead", "goes with --encode");
    if (o.raw) return conflict("--raw", "goes with --encode");
    if (o.verbose) return conflict("--verbose", "goes with --encode");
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
  if (o.mode == Mode::convert && o.pattern && command.output_name == "-") {
    return conflict("--pattern", "does not combine with the output -, standard output");
  }
  if (o.pattern) {
    const std::string& pattern = o.mode == Mode::encode ? command.operands[1] : command.output_name;
    if (Result<NamePattern> parsed = NamePattern::parse(pattern, "--pattern"); !parsed.ok()) return parsed.error();
  }
  if (o.mode == Mode::convert && command.output_name == "-") {
    // Frames counted as the conversion will count them.
    const std::int32_t frames = command.frame_count > 1 ? command.frame_count : 1;
    if (!output_format(o.format).streams_frames && frames > 1) {
      return conflict("--format=png", "standard output holds one PNG frame, not " + std::to_string(frames) +
                                          "; use --pattern to write each frame to its own file");
    }
  }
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
  // Options: each "--name=value" or "--name value"; "--" ends them.
  while (next < argc && std::strncmp(argv[next], "--", 2) == 0) {
    const std::string argument = argv[next++];
    if (argument == "--") break;
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    if (name == "--help" || name == "--version") {
      parsed.request = name == "--help" ? Request::help : Request::version;
      return parsed;
    }
    const OptionEntry* known = find_option(name);
    if (known == nullptr) {
      parsed.request = Request::bad_option;
      parsed.error = make_error(ErrorCode::option_unknown, name);
      return parsed;
    }
    std::string value;
    if (known->takes_value) {
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else if (next < argc) {
        value = argv[next++];
      } else {
        parsed.request = Request::bad_option;
        parsed.error = make_error(ErrorCode::option_needs_value, name);
        return parsed;
      }
    } else if (equals != std::string::npos) {
      parsed.request = Request::bad_option;
      parsed.error = make_error(ErrorCode::option_takes_no_value, name);
      return parsed;
    }
    if (Error error = known->apply(command.options, name, value)) {
      parsed.request = Request::bad_option;
      parsed.error = std::move(error);
      return parsed;
    }
  }

  if (next < argc && is_palette_switch(argv[next])) {
    if (next + 1 >= argc) return parsed;
    command.palette_path = argv[next + 1];
    command.palette_given = true;
    next += 2;
  }

  if (command.options.mode == Mode::convert) {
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
  }
  return kUsageLine;
}

std::string help_text() {
  return std::string(kUsageLine) +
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
         "Output:\n"
         "  --format=ppm|png     output format (default ppm); PNG keeps the palette and\n"
         "                       its indices as they are\n"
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
         "Batch and inspection:\n"
         "  --batch              convert every IMG file named, and every one in the\n"
         "                       folders named, as its header describes it\n"
         "  --info               print one line per IMG file: size, compression code,\n"
         "                       data sizes; no palette needed, nothing written\n"
         "  --json               with --info: one JSON object per line\n"
         "  --frames=N           frames in each image (default 1)\n"
         "  --recursive          descend into folders\n"
         "  --out-dir=DIR        write under DIR, keeping the folders' tree (default:\n"
         "                       next to each input)\n"
         "  --jobs=N             files converted at once (default: one per processor)\n"
         "  --max-pixels=N       refuse images of more than N pixels, width x height x\n"
         "                       frames (default 268435456 with --batch)\n"
         "  --quiet              no progress line and no warnings\n"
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
         "  --verbose            say which code was chosen, the block's size and how to\n"
         "                       convert the file back\n"
         "Help:\n"
         "  -h, --help           print this help\n"
         "  --version            print the version\n"
         "Examples:\n"
         "  dorvask --format=png --pattern -p game.col 0 0 0 1 8 walk%03d.png walk.img\n"
         "  dorvask --palette-bits=6 -p vga.pal 0 0 0 1 1 face.ppm face.img\n"
         "  dorvask --format=png --transparent=0 -p game.col 0 0 0 1 1 face.png face.img\n"
         "  dorvask -p game.col 0 0 0 1 1 - face.img | pamscale 4 | pnmtopng > face4.png\n"
         "  dorvask --batch --recursive --format=png --out-dir=png -p game.col data\n"
         "  dorvask --encode=auto --verbose -p game.col FACE.IMG face.png\n";
}

std::vector<std::string_view> option_names() {
  std::vector<std::string_view> names;
  for (const OptionEntry& known : kOptions) names.emplace_back(known.name);
  return names;
}

std::string version_text() { return std::string("dorvask ") + DORVASK_VERSION + "\n"; }

}  // namespace dorvask
