/*
 * Condenses a parsed command line into one set of yes-or-no facts, a bit each, so that rules can
 * test combinations with all_of and any_of. The set is a snapshot: a later change to the options,
 * output name or operands does not reach it.
 */
#include "driver/command_line/facts.hpp"

#include <algorithm>

#include "core/frame_names.hpp"
#include "output/formats.hpp"

namespace dorvask::cli {

using namespace fact;

Facts facts_of(const CommandLine& command) {
  const Options& o = command.options;
  Facts facts;
  // Only ever adds a bit, so a false condition leaves the set as it was and the calls may stand in
  // any order.
  const auto hold = [&facts](Fact fact, bool holds) {
    if (holds) facts = facts | fact;
  };
  hold(legacy, o.mode == Mode::convert);
  hold(files, o.mode == Mode::files);
  hold(batch, o.mode == Mode::batch);
  hold(info, o.mode == Mode::info);
  hold(encode, o.mode == Mode::encode);
  hold(like, o.like.has_value());
  hold(batch_write_back, is_batch_write_back(o));
  hold(writes_back, o.mode == Mode::encode || is_batch_write_back(o));
  hold(output_named, o.mode == Mode::convert || o.mode == Mode::files);
  hold(format_given, o.format_given);
  hold(format_png, o.format == Format::png);
  hold(apng, o.format == Format::apng);
  hold(sheet, o.sheet);
  const bool any_png = o.format == Format::png || o.format == Format::apng || o.sheet;
  hold(png, any_png);
  // With --sheet, a batch holds both png and png_written, but --info holds png alone.
  hold(png_written, any_png && o.mode != Mode::encode && o.mode != Mode::info);
  hold(pattern, o.pattern);
  // The name is parsed only in the two-argument form; a failed parse just leaves the fact out, and
  // its error is dropped.
  hold(output_pattern, o.mode == Mode::files && NamePattern::parse(command.output_name, "--pattern").ok());
  hold(output_stdout, command.output_name == "-");
  // Frames counted as the conversion will count them.
  const OutputFormat& format = output_format(o.format);
  // Holds whatever the output is; output_stdout tells separately whether it is "-". Three frames
  // in a one_file format do not count.
  hold(stdout_frames, !format.streams_frames && !format.one_file && !o.sheet && command.frame_count > 1);
  hold(gallery_unseen, !browsers_show(output_format(frames_format(o))));
  hold(delay, o.delay.has_value());
  hold(gap, o.gap.has_value());
  hold(background, o.background.has_value());
  hold(png_level, o.png_level.has_value());
  hold(png_filter, o.png_filter.has_value());
  hold(png_compact, o.png_compact);
  hold(transparent, o.transparent.has_value());
  hold(start_number, o.start_number.has_value());
  hold(raw_block, o.raw_block.has_value());
  hold(code, o.code.has_value());
  hold(size, o.size.has_value());
  hold(frames, o.frames.has_value());
  hold(max_pixels, o.max_pixels.has_value());
  hold(palette_out, o.palette_out.has_value());
  hold(gallery, o.gallery);
  hold(out_dir, o.out_dir.has_value());
  hold(quiet, o.quiet);
  hold(verbose, o.verbose);
  hold(encode_given, o.encode_given);
  hold(nearest, o.nearest);
  hold(keep_out, !o.keep_out.empty());
  // all_of is true of an empty range, so without the first test an absent set would count as
  // keeping out every entry.
  hold(keep_out_all,
       !o.keep_out.empty() && std::all_of(o.keep_out.begin(), o.keep_out.end(), [](bool out) { return out; }));
  hold(lead, o.lead.has_value());
  hold(raw, o.raw);
  hold(changed_only, o.changed_only);
  hold(in_place, o.in_place);
  hold(operand_stdin, std::find(command.operands.begin(), command.operands.end(), "-") != command.operands.end());
  return facts;
}

}  // namespace dorvask::cli
