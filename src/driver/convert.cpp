#include "driver/convert.hpp"

#include <unistd.h>

#include "driver/file_jobs.hpp"
#include "input/palette.hpp"
#include "output/frame_names.hpp"

namespace dorvask {

Rendering rendering_for(const Options& options, const Palette& palette) {
  Rendering rendering;
  rendering.palette = palette;
  rendering.transparent = options.transparent;
  rendering.png_level = options.png_level;
  rendering.png_filter = options.png_filter;
  rendering.png_compact = options.png_compact;
  rendering.threads = available_processors();
  return rendering;
}

LegacyRead legacy_read(const CommandLine& command) {
  LegacyRead read;
  ReadRequest& request = read.request;
  request.read_header = command.read_header;
  request.given.width = command.width;
  request.given.height = command.height;
  request.given.data_size = command.data_size;
  request.given.compression = command.compression;
  request.given.frames = command.frame_count;
  request.max_pixels = command.options.max_pixels;
  // A negative frame count is one frame whose data starts at that offset; a
  // count of 0 is one frame.
  if (request.given.frames < 0) {
    read.offset = static_cast<std::uint64_t>(-std::int64_t{request.given.frames});
    request.given.frames = 1;
  }
  if (request.given.frames == 0) request.given.frames = 1;
  return read;
}

std::unique_ptr<FrameFiles> frame_files_for(const CommandLine& command) {
  if (command.output_name == "-") return std::make_unique<StreamFiles>(STDOUT_FILENO, "standard output");
  if (command.options.pattern) {
    // The command line's check has already accepted the pattern.
    Result<NamePattern> pattern = NamePattern::parse(command.output_name, "--pattern");
    const std::int64_t start = command.options.start_number.value_or(0);
    return std::make_unique<NamedFiles>(
        [pattern = pattern.take(), start](std::int32_t k) { return pattern.name(start + k); });
  }
  const NumberedNames names(command.output_name);
  return std::make_unique<NamedFiles>([names](std::int32_t k) { return names.name(k); },
                                      [names](std::int32_t frames) { return names.check(frames); });
}

Error convert(const CommandLine& command, const WarningSink& warn) {
  if (command.output_name == "-" && ::isatty(STDOUT_FILENO)) return make_error(ErrorCode::terminal_output);

  Result<ImageInput> input = ImageInput::open(command.input_path);
  if (!input.ok()) return input.error();
  const LegacyRead read = legacy_read(command);
  if (read.offset != 0) input.value().skip(read.offset);

  Result<Palette> stored = load_palette(command.palette_path);
  if (!stored.ok()) return stored.error();
  Result<Palette> palette = scale_palette(stored.value(), command.options.palette_bits, command.palette_path);
  if (!palette.ok()) return palette.error();

  const std::unique_ptr<FrameFiles> files = frame_files_for(command);
  return convert_image(input.value(), read.request, output_format(command.options.format),
                       rendering_for(command.options, palette.value()), *files, warn);
}

}  // namespace dorvask
