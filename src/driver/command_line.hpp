// The command line: options first, then the converter's own arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "input/palette.hpp"
#include "output/formats.hpp"

namespace dorvask {

inline constexpr const char* kDefaultPalettePath = "/dos/g/game/data/palette.col";
inline constexpr const char* kUsageLine =
    "usage: dorvask [-p palette] width height size compression frames output input\n";
inline constexpr const char* kBatchUsageLine = "usage: dorvask --batch [options] [-p palette] file-or-folder...\n";
inline constexpr const char* kInfoUsageLine = "usage: dorvask --info [--json] [options] file-or-folder...\n";
inline constexpr const char* kEncodeUsageLine =
    "usage: dorvask --encode=CODE [options] -p palette output.img input...\n";
inline constexpr const char* kFilesUsageLine = "usage: dorvask [options] input output\n";
// After the usage lines of every form but the seven-argument one.
inline constexpr const char* kUsageHint = "dorvask --help tells more\n";
inline constexpr const char* kBatchWriteBackUsageLine =
    "usage: dorvask --batch --like=DATA --out-dir=MOD [options] [-p palette] pictures...\n";

// A number as strtol reads it with base 0, clamped to the signed 32-bit range.
std::int32_t parse_number(const char* text);

// `files` is the two-argument form, INPUT OUTPUT, told from the
// seven-argument conversion by its count of arguments.
enum class Mode : std::uint8_t { convert, batch, info, encode, files };

// A list of palette indices and ranges, such as 0,240-255.
using IndexSet = std::vector<bool>;  // 256 entries

struct Options {
  Mode mode = Mode::convert;
  Format format = Format::ppm;
  bool format_given = false;
  std::optional<int> png_level;  // kPngLevelMax for max
  std::optional<PngFilter> png_filter;
  bool png_compact = false;
  std::optional<std::uint8_t> transparent;
  PaletteBits palette_bits = PaletteBits::eight;
  bool pattern = false;
  std::optional<std::int64_t> start_number;
  // Pictures to look at
  std::optional<std::uint16_t> delay;  // APNG, milliseconds
  bool sheet = false;
  std::optional<std::uint32_t> sheet_columns;
  std::optional<std::uint32_t> gap;
  std::optional<std::uint8_t> background;
  std::optional<unsigned> scale;
  std::optional<std::string> palette_out;
  // Batch and inspection
  std::optional<std::int32_t> frames;  // none: as the form counts them
  std::optional<std::int32_t> frame;   // --frame: that frame alone, 0 the first
  bool update = false;                 // --update: only outputs missing or older than their input
  bool recursive = false;
  std::optional<std::string> out_dir;
  std::optional<unsigned> jobs;
  std::optional<std::uint64_t> max_pixels;
  bool quiet = false;
  bool gallery = false;
  bool json = false;
  // Write-back
  std::optional<std::uint16_t> encode_code;  // none: auto
  bool nearest = false;
  IndexSet keep_out;
  std::optional<std::uint32_t> lead;
  bool raw = false;
  bool verbose = false;
  bool force = false;               // replace an output that is not what the write-back writes
  bool encode_given = false;        // --encode, as against a mode --like chose
  std::optional<std::string> like;  // --like: the IMG file whose form the output takes; a folder in a batch
  // The batch write-back (--batch --like=FOLDER)
  bool changed_only = false;  // only the files whose pictures changed are written
  bool in_place = false;      // the output folder may be the originals' own
  // The two-argument form's raw input
  struct RawBlock {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint64_t offset = 0;
  };
  std::optional<RawBlock> raw_block;   // --raw=WIDTHxHEIGHT[+OFFSET]
  std::optional<std::uint16_t> code;   // --code
  std::optional<std::uint32_t> size;   // --size
  std::optional<std::string> palette;  // --palette
};

struct CommandLine {
  Options options;
  std::string palette_path = kDefaultPalettePath;
  bool palette_given = false;
  // The seven positional arguments of a conversion.
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint32_t data_size = 0;
  std::uint16_t compression = 0;
  std::int32_t frame_count = 1;
  bool read_header = true;
  // --palette-out with no image to convert.
  bool palette_only = false;
  std::string output_name;
  std::string input_path;
  // Files and folders of a batch or an inspection; output then inputs of
  // a write-back.
  std::vector<std::string> operands;
  // Every word after the program's name, as given: the operands are the
  // last of them.
  std::vector<std::string> words;
};

// A batch that writes pictures back into the IMG files of a folder.
inline bool is_batch_write_back(const Options& options) { return options.mode == Mode::batch && options.like; }

// The format the frames are written in: a sheet with --sheet, else --format's.
inline Format frames_format(const Options& options) { return options.sheet ? Format::sheet : options.format; }

enum class Request : std::uint8_t { run, usage, help, version, bad_option };

struct ParsedArguments {
  Request request = Request::usage;
  CommandLine command;
  Error error;  // for Request::bad_option
};

ParsedArguments parse_arguments(int argc, const char* const* argv);

// The usage line of the command's mode.
const char* usage_line(Mode mode);

// What a command line that cannot run is told after its error, if any: the
// usage line of the form its words point to (the seven-argument form's
// alone, as it always was), or of every form when they point to none, and
// then kUsageHint.
std::string usage_text(int argc, const char* const* argv, Mode mode);

std::string help_text();

// Every option the command line takes, as "--name".
std::vector<std::string_view> option_names();
std::string version_text();

}  // namespace dorvask
