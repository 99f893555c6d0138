/*
 * Holds the constant table of options and the few lookups that reach it. find_option turns a name
 * into a pointer to its row, apply_row stores or reads a value by that row's kind, and row_index
 * turns the same row into its bit of GivenRows. The rows are compile-time constants, so pointers
 * and references to them stay valid for the whole run and no call has to come before another. Row
 * order matters: --help lists the entries of a heading in it, and a row's position is its index.
 * The two --raw rows share a name and are told apart by whether they take a value.
 */
#include "driver/command_line/option_table.hpp"

#include <climits>
#include <iterator>

#include "core/limits.hpp"
#include "driver/command_line/option_values.hpp"
#include "output/formats.hpp"

namespace dorvask::cli {

namespace {

// Beyond this many jobs a batch gains nothing but memory use.
constexpr unsigned kMaxJobs = 1024;
// An APNG frame's delay is a 16-bit numerator over 1000.
constexpr std::int64_t kMaxDelay = 0xFFFF;
// Sheet gaps beyond this make pictures too wide for any output.
constexpr std::int64_t kMaxGap = 0xFFFF;

// One row per option: its name, the kind of value it takes, where that
// value goes, the modes and forms it belongs to and its entry in --help.
// Parsing, the refusal of an option given in a mode it does not belong to,
// and the option entries of --help are all made from these rows; an
// option's effect beyond storing its value is its reader
// (command_line/option_values.cpp) and the code that reads the Options
// field.
//
// Each row keeps its plain fields on its first line, to read as a row.
// clang-format off
constexpr OptionRow kRows[] = {
    // Output
    {.name = "--format", .value = Value::custom, .apply = read_format,
     // --encode refuses it too, after its own options: see the combination rules.
     .modes = kConversions | kEncode,
     .help = {Heading::output, nullptr, nullptr, [] { return std::string("=").append(output_format_names("|", "|")); },
              [] {
                // The default's name is looked up from a freshly built Options, so the help
                // follows the field's initial value and needs no edit when that changes. Starting
                // with a std::string is what makes the chain of + join text, as two plain literals
                // cannot be added. The lambda captures nothing, which lets it convert to the plain
                // function pointer make_text. Each newline starts a line that add_entry pads to
                // the option column, and add_entry does no wrapping of its own, so the breaks have
                // to be placed here by hand.
                return std::string("output format (default ") + output_format(Options{}.format).name +
                       "); PNG keeps the palette and\n"
                       "its indices as they are; APNG puts all frames of an\n"
                       "image in one animated PNG file";
              }}},
    {.name = "--png-level", .value = Value::custom, .apply = read_png_level,
     .help = {Heading::output, "=N|max", nullptr, nullptr,
              [] {
                // Converted once because the sentence gives it twice, as the width and as the
                // height of a large frame.
                const std::string side = std::to_string(kPngLargeFrameSide);
                // The levels come from the constants so that the help cannot drift from the code:
                // read_png_level refuses a number above the same kPngLevelHighest that is printed
                // here. The word max is described apart from the range because that reader tests
                // for it before it tries a number. The line breaks sit in the literals around the
                // numbers, so a constant that gains digits makes its own line longer and does not
                // move the break; look at the printed width after changing one.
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
                // Adjacent literals are joined before any + applies, so this is one literal, then
                // the number, then the closing bracket. The names here are prose only: what
                // reaches Options::png_filter is the position of the word in the row's choices.
                // For --png-filter=paeth, apply_row counts none 0, sub 1, up 2, average 3, paeth 4
                // and passes 4 to store. A filter added or moved therefore has to change in
                // choices and in kPngFilterNames together, and in this text for the reader.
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
    {.name = "--palette-bits", .value = Value::choice, .choices = "8|6|auto", .store = store_palette_bits,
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
    {.name = "--sheet", .value = Value::optional, .apply = read_sheet,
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
    {.name = "--palette-out", .value = Value::custom, .apply = read_palette_out,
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
    {.name = "--raw", .value = Value::optional, .apply = read_raw_block,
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
    {.name = "--batch", .value = Value::flag, .apply = read_batch,
     .names_form = Mode::batch,
     .help = {Heading::batch, "",
              "convert every IMG file named, and every one in the\n"
              "folders named, as its header describes it; with\n"
              "--like=DATA, write pictures back into DATA's IMG files"}},
    {.name = "--info", .value = Value::flag, .apply = read_info,
     .names_form = Mode::info,
     .help = {Heading::batch, "",
              "print one line per IMG file: size, compression code,\n"
              "data sizes; no palette needed, nothing written"}},
    {.name = "--json", .value = Value::flag, .flag = &Options::json, .modes = kInfo, .batch_like = true,
     .turn = Turn::placed,
     .help = {Heading::batch, "",
              "with --info, or --batch --like: one JSON object per\n"
              "line"}},
    {.name = "--frames", .value = Value::custom, .apply = read_frames,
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
    {.name = "--encode", .value = Value::custom, .apply = read_encode,
     .names_form = Mode::encode,
     .help = {Heading::write_back, "=CODE|auto",
              "write the input pictures, one per frame (or one\n"
              "animated PNG of them all), into an IMG file with this\n"
              "compression code, or with the code that gives the\n"
              "smallest block"}},
    {.name = "--nearest", .value = Value::flag, .flag = &Options::nearest, .modes = kEncode, .batch_like = true, .turn = Turn::write_back,
     .help = {Heading::write_back, "", "map colours the palette lacks to the nearest entry"}},
    {.name = "--keep-out", .value = Value::custom, .apply = read_keep_out,
     .modes = kEncode, .batch_like = true, .turn = Turn::write_back,
     .help = {Heading::write_back, "=LIST",
              "indices and ranges, such as 0,240-255, that --nearest\n"
              "never picks"}},
    {.name = "--lead", .value = Value::custom, .apply = read_lead,
     .modes = kEncode, .turn = Turn::write_back,
     .help = {Heading::write_back, "=HEX8",
              "the header's four lead bytes in file order, as 8\n"
              "hexadecimal digits (default: those of the IMG file\n"
              "replaced, else 00000000)"}},
    // --raw alone; --raw=WIDTHxHEIGHT is the form input output's row above.
    {.name = "--raw", .value = Value::flag, .flag = &Options::raw, .modes = kEncode, .turn = Turn::write_back,
     .help = {Heading::write_back, "", "write the data block alone, without the header"}},
    {.name = "--like", .value = Value::custom, .apply = read_like,
     .names_file = true,
     .names_form = Mode::encode,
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
static_assert(std::size(kRows) <= kMostOptionRows, "GivenRows holds a bit per row");

}  // namespace

// The span covers the array itself and copies nothing. Walk it by reference, as help_text and
// option_names do: a row copied into a loop variable has an address outside the table and can no
// longer be given to row_index. A name with two rows turns up twice, which is why option_names
// drops repeats.
std::span<const OptionRow> option_rows() { return kRows; }

// The index is the distance from the start of the table, so the argument must be an element of
// kRows itself, as option_rows, find_option and row_named give it; for a copy of a row the
// subtraction has no defined result. The row of --format gives 0 and that of --png-level gives 1.
// The two --raw rows give different indexes, so a GivenRows set can tell which of them was used.
// The static_assert on the table's size keeps the result below 64, the width of that set.
// Inserting a row shifts the indexes after it, so never write one as a literal.
std::size_t row_index(const OptionRow& row) { return static_cast<std::size_t>(&row - kRows); }

// The name comes without its "=" part, and with_value says whether there was one. A row whose form
// fits is preferred, else the name's first row is returned, so a result does not prove that the
// form fits. --raw=64x48 finds the row that takes a value and --raw alone finds the flag.
// --quiet=1 still finds the flag row of --quiet, and --format without "=" finds its only row,
// which takes a value. The caller has to compare the two, as pointed_mode does with
// takes_separate_value before it skips a word.
const OptionRow* find_option(std::string_view name, bool with_value) {
  // Stays null until a row of that name is met, which is how an unknown option is reported to the
  // caller.
  const OptionRow* found = nullptr;
  // By reference, because the address of the loop variable is what gets returned; a copy would
  // leave a dangling pointer and break row_index.
  for (const OptionRow& row : kRows) {
    // Compares whole names, case included, and accepts no abbreviations: --frame and --frames are
    // separate rows, and --fram matches neither.
    if (name != row.name) continue;
    // The first row of the name is kept even when its form does not fit, and a later one replaces
    // it only when its form does. For --raw alone, the WIDTHxHEIGHT row comes first in the table
    // and is kept for the moment; the write-back's flag row further down then fits and takes its
    // place. For --raw=64x48 the first row fits at once.
    if (found == nullptr || takes_value(row) == with_value) found = &row;
    // A fitting row ends the search, so if two rows had the same name and the same form, the
    // earlier would win and the later could never be found.
    if (takes_value(row) == with_value) break;
  }
  // Null for an unknown name, else the fitting row or, failing that, the name's first row.
  return found;
}

// The name must be in the table, since the pointer is followed without a test; use it for names
// written in the code, and find_option for words a user typed. Asking for the form with a value
// settles the one double name: row_named("--raw") is the row of WIDTHxHEIGHT, not the write-back's
// flag. A plain flag such as --quiet is still found, through find_option's fallback to the name's
// first row. To reach the flag row of --raw, call find_option with false.
const OptionRow& row_named(std::string_view name) { return *find_option(name, true); }

}  // namespace dorvask::cli
