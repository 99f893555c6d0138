#include "driver/command_line/rules.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "core/frame_names.hpp"
#include "output/formats.hpp"

namespace dorvask::cli {

namespace {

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

// What --batch takes with --like=DATA and without it: the write-back's
// options, and the conversion's that say how the pictures were written.
Error check_batch_write_back(const Options& o) {
  if (o.mode != Mode::batch) return {};
  if (!o.like) {
    if (o.encode_given) return refuse("--encode", "goes with none of --batch, --info and --encode but itself");
    for (const auto& [given, name] :
         {std::pair{o.changed_only, "--changed-only"}, std::pair{o.in_place, "--in-place"}}) {
      if (given) return refuse(name, "goes with --like=DATA, the folder of IMG files the pictures go back into");
    }
    return {};
  }
  // Nothing is converted: what only shapes new pictures has no place.
  for (const auto& [given, name] :
       {std::pair{o.png_level.has_value(), "--png-level"}, std::pair{o.png_filter.has_value(), "--png-filter"},
        std::pair{o.png_compact, "--png-compact"}, std::pair{o.delay.has_value(), "--delay"},
        std::pair{o.background.has_value(), "--background"}, std::pair{o.palette_out.has_value(), "--palette-out"},
        std::pair{o.gallery, "--gallery"}, std::pair{o.max_pixels.has_value(), "--max-pixels"}}) {
    if (given) return refuse(name, "goes with conversions, not --batch --like");
  }
  if (o.frames) {
    return refuse("--frames", "does not combine with --batch --like, which takes each file's frames from its block");
  }
  if (!o.keep_out.empty() && !o.nearest) return refuse("--keep-out", "goes with --nearest");
  if (!o.keep_out.empty() && std::all_of(o.keep_out.begin(), o.keep_out.end(), [](bool out) { return out; })) {
    return refuse("--keep-out", "leaves no palette entry for --nearest");
  }
  if (!o.out_dir && !o.in_place) {
    return refuse("--batch --like", "writes under --out-dir=MOD, or into DATA itself with --in-place");
  }
  return {};
}

}  // namespace

Error refuse(const std::string& option, std::string why) { return message::option_conflict(option, std::move(why)); }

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
    return refuse("--sheet", "writes one PNG picture; it goes with --format=png or no --format");
  }
  if (o.delay && o.format != Format::apng) return refuse("--delay", "goes with --format=apng");
  if (o.pattern && (o.mode == Mode::convert || files) && (o.sheet || o.format == Format::apng)) {
    return refuse("--pattern", "names a file for each frame; an animation or a sheet is one file");
  }
  if (o.gap && !o.sheet) return refuse("--gap", "goes with --sheet");
  if (o.background && !o.sheet) return refuse("--background", "goes with --sheet");
  // The write-back reads a sheet's cells and never its gaps.
  if (o.background && o.mode == Mode::encode) return refuse("--background", "goes with conversions, not --encode");
  if (o.png_level && (!png || o.mode == Mode::encode || o.mode == Mode::info)) {
    return refuse("--png-level", "goes with --format=png");
  }
  if (o.png_filter && (!png || o.mode == Mode::encode || o.mode == Mode::info)) {
    return refuse("--png-filter", "goes with --format=png");
  }
  if (o.png_compact && (!png || o.mode == Mode::encode || o.mode == Mode::info)) {
    return refuse("--png-compact", "goes with --format=png");
  }
  // Each frame's palette would be cut at its own highest index, and the
  // frames of an animation share the first frame's palette and depth.
  if (o.png_compact && o.format == Format::apng) {
    return refuse("--png-compact", "cuts each frame's palette on its own; an animation's frames share one");
  }
  if (o.transparent && o.mode != Mode::encode && !is_batch_write_back(o) && !png) {
    return refuse("--transparent", "goes with --format=png (PPM has no transparency)");
  }
  if (o.pattern && o.mode != Mode::convert && o.mode != Mode::encode && !files) {
    return refuse("--pattern", "does not combine with --batch or --info, which name their outputs themselves");
  }
  const bool output_is_pattern = files && NamePattern::parse(command.output_name, "--pattern").ok();
  if (o.start_number && !o.pattern && !output_is_pattern) {
    return refuse("--start-number", "goes with --pattern");
  }
  if (Error error = placed("--frames")) return error;
  if (o.raw_block && !files) return refuse("--raw=WIDTHxHEIGHT", "goes with the form INPUT OUTPUT");
  if (o.code && !o.raw_block) return refuse("--code", "goes with --raw=WIDTHxHEIGHT");
  if (o.size && !o.raw_block) return refuse("--size", "goes with --raw=WIDTHxHEIGHT");
  if (Error error = mode_rules(Turn::batch, given, o)) return error;
  if (Error error = placed("--json")) return error;
  if (o.gallery) {
    if (Error error = placed("--gallery")) return error;
    // Its page belongs with the outputs, never among a game's own files.
    if (!o.out_dir) return refuse("--gallery", "goes with --out-dir, at whose top it writes index.html");
    if (!browsers_show(output_format(o.sheet ? Format::sheet : o.format))) {
      return refuse("--gallery", "shows pictures a browser opens; add " + browser_format_options());
    }
  }
  if (o.quiet && o.verbose) return refuse("--verbose", "does not combine with --quiet");
  if (Error error = mode_rules(Turn::write_back, given, o)) return error;
  if (Error error = check_batch_write_back(o)) return error;
  if (o.mode == Mode::encode) {
    if (o.format_given) return refuse("--format", "goes with conversions, not --encode");
    // A sheet does not say how large its cells are nor how many hold a frame.
    if (o.sheet && !o.like) return refuse("--sheet", "takes the frames' size and count from the original; add --like");
    if (!o.keep_out.empty() && !o.nearest) return refuse("--keep-out", "goes with --nearest");
    if (o.raw && o.lead) return refuse("--lead", "does not combine with --raw, which writes no header");
    if (!o.keep_out.empty() && std::all_of(o.keep_out.begin(), o.keep_out.end(), [](bool out) { return out; })) {
      return refuse("--keep-out", "leaves no palette entry for --nearest");
    }
    for (const std::string& operand : command.operands) {
      if (operand == "-") return refuse("--encode", "reads and writes files; - (a standard stream) is not one");
    }
  }
  // Before the pattern is parsed: "-" is never a pattern, and saying so would
  // hide the reason.
  if ((o.mode == Mode::convert || files) && o.pattern && command.output_name == "-") {
    return refuse("--pattern", "does not combine with the output -, standard output");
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
      return refuse("--format=png", "standard output holds one PNG frame, not " + std::to_string(frames) +
                                        "; use --pattern to write each frame to its own file");
    }
  }
  return {};
}

}  // namespace dorvask::cli
