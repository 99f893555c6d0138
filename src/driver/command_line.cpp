#include "driver/command_line.hpp"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/frame_names.hpp"
#include "core/limits.hpp"
#include "output/palette_files.hpp"
#include "platform/paths.hpp"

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

Error conflict(const std::string& option, std::string why) { return message::option_conflict(option, std::move(why)); }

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

// "64x48" or "64x48+100": the sides from 1 to 65535, the offset from 0.
Error raw_block_option(const std::string& option, const std::string& value, Options::RawBlock& raw) {
  const std::size_t x = value.find('x');
  const std::size_t plus = value.find('+');
  const std::string width = value.substr(0, x);
  const std::string height = x == std::string::npos ? std::string() : value.substr(x + 1, plus - std::min(plus, x + 1));
  const auto w = strict_number(width, 1, 0xFFFF);
  const auto h = x == std::string::npos ? std::nullopt : strict_number(height, 1, 0xFFFF);
  const auto offset =
      plus == std::string::npos ? std::optional<std::int64_t>(0) : strict_number(value.substr(plus + 1), 0, INT64_MAX);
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

// ---- The option table -------------------------------------------------------
//
// One row per option: its name, the kind of value it takes, where that
// value goes, the modes and forms it belongs to and its entry in --help.
// Parsing, the conflicts of an option given in a mode it does not belong
// to, and the option entries of --help are all made from these rows; an
// option's effect beyond storing its value is the row's own function and
// the code that reads the Options field.

enum class Value : std::uint8_t {
  flag,      // --name alone; sets `flag`, or calls `apply` with no value
  optional,  // --name alone, or --name=value (never as a separate word); `apply`
  number,    // a number from `low` to `high` for `store`
  choice,    // one of `choices` ("8|6|auto"); its position to `store`
  file,      // a file name, not empty, into `text`
  folder,    // a folder name into `text`; as a separate word it may not start with "-"
  custom,    // a value `apply` reads
};

using Modes = std::uint8_t;
constexpr Modes mode_bit(Mode mode) { return static_cast<Modes>(1u << static_cast<unsigned>(mode)); }
constexpr Modes kConvert = mode_bit(Mode::convert);
constexpr Modes kFiles = mode_bit(Mode::files);
constexpr Modes kBatch = mode_bit(Mode::batch);
constexpr Modes kInfo = mode_bit(Mode::info);
constexpr Modes kEncode = mode_bit(Mode::encode);
// What makes pictures: the seven-argument form, the form INPUT OUTPUT, --batch.
constexpr Modes kConversions = kConvert | kFiles | kBatch;
constexpr Modes kAnyMode = kConversions | kInfo | kEncode;

// Where check_combinations checks that an option given belongs to the
// mode. The first conflict found is the one reported, so each row keeps the
// place among the rules written out there that its check has always had; a
// new option takes the first.
enum class Turn : std::uint8_t {
  first,       // before every other rule: what inspection and write-back cannot use
  pictures,    // right after: what shapes the pictures
  batch,       // after the rules of the raw block
  write_back,  // after the rules of --gallery and --quiet
  placed,      // where check_combinations names the row, or in a rule of the option's own
};

// The option groups of --help, in its order.
enum class Heading : std::uint8_t { output, files_form, batch, write_back };
constexpr const char* kHeadings[] = {"Output:\n", "The form input output:\n", "Batch and inspection:\n",
                                     "Write-back:\n"};

struct HelpEntry {
  Heading heading = Heading::output;
  const char* term = nullptr;  // what follows the name: "=N", "[=COLUMNS]"; none: "=" and the choices
  const char* text = nullptr;  // the description, its lines as --help breaks them
  // In place of either, made from the tables and constants they name.
  std::string (*make_term)() = nullptr;
  std::string (*make_text)() = nullptr;
};

struct OptionRow {
  const char* name;
  Value value;
  std::int64_t low = 0;  // Value::number
  std::int64_t high = 0;
  const char* choices = nullptr;                        // Value::choice
  bool Options::*flag = nullptr;                        // Value::flag
  void (*store)(Options&, std::int64_t) = nullptr;      // Value::number, Value::choice
  std::optional<std::string> Options::*text = nullptr;  // Value::file, Value::folder
  Error (*apply)(Options& options, const std::string& option, const std::string& value) = nullptr;
  bool names_file = false;  // Value::custom: the value is a file's name
  Modes modes = kAnyMode;
  bool batch_like = false;  // also taken by --batch with --like=DATA, the batch write-back
  Turn turn = Turn::first;
  HelpEntry help;
};

template <auto member>
void store(Options& options, std::int64_t value) {
  using Field = typename std::remove_reference_t<decltype(options.*member)>::value_type;
  options.*member = static_cast<Field>(value);
}

// Each row keeps its plain fields on its first line, to read as a row.
// clang-format off
constexpr OptionRow kOptions[] = {
    // Output
    {.name = "--format", .value = Value::custom,
     .apply = [](Options& o, const std::string& option, const std::string& value) -> Error {
       // In any case, as an output's extension is read.
       std::string name = value;
       for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
       const OutputFormat* format = find_output_format(name);
       if (format == nullptr) return bad_value(option, "'" + value + "' is not " + output_format_names(", ", " or "));
       o.format = format->format;
       o.format_given = true;
       return {};
     },
     // --encode refuses it too, after its own options: see check_combinations.
     .modes = kConversions | kEncode,
     .help = {Heading::output, nullptr, nullptr, [] { return "=" + output_format_names("|", "|"); },
              [] {
                return std::string("output format (default ") + output_format(Options{}.format).name +
                       "); PNG keeps the palette and\n"
                       "its indices as they are; APNG puts all frames of an\n"
                       "image in one animated PNG file";
              }}},
    {.name = "--png-level", .value = Value::custom,
     .apply = [](Options& o, const std::string& option, const std::string& value) -> Error {
       if (value == "max") {
         o.png_level = kPngLevelMax;
         return {};
       }
       std::int64_t level = 0;
       if (Error e = number_option(option, value, 0, kPngLevelHighest, level)) return e;
       o.png_level = static_cast<int>(level);
       return {};
     },
     .help = {Heading::output, "=N|max", nullptr, nullptr,
              [] {
                const std::string side = std::to_string(kPngLargeFrameSide);
                return "PNG compression level from 0 (none) to " + std::to_string(kPngLevelHighest) + ", default " +
                       std::to_string(kPngDefaultLevel) + "\n(" + std::to_string(kPngBatchLevel) + " in a batch, " +
                       std::to_string(kPngLargeFrameLevel) + " for frames of " + side + " x " + side +
                       " pixels or\nmore); max: level " + std::to_string(kPngLevelOfMax) +
                       " with the row filters by trial";
              }}},
    // In the order of kPngFilterNames, whose index is the filter.
    {.name = "--png-filter", .value = Value::choice, .choices = "none|sub|up|average|paeth|minsum|trial|auto",
     .store = store<&Options::png_filter>,
     .help = {Heading::output, "=F", nullptr, nullptr,
              [] {
                return "PNG row filters: none, sub, up, average, paeth, minsum\n"
                       "(per row), trial (the smallest of five) or auto (the\n"
                       "smallest of none, minsum and sub, the default from\n"
                       "level 1 to " +
                       std::to_string(kPngLevelHighest) + ")";
              }}},
    {.name = "--png-compact", .value = Value::flag, .flag = &Options::png_compact,
     .help = {Heading::output, "",
              "PNG: palette cut after the highest index used, at the\n"
              "smallest bit depth (1, 2, 4 or 8) that holds it"}},
    {.name = "--transparent", .value = Value::number, .low = 0, .high = 255, .store = store<&Options::transparent>,
     .help = {Heading::output, "=INDEX",
              "PNG: make palette index INDEX fully transparent;\n"
              "--encode: the index that fully transparent pixels take"}},
    {.name = "--palette-bits", .value = Value::choice, .choices = "8|6|auto",
     .store =
         [](Options& o, std::int64_t choice) {
           constexpr PaletteBits kBits[] = {PaletteBits::eight, PaletteBits::six, PaletteBits::detect};
           o.palette_bits = kBits[choice];
         },
     .modes = kConversions | kEncode,
     .help = {Heading::output, nullptr,
              "palette values as stored (8, the default), 6-bit VGA\n"
              "values shown at full brightness (6), or 6 when every\n"
              "value is at most 63 (auto)"}},
    {.name = "--pattern", .value = Value::flag, .flag = &Options::pattern, .modes = kConvert | kFiles | kEncode,
     .turn = Turn::placed,
     .help = {Heading::output, "",
              "output is a pattern such as walk%03d.png that numbers\n"
              "the frames (--encode: the input pattern names them)"}},
    {.name = "--start-number", .value = Value::number, .low = 0, .high = INT32_MAX,
     .store = store<&Options::start_number>,
     .help = {Heading::output, "=N", "number of the first frame with --pattern (default 0)"}},
    {.name = "--delay", .value = Value::number, .low = 0, .high = kMaxDelay, .store = store<&Options::delay>,
     .help = {Heading::output, "=MS",
              "APNG: each frame shows for MS milliseconds, 0 to 65535\n"
              "(default 100); the animation loops forever"}},
    {.name = "--sheet", .value = Value::optional,
     .apply = [](Options& o, const std::string& option, const std::string& value) -> Error {
       o.sheet = true;
       if (value.empty()) return {};
       std::int64_t columns = 0;
       if (Error e = number_option(option, value, 1, kMaxColumns, columns)) return e;
       o.sheet_columns = static_cast<std::uint32_t>(columns);
       return {};
     },
     .modes = kConversions | kEncode, .turn = Turn::pictures,
     .help = {Heading::output, "[=COLUMNS]",
              "all frames of an image tiled into one PNG sprite sheet,\n"
              "left to right then down, in COLUMNS columns (default:\n"
              "as square as the frame count allows); with --like, the\n"
              "write-back reads such a sheet, its gaps ignored"}},
    {.name = "--gap", .value = Value::number, .low = 0, .high = kMaxGap, .store = store<&Options::gap>,
     .help = {Heading::output, "=N", "sheets: N pixels between cells (default 0)"}},
    {.name = "--background", .value = Value::number, .low = 0, .high = 255, .store = store<&Options::background>,
     .help = {Heading::output, "=INDEX",
              "sheets: the palette index of the gaps and empty cells\n"
              "(default 0)"}},
    {.name = "--scale", .value = Value::number, .low = 1, .high = kMaxScale, .store = store<&Options::scale>,
     .modes = kConversions | kEncode, .turn = Turn::pictures,
     .help = {Heading::output, "=N",
              "enlarge every output N times, 1 to 16, by whole pixels\n"
              "(nearest neighbour: the indices stay exact); the\n"
              "write-back reads such pictures, each N x N block one\n"
              "pixel"}},
    {.name = "--palette-out", .value = Value::custom,
     .apply = [](Options& o, const std::string& option, const std::string& value) -> Error {
       if (!is_palette_file_name(value)) {
         return bad_value(option, "'" + value + "' ends in none of " + palette_file_choices());
       }
       o.palette_out = value;
       return {};
     },
     .modes = kConversions, .turn = Turn::pictures,
     .help = {Heading::output, "=FILE",
              "also write the palette as shown for editors, in the\n"
              "format FILE's extension names: .gpl (GIMP, Inkscape),\n"
              ".act (Adobe colour table), .pal (JASC-PAL) or .png\n"
              "(a 16 x 16 indexed swatch); with -p alone, only that"}},
    {.name = "--quiet", .value = Value::flag, .flag = &Options::quiet,
     .help = {Heading::output, "", "no warnings, and no progress line in a batch"}},
    // The form input output
    {.name = "--palette", .value = Value::file, .text = &Options::palette,
     .help = {Heading::files_form, "=FILE", "the palette file, as -p names it"}},
    // --raw=WIDTHxHEIGHT; --raw alone is the write-back's row below.
    {.name = "--raw", .value = Value::optional,
     .apply = [](Options& o, const std::string& option, const std::string& value) -> Error {
       Options::RawBlock raw;
       if (Error e = raw_block_option(option, value, raw)) return e;
       o.raw_block = raw;
       return {};
     },
     .modes = kFiles, .turn = Turn::placed,
     .help = {Heading::files_form, "=WIDTHxHEIGHT[+OFFSET]",
              "the input is a raw block of these sides at byte\n"
              "OFFSET (default 0), not an IMG file"}},
    {.name = "--code", .value = Value::number, .low = 0, .high = 0xFFFF, .store = store<&Options::code>,
     .help = {Heading::files_form, "=C", "compression code of the raw block (default 0)"}},
    {.name = "--size", .value = Value::number, .low = 0, .high = kMaxAddressable, .store = store<&Options::size>,
     .help = {Heading::files_form, "=N",
              "size of the raw block in bytes (default: what a stored\n"
              "block of the frames needs, else the rest of the input)"}},
    // Batch and inspection
    {.name = "--batch", .value = Value::flag,
     .apply = [](Options& o, const std::string& option, const std::string&) {
       // --like or --encode before it: a batch write-back, or a conflict
       // that check_combinations names.
       if (o.mode == Mode::encode) o.mode = Mode::batch;
       return set_mode(o, Mode::batch, option);
     },
     .help = {Heading::batch, "",
              "convert every IMG file named, and every one in the\n"
              "folders named, as its header describes it; with\n"
              "--like=DATA, write pictures back into DATA's IMG files"}},
    {.name = "--info", .value = Value::flag,
     .apply = [](Options& o, const std::string& option, const std::string&) { return set_mode(o, Mode::info, option); },
     .help = {Heading::batch, "",
              "print one line per IMG file: size, compression code,\n"
              "data sizes; no palette needed, nothing written"}},
    {.name = "--json", .value = Value::flag, .flag = &Options::json, .modes = kInfo, .batch_like = true,
     .turn = Turn::placed,
     .help = {Heading::batch, "",
              "with --info, or --batch --like: one JSON object per\n"
              "line"}},
    {.name = "--frames", .value = Value::custom,
     .apply = [](Options& o, const std::string& option, const std::string& value) -> Error {
       if (value == "auto") {
         o.frames.reset();
         return {};
       }
       std::int64_t frames = 0;
       if (number_option(option, value, 1, INT32_MAX, frames)) {
         return bad_value(option, "'" + value + "' is not auto or a number from 1 to " + std::to_string(INT32_MAX));
       }
       o.frames = static_cast<std::int32_t>(frames);
       return {};
     },
     .modes = kBatch | kInfo | kFiles, .turn = Turn::placed,
     .help = {Heading::batch, "=auto|N",
              "frames in each image: counted from the block (auto, the\n"
              "default), or N"}},
    {.name = "--frame", .value = Value::number, .low = 0, .high = INT32_MAX - 1, .store = store<&Options::frame>,
     .modes = kBatch | kFiles,
     .help = {Heading::batch, "=N",
              "convert frame N alone (0 is the first), named as an\n"
              "image of one frame is"}},
    {.name = "--update", .value = Value::flag, .flag = &Options::update, .modes = kBatch,
     .help = {Heading::batch, "",
              "convert only the files whose outputs are missing or\n"
              "older than the file, as cp -u copies"}},
    {.name = "--recursive", .value = Value::flag, .flag = &Options::recursive, .modes = kBatch | kInfo,
     .turn = Turn::batch,
     .help = {Heading::batch, "", "descend into folders"}},
    {.name = "--out-dir", .value = Value::folder, .text = &Options::out_dir, .modes = kBatch, .turn = Turn::batch,
     .help = {Heading::batch, "=DIR",
              "write under DIR, keeping the folders' tree (default:\n"
              "next to each input)"}},
    {.name = "--jobs", .value = Value::number, .low = 1, .high = kMaxJobs, .store = store<&Options::jobs>,
     .modes = kBatch | kInfo, .turn = Turn::batch,
     .help = {Heading::batch, "=N", "files converted at once (default: one per processor)"}},
    {.name = "--max-pixels", .value = Value::number, .low = 1, .high = INT64_MAX, .store = store<&Options::max_pixels>,
     .modes = kConversions,
     .help = {Heading::batch, "=N",
              "refuse images of more than N pixels, width x height x\n"
              "frames (default 268435456 with --batch)"}},
    {.name = "--gallery", .value = Value::flag, .flag = &Options::gallery, .modes = kBatch, .turn = Turn::placed,
     .help = {Heading::batch, "",
              "with --out-dir: write DIR/index.html, one page that\n"
              "shows every output as a thumbnail, grouped by folder"}},
    // Write-back
    {.name = "--encode", .value = Value::custom,
     .apply = [](Options& o, const std::string& option, const std::string& value) -> Error {
       // In a batch write-back, the code of every file written.
       if (o.mode != Mode::batch) {
         if (Error e = set_mode(o, Mode::encode, option)) return e;
       }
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
     },
     .help = {Heading::write_back, "=CODE|auto",
              "write the input pictures, one per frame (or one\n"
              "animated PNG of them all), into an IMG file with this\n"
              "compression code, or with the code that gives the\n"
              "smallest block"}},
    {.name = "--nearest", .value = Value::flag, .flag = &Options::nearest, .modes = kEncode, .batch_like = true, .turn = Turn::write_back,
     .help = {Heading::write_back, "", "map colours the palette lacks to the nearest entry"}},
    {.name = "--keep-out", .value = Value::custom,
     .apply = [](Options& o, const std::string& option, const std::string& value) {
       return index_set_option(option, value, o.keep_out);
     },
     .modes = kEncode, .batch_like = true, .turn = Turn::write_back,
     .help = {Heading::write_back, "=LIST",
              "indices and ranges, such as 0,240-255, that --nearest\n"
              "never picks"}},
    {.name = "--lead", .value = Value::custom,
     .apply = [](Options& o, const std::string& option, const std::string& value) -> Error {
       const bool hex = value.size() == 8 && std::all_of(value.begin(), value.end(), [](char c) {
                          return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                        });
       if (!hex) return bad_value(option, "'" + value + "' is not 8 hexadecimal digits");
       o.lead = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 16));
       return {};
     },
     .modes = kEncode, .turn = Turn::write_back,
     .help = {Heading::write_back, "=HEX8",
              "the header's four lead bytes in file order, as 8\n"
              "hexadecimal digits (default: those of the IMG file\n"
              "replaced, else 00000000)"}},
    // --raw alone; --raw=WIDTHxHEIGHT is the form input output's row above.
    {.name = "--raw", .value = Value::flag, .flag = &Options::raw, .modes = kEncode, .turn = Turn::write_back,
     .help = {Heading::write_back, "", "write the data block alone, without the header"}},
    {.name = "--like", .value = Value::custom,
     .apply = [](Options& o, const std::string& option, const std::string& value) -> Error {
       if (o.mode != Mode::encode && o.mode != Mode::convert && o.mode != Mode::batch) {
         return conflict(option, "does not combine with --info");
       }
       if (value.empty()) return bad_value(option, "the file name is empty");
       if (o.mode != Mode::batch) o.mode = Mode::encode;
       o.like = value;
       return {};
     },
     .names_file = true,
     .help = {Heading::write_back, "=ORIG.IMG",
              "take the code, the lead bytes, the frame count and the\n"
              "pictures' size from this IMG file; with --batch, DATA\n"
              "is a folder whose IMG files take the pictures back"}},
    {.name = "--changed-only", .value = Value::flag, .flag = &Options::changed_only, .modes = kBatch,
     .turn = Turn::placed,
     .help = {Heading::write_back, "",
              "--batch --like: write only the files whose pictures\n"
              "changed"}},
    {.name = "--in-place", .value = Value::flag, .flag = &Options::in_place, .modes = kBatch, .turn = Turn::placed,
     .help = {Heading::write_back, "",
              "--batch --like: the output folder may be DATA itself\n"
              "(the default without --out-dir); each changed file is\n"
              "replaced whole, the others are not touched"}},
    {.name = "--verbose", .value = Value::flag, .flag = &Options::verbose, .modes = kEncode | kBatch | kFiles,
     .turn = Turn::write_back,
     .help = {Heading::write_back, "",
              "say which code was chosen, the block's size, how to\n"
              "convert the file back and how many pixels --nearest\n"
              "moved; with --batch or input output: a compressed\n"
              "block's size note and each unclear frame count; with\n"
              "input output, the frames and the files written"}},
    {.name = "--force", .value = Value::flag, .flag = &Options::force, .modes = kEncode, .turn = Turn::write_back,
     .help = {Heading::write_back, "",
              "replace an existing output that is not an IMG file\n"
              "(with --raw: that is a picture)"}},
};
// clang-format on

