/*
 * Turns a parsed command line into one image conversion, or into a palette file alone. convert()
 * runs the steps in order: it opens the input, gets the palette, writes any palette file, and then
 * decodes with the request from legacy_read() into the files chosen by frame_files_for(). The
 * first step to fail returns its error and ends the run.
 */
#include "driver/convert.hpp"

#include "core/frame_names.hpp"
#include "core/messages.hpp"
#include "driver/common.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"

namespace dorvask {

LegacyRead legacy_read(const CommandLine& command) {
  LegacyRead read;
  ReadRequest& request = read.request;
  request.read_header = command.read_header;
  request.legacy_warnings = true;
  request.given.width = command.width;
  request.given.height = command.height;
  request.given.data_size = command.data_size;
  request.given.compression = command.compression;
  request.given.frames = command.frame_count;
  request.max_pixels = command.options.max_pixels;
  // A negative frame count is one frame whose data starts at that offset; a
  // count of 0 is one frame.
  if (request.given.frames < 0) {
    // Widened to 64 bits before the negation, since the lowest 32-bit value has no positive
    // counterpart: -512 gives offset 512 and one frame.
    read.offset = static_cast<std::uint64_t>(-std::int64_t{request.given.frames});
    request.given.frames = 1;
  }
  if (request.given.frames == 0) request.given.frames = 1;
  return read;
}

// The returned object may keep a pointer to `reads`, so `reads` must outlive it.
std::unique_ptr<FrameFiles> frame_files_for(const CommandLine& command, const ReadFiles& reads) {
  if (command.output_name == "-") return std::make_unique<StreamFiles>(platform::kStandardOutput, "standard output");
  // Every name the frames will have is checked before the first is
  // written.
  const auto none_read = [reads = &reads](const NamedFiles::Namer& name, std::int32_t frames) -> Error {
    for (std::int32_t k = 0; k < frames; ++k) {
      if (Error error = reads->check(name(k))) return error;
    }
    return {};
  };
  if (command.options.pattern) {
    // The command line's check has already accepted the pattern.
    Result<NamePattern> pattern = NamePattern::parse(command.output_name, "--pattern");
    const std::int64_t start = command.options.start_number.value_or(0);
    // The pattern is moved into the lambda, which outlives this call. The sum is 64-bit, so a
    // large start number plus k does not wrap at 32 bits; with start 5, frame 0 is named with 5.
    NamedFiles::Namer name = [pattern = pattern.take(), start](std::int32_t k) { return pattern.name(start + k); };
    return std::make_unique<NamedFiles>(name,
                                        [name, none_read](std::int32_t frames) { return none_read(name, frames); });
  }
  const NumberedNames names(command.output_name);
  NamedFiles::Namer name = [names](std::int32_t k) { return names.name(k); };
  return std::make_unique<NamedFiles>(name, [names, name, none_read](std::int32_t frames) {
    // Goes first, so a count the numbering refuses ends here before a name is formed for it.
    if (Error error = names.check(frames)) return error;
    return none_read(name, frames);
  });
}

Error convert(const CommandLine& command, RunContext& run) {
  if (command.palette_only) {
    const Result<Palette>& shown = run.palette();
    if (!shown.ok()) return shown.error();
    run.read_palette();
    return run.write_palette_out();
  }
  if (command.output_name == "-" && platform::is_terminal(platform::kStandardOutput)) return message::terminal_output();

  Result<ImageInput> input = ImageInput::open(command.input_path);
  if (!input.ok()) return input.error();
  const LegacyRead read = legacy_read(command);
  if (read.offset != 0) input.value().skip(read.offset);

  // Looked at only after the input has opened, so when both fail the input's error is the one
  // returned.
  const Result<Palette>& palette = run.palette();
  if (!palette.ok()) return palette.error();
  // Both calls precede the palette file's writing and the frame name checks, which compare against
  // what run.reads() holds.
  run.read_input_argument(command.input_path);
  run.read_palette();
  if (Error error = run.write_palette_out()) return error;
  const std::unique_ptr<FrameFiles> files = frame_files_for(command, run.reads());
  // Quiet drops warnings only; errors still reach the caller as the return value.
  const WarningSink shown = [&](const Error& warning) {
    if (!command.options.quiet) run.report(warning);
  };
  return convert_image(input.value(), read.request, output_for(command.options),
                       rendering_for(command.options, palette.value()), *files, shown);
}

}  // namespace dorvask
