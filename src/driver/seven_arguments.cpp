/*
 * Runs one conversion of the seven-argument form, from its arguments to the call of convert_image.
 * The arguments become a read request and a starting offset, and the output name becomes a stream
 * or a set of named files. The palette and the input are recorded in the run before output names
 * are checked against them.
 */
#include "driver/seven_arguments.hpp"

#include "core/frame_names.hpp"
#include "core/messages.hpp"
#include "driver/common.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"

namespace dorvask {

LegacyRead legacy_read(const SevenArguments& arguments, std::optional<std::uint64_t> max_pixels) {
  LegacyRead read;
  ReadRequest& request = read.request;
  request.read_header = arguments.read_header;
  request.legacy_warnings = true;
  request.given.width = arguments.width;
  request.given.height = arguments.height;
  request.given.data_size = arguments.data_size;
  request.given.compression = arguments.compression;
  request.given.frames = arguments.frame_count;
  request.max_pixels = max_pixels;
  // A negative frame count is one frame whose data starts at that offset; a
  // count of 0 is one frame.
  if (request.given.frames < 0) {
    // Widened to 64 bits before negation, since the lowest 32-bit value has no positive 32-bit
    // counterpart. A count of -16 gives offset 16 and one frame.
    read.offset = static_cast<std::uint64_t>(-std::int64_t{request.given.frames});
    request.given.frames = 1;
  }
  if (request.given.frames == 0) request.given.frames = 1;
  return read;
}

// The named files keep a pointer to `reads`, not a copy, so `reads` must outlive the returned
// object.
std::unique_ptr<FrameFiles> frame_files_for(const SevenArgumentRequest& request, const ReadFiles& reads) {
  if (request.output == "-") return std::make_unique<StreamFiles>(platform::kStandardOutput, "standard output");
  // Every name the frames will have is checked before the first is
  // written.
  const auto none_read = [reads = &reads](const NamedFiles::Namer& name, std::int32_t frames) -> Error {
    for (std::int32_t k = 0; k < frames; ++k) {
      if (Error error = reads->check(name(k))) return error;
    }
    return {};
  };
  if (request.pattern) {
    // The command line's check has already accepted the pattern.
    Result<NamePattern> pattern = NamePattern::parse(request.output, "--pattern");
    // Held in 64 bits so that adding k cannot overflow 32 bits; with a start of 10, frame 2 is
    // named with 12.
    const std::int64_t start = request.start_number;
    NamedFiles::Namer name = [pattern = pattern.take(), start](std::int32_t k) { return pattern.name(start + k); };
    return std::make_unique<NamedFiles>(name,
                                        [name, none_read](std::int32_t frames) { return none_read(name, frames); });
  }
  const NumberedNames names(request.output);
  NamedFiles::Namer name = [names](std::int32_t k) { return names.name(k); };
  return std::make_unique<NamedFiles>(name, [names, name, none_read](std::int32_t frames) {
    // The numbering is checked for the whole count before single names are looked up among the
    // files read.
    if (Error error = names.check(frames)) return error;
    return none_read(name, frames);
  });
}

Error convert_seven_arguments(const SevenArgumentRequest& request, RunContext& run) {
  if (request.output == "-" && platform::is_terminal(platform::kStandardOutput)) return message::terminal_output();

  Result<ImageInput> input = ImageInput::open(request.input);
  if (!input.ok()) return input.error();
  const LegacyRead read = legacy_read(request.arguments, request.max_pixels);
  // Moves the input to the offset before convert_image reads from it.
  if (read.offset != 0) input.value().skip(read.offset);

  const Result<Palette>& palette = run.palette();
  if (!palette.ok()) return palette.error();
  // Must precede write_palette_out(), whose check would otherwise miss the input. Coming after the
  // palette does no harm: if both are one file, the input's lower kind takes over the entry.
  run.read_input_argument(request.input);
  if (Error error = run.write_palette_out()) return error;
  const std::unique_ptr<FrameFiles> files = frame_files_for(request, run.reads());
  const WarningSink shown = [&](const Error& warning) {
    // Quiet drops warnings only; errors still reach the caller as the return value.
    if (!request.quiet) run.report(warning);
  };
  Rendering rendering = request.style.rendering;
  rendering.palette = palette.value();
  return convert_image(input.value(), read.request, *request.style.format, rendering, *files, shown);
}

}  // namespace dorvask
