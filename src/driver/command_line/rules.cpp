#include "driver/command_line/rules.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/frame_names.hpp"
#include "driver/command_line/facts.hpp"
#include "output/formats.hpp"

namespace dorvask::cli {

namespace {

using namespace fact;

// ---- The rules ------------------------------------------------------------------

enum class Kind : std::uint8_t {
  refuse,   // refuses `option` for `why`, or for what `make_why` says
  modes,    // the mode rules of the option rows of `turn`
  mode_of,  // the mode rule of `option`'s row
  check,    // a refusal `check` makes, of a message of its own
};

struct Rule {
  const char* option = nullptr;
  Facts when{};    // the rule applies when every one of these holds
  Facts unless{};  // and none of these
  const char* why = nullptr;
  std::string (*make_why)(const CommandLine&) = nullptr;
  Kind kind = Kind::refuse;
  Turn turn = Turn::placed;
  Error (*check)(const CommandLine&) = nullptr;
};

constexpr Rule modes_in(Turn turn) { return {.kind = Kind::modes, .turn = turn}; }
constexpr Rule mode_of(const char* option, Facts when = {}) {
  return {.option = option, .when = when, .kind = Kind::mode_of};
}
constexpr Rule check_by(Error (*check)(const CommandLine&), Facts when) {
  return {.when = when, .kind = Kind::check, .check = check};
}

constexpr const char* kGoesWithPng = "goes with --format=png";
constexpr const char* kGoesWithData = "goes with --like=DATA, the folder of IMG files the pictures go back into";
constexpr const char* kGoesWithBatchData =
    "goes with --batch --like=DATA, the folder of IMG files the pictures go back into";
constexpr const char* kNotWrittenBack = "goes with conversions, not --batch --like";

std::string gallery_formats(const CommandLine&) {
  return "shows pictures a browser opens; add " + browser_format_options();
}

std::string stdout_frames_why(const CommandLine& command) {
  return "standard output holds one PNG frame, not " + std::to_string(command.frame_count) +
         "; use --pattern to write each frame to its own file";
}

Error pattern_parses(const CommandLine& command) {
  const std::string& pattern = command.options.mode == Mode::encode ? command.operands[1] : command.output_name;
  if (Result<NamePattern> parsed = NamePattern::parse(pattern, "--pattern"); !parsed.ok()) return parsed.error();
  return {};
}

// In the order they are checked: the first that refuses is the one
// reported, so a rule's place decides which of two mistakes is named.
// clang-format off
constexpr Rule kRules[] = {
    // Inspection reads headers only: nothing it prints depends on what the
    // first turns check, and a write-back makes no pictures.
    modes_in(Turn::first),
    modes_in(Turn::pictures),
    {"--sheet", sheet | format_given, format_png, "writes one PNG picture; it goes with --format=png or no --format"},
    {"--delay", delay, apng, "goes with --format=apng"},
    {"--pattern", pattern | output_named | sheet, {}, "names a file for each frame; an animation or a sheet is one file"},
    {"--pattern", pattern | output_named | apng, {}, "names a file for each frame; an animation or a sheet is one file"},
    {"--gap", gap, sheet, "goes with --sheet"},
    {"--background", background, sheet, "goes with --sheet"},
    // The write-back reads a sheet's cells and never its gaps.
    {"--background", background | encode, {}, "goes with conversions, not --encode"},
    {"--png-level", png_level, png_written, kGoesWithPng},
    {"--png-filter", png_filter, png_written, kGoesWithPng},
    {"--png-compact", png_compact, png_written, kGoesWithPng},
    // Each frame's palette would be cut at its own highest index, and the
    // frames of an animation share the first frame's palette and depth.
    {"--png-compact", png_compact | apng, {}, "cuts each frame's palette on its own; an animation's frames share one"},
    {"--transparent", transparent, writes_back | png, "goes with --format=png (PPM has no transparency)"},
    {"--pattern", pattern, legacy | files | encode,
     "does not combine with --batch or --info, which name their outputs themselves"},
    {"--start-number", start_number, pattern | output_pattern, "goes with --pattern"},
    mode_of("--frames"),
    {"--raw=WIDTHxHEIGHT", raw_block, files, "goes with the form INPUT OUTPUT"},
    {"--code", code, raw_block, "goes with --raw=WIDTHxHEIGHT"},
    {"--size", size, raw_block, "goes with --raw=WIDTHxHEIGHT"},
    modes_in(Turn::batch),
    mode_of("--json"),
    mode_of("--gallery", gallery),
    // Its page belongs with the outputs, never among a game's own files.
    {"--gallery", gallery, out_dir, "goes with --out-dir, at whose top it writes index.html"},
    {"--gallery", gallery | gallery_unseen, {}, nullptr, gallery_formats},
    {"--verbose", quiet | verbose, {}, "does not combine with --quiet"},
    modes_in(Turn::write_back),
    // Given to any other form they would be taken and do nothing.
    {"--changed-only", changed_only, batch, kGoesWithBatchData},
    {"--in-place", in_place, batch, kGoesWithBatchData},
    // A batch that converts takes none of the write-back's own.
    {"--encode", batch | encode_given, like, kOneModeOnly},
    {"--changed-only", batch | changed_only, like, kGoesWithData},
    {"--in-place", batch | in_place, like, kGoesWithData},
    // Nothing is converted: what only shapes new pictures has no place.
    {"--png-level", batch_write_back | png_level, {}, kNotWrittenBack},
    {"--png-filter", batch_write_back | png_filter, {}, kNotWrittenBack},
    {"--png-compact", batch_write_back | png_compact, {}, kNotWrittenBack},
    {"--delay", batch_write_back | delay, {}, kNotWrittenBack},
    {"--background", batch_write_back | background, {}, kNotWrittenBack},
    {"--palette-out", batch_write_back | palette_out, {}, kNotWrittenBack},
    {"--gallery", batch_write_back | gallery, {}, kNotWrittenBack},
    {"--max-pixels", batch_write_back | max_pixels, {}, kNotWrittenBack},
    {"--frames", batch_write_back | frames, {},
     "does not combine with --batch --like, which takes each file's frames from its block"},
    {"--format", encode | format_given, {}, "goes with conversions, not --encode"},
    // A sheet does not say how large its cells are nor how many hold a frame.
    {"--sheet", encode | sheet, like, "takes the frames' size and count from the original; add --like"},
    {"--keep-out", writes_back | keep_out, nearest, "goes with --nearest"},
    {"--lead", encode | raw | lead, {}, "does not combine with --raw, which writes no header"},
    {"--keep-out", writes_back | keep_out_all, {}, "leaves no palette entry for --nearest"},
    {"--encode", encode | operand_stdin, {}, "reads and writes files; - (a standard stream) is not one"},
    {"--batch --like", batch_write_back, out_dir | in_place,
     "writes under --out-dir=MOD, or into DATA itself with --in-place"},
    // Before the pattern is parsed: "-" is never a pattern, and saying so
    // would hide the reason.
    {"--pattern", pattern | output_named | output_stdout, {}, "does not combine with the output -, standard output"},
    check_by(pattern_parses, pattern),
    {"--format=png", legacy | output_stdout | stdout_frames, {}, nullptr, stdout_frames_why},
};
// clang-format on

// ---- The mode rules of the option rows -----------------------------------------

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
  if (!given[row_index(row)] || (row.modes & mode_bit(mode)) != 0) return {};
  if (row.batch_like && is_batch_write_back(options)) return {};
  return refuse(row.name, goes_with(row.modes, mode));
}

Error mode_rules(Turn turn, const GivenRows& given, const Options& options) {
  for (const OptionRow& row : option_rows()) {
    if (row.turn != turn) continue;
    if (Error error = mode_rule(row, given, options)) return error;
  }
  return {};
}

}  // namespace

Error refuse(const std::string& option, std::string why) { return message::option_conflict(option, std::move(why)); }

Error check_combinations(const CommandLine& command, const GivenRows& given) {
  const Facts facts = facts_of(command);
  for (const Rule& rule : kRules) {
    if (!facts.all_of(rule.when) || facts.any_of(rule.unless)) continue;
    Error error;
    switch (rule.kind) {
      case Kind::refuse:
        error = refuse(rule.option, rule.make_why != nullptr ? rule.make_why(command) : rule.why);
        break;
      case Kind::modes:
        error = mode_rules(rule.turn, given, command.options);
        break;
      case Kind::mode_of:
        error = mode_rule(row_named(rule.option), given, command.options);
        break;
      case Kind::check:
        error = rule.check(command);
        break;
    }
    if (error) return error;
  }
  return {};
}

}  // namespace dorvask::cli