constexpr std::size_t kOptionCount = std::size(kOptions);
// The rows given on the command line, by their place in kOptions.
using GivenRows = std::bitset<kOptionCount>;

bool takes_value(const OptionRow& row) { return row.value != Value::flag; }

// A name has one row, or two: --name alone and --name=value.
const OptionRow* find_option(std::string_view name, bool with_value) {
  const OptionRow* found = nullptr;
  for (const OptionRow& row : kOptions) {
    if (name != row.name) continue;
    if (found == nullptr || takes_value(row) == with_value) found = &row;
    if (takes_value(row) == with_value) break;
  }
  return found;
}

const OptionRow& row_named(std::string_view name) { return *find_option(name, true); }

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
        return conflict("--sheet", "writes one PNG picture; it goes with an output that ends in .png");
      }
      return {};
    }
  }
  return message::output_extension();
}

std::string mode_name(Mode mode) {
  switch (mode) {
    case Mode::convert:
      return "the seven-argument form";
    case Mode::batch:
      return "--batch";
    case Mode::info:
      return "--info";
    case Mode::encode:
      return "--encode";
    case Mode::files:
      return "the form INPUT OUTPUT";
  }
  return {};
}

// What an option given in a mode it does not belong to is told: the modes
// it goes with, or, for what makes pictures, the mode that takes none.
std::string goes_with(Modes modes, Mode mode) {
  if ((modes & kConvert) != 0) return "goes with conversions, not " + mode_name(mode);
  std::vector<std::string> names;
  for (const Mode each : {Mode::encode, Mode::batch, Mode::info, Mode::files}) {
    if ((modes & mode_bit(each)) != 0) names.push_back(mode_name(each));
  }
  std::string text = "goes with";
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += i == 0 ? " " : i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

Error mode_rule(const OptionRow& row, const GivenRows& given, const Options& options) {
  const Mode mode = options.mode;
  if (!given[static_cast<std::size_t>(&row - kOptions)] || (row.modes & mode_bit(mode)) != 0) return {};
  if (row.batch_like && is_batch_write_back(options)) return {};
  return conflict(row.name, goes_with(row.modes, mode));
}

Error mode_rules(Turn turn, const GivenRows& given, const Options& options) {
  for (const OptionRow& row : kOptions) {
    if (row.turn != turn) continue;
    if (Error error = mode_rule(row, given, options)) return error;
  }
  return {};
}

// What --batch takes with --like=DATA and without it: the write-back's
// options, and the conversion's that say how the pictures were written.
Error check_batch_write_back(const Options& o) {
  if (o.mode != Mode::batch) return {};
  if (!o.like) {
    if (o.encode_given) return conflict("--encode", "goes with none of --batch, --info and --encode but itself");
    for (const auto& [given, name] :
         {std::pair{o.changed_only, "--changed-only"}, std::pair{o.in_place, "--in-place"}}) {
      if (given) return conflict(name, "goes with --like=DATA, the folder of IMG files the pictures go back into");
    }
    return {};
  }
  // Nothing is converted: what only shapes new pictures has no place.
  for (const auto& [given, name] :
       {std::pair{o.png_level.has_value(), "--png-level"}, std::pair{o.png_filter.has_value(), "--png-filter"},
        std::pair{o.png_compact, "--png-compact"}, std::pair{o.delay.has_value(), "--delay"},
        std::pair{o.background.has_value(), "--background"}, std::pair{o.palette_out.has_value(), "--palette-out"},
        std::pair{o.gallery, "--gallery"}, std::pair{o.max_pixels.has_value(), "--max-pixels"}}) {
    if (given) return conflict(name, "goes with conversions, not --batch --like");
  }
  if (o.frames) {
    return conflict("--frames", "does not combine with --batch --like, which takes each file's frames from its block");
  }
  if (!o.keep_out.empty() && !o.nearest) return conflict("--keep-out", "goes with --nearest");
  if (!o.keep_out.empty() && std::all_of(o.keep_out.begin(), o.keep_out.end(), [](bool out) { return out; })) {
    return conflict("--keep-out", "leaves no palette entry for --nearest");
  }
  if (!o.out_dir && !o.in_place) {
    return conflict("--batch --like", "writes under --out-dir=MOD, or into DATA itself with --in-place");
  }
  return {};
}

// Options that only some modes or formats take: first the mode rules of
// the rows, in their turns among the rules that say more.
Error check_combinations(const CommandLine& command, const GivenRows& given) {
  const Options& o = command.options;
  const bool png = o.format == Format::png || o.format == Format::apng || o.sheet;
  const bool files = o.mode == Mode::files;
  const auto placed = [&](std::string_view name) { return mode_rule(row_named(name), given, o); };
  // Inspection reads headers only: nothing it prints depends on what the
  // first turns check, and a write-back makes no pictures.
  if (Error error = mode_rules(Turn::first, given, o)) return error;
  if (Error error = mode_rules(Turn::pictures, given, o)) return error;
  if (o.sheet && o.format_given && o.format != Format::png) {
    return conflict("--sheet", "writes one PNG picture; it goes with --format=png or no --format");
  }
  if (o.delay && o.format != Format::apng) return conflict("--delay", "goes with --format=apng");
  if (o.pattern && (o.mode == Mode::convert || files) && (o.sheet || o.format == Format::apng)) {
    return conflict("--pattern", "names a file for each frame; an animation or a sheet is one file");
  }
  if (o.gap && !o.sheet) return conflict("--gap", "goes with --sheet");
  if (o.background && !o.sheet) return conflict("--background", "goes with --sheet");
  // The write-back reads a sheet's cells and never its gaps.
  if (o.background && o.mode == Mode::encode) return conflict("--background", "goes with conversions, not --encode");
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
  if (o.transparent && o.mode != Mode::encode && !is_batch_write_back(o) && !png) {
    return conflict("--transparent", "goes with --format=png (PPM has no transparency)");
  }
  if (o.pattern && o.mode != Mode::convert && o.mode != Mode::encode && !files) {
    return conflict("--pattern", "does not combine with --batch or --info, which name their outputs themselves");
  }
  const bool output_is_pattern = files && NamePattern::parse(command.output_name, "--pattern").ok();
  if (o.start_number && !o.pattern && !output_is_pattern) {
    return conflict("--start-number", "goes with --pattern");
  }
  if (Error error = placed("--frames")) return error;
  if (o.raw_block && !files) return conflict("--raw=WIDTHxHEIGHT", "goes with the form INPUT OUTPUT");
  if (o.code && !o.raw_block) return conflict("--code", "goes with --raw=WIDTHxHEIGHT");
  if (o.size && !o.raw_block) return conflict("--size", "goes with --raw=WIDTHxHEIGHT");
  if (Error error = mode_rules(Turn::batch, given, o)) return error;
  if (Error error = placed("--json")) return error;
  if (o.gallery) {
    if (Error error = placed("--gallery")) return error;
    // Its page belongs with the outputs, never among a game's own files.
    if (!o.out_dir) return conflict("--gallery", "goes with --out-dir, at whose top it writes index.html");
    if (!browsers_show(output_format(o.sheet ? Format::sheet : o.format))) {
      return conflict("--gallery", "shows pictures a browser opens; add " + browser_format_options());
    }
  }
  if (o.quiet && o.verbose) return conflict("--verbose", "does not combine with --quiet");
  if (Error error = mode_rules(Turn::write_back, given, o)) return error;
  if (Error error = check_batch_write_back(o)) return error;
  if (o.mode == Mode::encode) {
    if (o.format_given) return conflict("--format", "goes with conversions, not --encode");
    // A sheet does not say how large its cells are nor how many hold a frame.
    if (o.sheet && !o.like)
      return conflict("--sheet", "takes the frames' size and count from the original; add --like");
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

// "8, 6 or auto" of "8|6|auto".
std::string choice_list(std::string_view choices) {
  std::string list(choices.substr(0, choices.find('|')));
  for (std::size_t bar = choices.find('|'); bar != std::string_view::npos;) {
    const std::size_t next = choices.find('|', bar + 1);
    list += next == std::string_view::npos ? " or " : ", ";
    list += choices.substr(bar + 1, next == std::string_view::npos ? next : next - bar - 1);
    bar = next;
  }
  return list;
}

// The value as the row's kind reads it, and its effect on the options.
Error apply_row(const OptionRow& row, Options& o, const std::string& option, const std::string& value) {
  switch (row.value) {
    case Value::flag:
      if (row.flag == nullptr) return row.apply(o, option, value);
      o.*row.flag = true;
      return {};
    case Value::optional:
    case Value::custom:
      return row.apply(o, option, value);
    case Value::number: {
      std::int64_t number = 0;
      if (Error e = number_option(option, value, row.low, row.high, number)) return e;
      row.store(o, number);
      return {};
    }
    case Value::choice: {
      const std::string_view choices = row.choices;
      std::int64_t index = 0;
      for (std::size_t at = 0; at <= choices.size(); ++index) {
        const std::size_t bar = std::min(choices.find('|', at), choices.size());
        if (choices.substr(at, bar - at) == value) {
          row.store(o, index);
          return {};
        }
        at = bar + 1;
      }
      return bad_value(option, "'" + value + "' is not " + choice_list(choices));
    }
    case Value::file:
    case Value::folder:
      if (value.empty()) {
        return bad_value(option, row.value == Value::file ? "the file name is empty" : "the folder name is empty");
      }
      o.*row.text = value;
      return {};
  }
  return {};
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
  std::vector<std::string_view> names;
  for (const OptionRow& row : kOptions) {
    if (std::find(names.begin(), names.end(), row.name) == names.end()) names.emplace_back(row.name);
  }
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

// Reads the options from argv[next] on: each "--name=value" or "--name
// value"; "--" ends them, and then sets `ended`. False, with `parsed`
// saying why, for a mistake or a request for the help or the version.
// Each row used is marked in `given`, each option's words kept in `values`.
bool read_options(int argc, const char* const* argv, int& next, bool& ended, ParsedArguments& parsed, GivenRows& given,
                  GivenValues& values) {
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
    const OptionRow* known = find_option(name, equals != std::string::npos);
    if (known == nullptr) {
      parsed.request = Request::bad_option;
      const std::optional<std::string_view> near = nearest_option(name);
      parsed.error = near ? message::option_unknown_near(name, std::string(*near)) : message::option_unknown(name);
      return false;
    }
    std::string value;
    if (known->value != Value::flag && known->value != Value::optional) {
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else if (next < argc) {
        value = argv[next++];
        if (Error error = check_separate_value(*known, name, value)) {
          parsed.request = Request::bad_option;
          parsed.error = std::move(error);
          return false;
        }
      } else {
        parsed.request = Request::bad_option;
        parsed.error = message::option_needs_value(name);
        return false;
      }
    } else if (known->value == Value::optional && equals != std::string::npos) {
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
    const bool bare = equals == std::string::npos && (known->value == Value::flag || known->value == Value::optional);
    const std::string as_given = bare ? name : name + "=" + value;
    if (const auto [earlier, first] = values.try_emplace(name, as_given); !first && earlier->second != as_given) {
      parsed.request = Request::bad_option;
      parsed.error = message::option_twice(earlier->second, as_given);
      return false;
    }
    if (Error error = apply_row(*known, parsed.command.options, name, value)) {
      parsed.request = Request::bad_option;
      parsed.error = std::move(error);
      return false;
    }
    given.set(static_cast<std::size_t>(known - kOptions));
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
  command.words.assign(argv + 1, argv + argc);
  int next = 1;
  bool options_ended = false;
  GivenRows given;
  GivenValues values;
  // Options come before the palette switch, after it, or both.
  if (!read_options(argc, argv, next, options_ended, parsed, given, values)) return parsed;

  // The words to check, in the order given: the palette's name, unless a
  // "--" came before it, and the arguments, unless one came before them.
  std::vector<int> arguments;
  if (next < argc && is_palette_switch(argv[next])) {
    if (next + 1 >= argc) return parsed;
    command.palette_path = argv[next + 1];
    command.palette_given = true;
    if (!options_ended) arguments.push_back(next + 1);
    next += 2;
    if (!options_ended && !read_options(argc, argv, next, options_ended, parsed, given, values)) return parsed;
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
  if (command.options.mode == Mode::files) {
    if (Error error = choose_files_format(command)) {
      parsed.request = Request::bad_option;
      parsed.error = std::move(error);
      return parsed;
    }
  }
  if (Error error = check_combinations(command, given)) {
    parsed.request = Request::bad_option;
    parsed.error = std::move(error);
    return parsed;
  }
  parsed.request = Request::run;
  return parsed;
}

namespace {

// The form a command line's words point to, for a usage message: the mode
// an option names, else the seven-argument form for three words or more, or
// one that is a number; the form INPUT OUTPUT for one or two words; none for
// no words at all.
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
      if (name == "--batch") return Mode::batch;
      if (name == "--info") return Mode::info;
      if (name == "--encode" || name == "--like") return Mode::encode;
      const OptionRow* row = find_option(name, equals != std::string::npos);
      const bool separate_value = row != nullptr && row->value != Value::flag && row->value != Value::optional;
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
    for (const OptionRow& row : kOptions) {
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
  for (const OptionRow& row : kOptions) {
    if (std::find(names.begin(), names.end(), row.name) == names.end()) names.emplace_back(row.name);
  }
  return names;
}

std::string version_text() { return std::string("dorvask ") + DORVASK_VERSION + "\n"; }

}  // namespace dorvask
