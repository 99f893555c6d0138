#include "driver/convert.hpp"

#include "core/frame_names.hpp"
#include "core/messages.hpp"
#include "driver/file_jobs.hpp"
#include "driver/read_files.hpp"
#include "input/palette.hpp"
#include "input/palette_formats.hpp"
#include "output/files/temp_file.hpp"
#include "output/palette_files.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"

namespace dorvask {

Rendering rendering_for(const Options& options, const Palette& palette) {
  Rendering rendering;
  rendering.palette = palette;
  rendering.transparent = options.transparent;
  rendering.png_level = options.png_level;
  rendering.png_filter = options.png_filter;
  rendering.png_compact = options.png_compact;
  rendering.threads = available_processors();
  rendering.scale = options.scale.value_or(1);
  if (options.delay) rendering.delay_ms = *options.delay;
  rendering.sheet.columns = options.sheet_columns;
  rendering.sheet.gap = options.gap.value_or(0);
  rendering.sheet.background = options.background.value_or(0);
  return rendering;
}

const OutputFormat& output_for(const Options& options) {
  return output_format(options.sheet ? Format::sheet : options.format);
}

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
    read.offset = static_cast<std::uint64_t>(-std::int64_t{request.given.frames});
    request.given.frames = 1;
  }
  if (request.given.frames == 0) request.given.frames = 1;
  return read;
}

std::unique_ptr<FrameFiles> frame_files_for(const CommandLine& command, const ReadFiles& reads) {
  if (command.output_name == "-") return std::make_unique<StreamFiles>(platform::kStandardOutput, "standard output");
  // Every name the frames will have is checked before the first is
  // written.
  const auto none_read = [reads](const NamedFiles::Namer& name, std::int32_t frames) -> Error {
    for (std::int32_t k = 0; k < frames; ++k) {
      if (Error error = reads.check(name(k))) return error;
    }
    return {};
  };
  if (command.options.pattern) {
    // The command line's check has already accepted the pattern.
    Result<NamePattern> pattern = NamePattern::parse(command.output_name, "--pattern");
    const std::int64_t start = command.options.start_number.value_or(0);
    NamedFiles::Namer name = [pattern = pattern.take(), start](std::int32_t k) { return pattern.name(start + k); };
    return std::make_unique<NamedFiles>(name,
                                        [name, none_read](std::int32_t frames) { return none_read(name, frames); });
  }
  const NumberedNames names(command.output_name);
  NamedFiles::Namer name = [names](std::int32_t k) { return names.name(k); };
  return std::make_unique<NamedFiles>(name, [names, name, none_read](std::int32_t frames) {
    if (Error error = names.check(frames)) return error;
    return none_read(name, frames);
  });
}

ReadFiles files_read(const std::string& input, const std::string& palette) {
  ReadFiles reads;
  if (input == "-") {
    reads.add_standard_input();
  } else {
    reads.add(input, ErrorCode::output_is_input);
  }
  reads.add(palette, ErrorCode::output_is_palette);
  return reads;
}

Error write_palette_out(const Palette& palette, const std::string& name, ReadFiles& reads) {
  if (Error error = reads.check(name)) return error;
  if (Error error = write_palette_file(palette, name)) return error;
  reads.add(name, ErrorCode::output_is_palette_out);
  return {};
}

Result<Palette> load_form_palette(const CommandLine& command) {
  // An editor's palette file, by its content; else the game's own layout.
  if (std::optional<Result<Palette>> edited = read_editor_palette(command.palette_path)) {
    if (!edited->ok()) return edited->error();
    return scale_palette(edited->value(), command.options.palette_bits, command.palette_path);
  }
  Result<Palette> shown = load_shown_palette(command.palette_path, command.options.palette_bits);
  if (shown.ok()) return shown;
  const Error& error = shown.error();
  if (error.code != ErrorCode::palette_status && error.code != ErrorCode::palette_open) return shown;
  const std::string reason = system_reason(error.system_error);
  if (command.palette_given) return message::palette_unreadable(command.palette_path, reason);
  return message::palette_unreadable_default(command.palette_path, reason, kDefaultPalettePath);
}

Error convert(const CommandLine& command, const WarningSink& warn) {
  if (command.palette_only) {
    Result<Palette> shown = load_form_palette(command);
    if (!shown.ok()) return shown.error();
    ReadFiles reads;
    reads.add(command.palette_path, ErrorCode::output_is_palette);
    return write_palette_out(shown.value(), *command.options.palette_out, reads);
  }
  if (command.output_name == "-" && platform::is_terminal(platform::kStandardOutput)) return message::terminal_output();
  // An interrupt removes the temporary files rather than leave them
  // behind; made before any thread starts, as it must be.
  const InterruptCleanup cleanup;

  Result<ImageInput> input = ImageInput::open(command.input_path);
  if (!input.ok()) return input.error();
  const LegacyRead read = legacy_read(command);
  if (read.offset != 0) input.value().skip(read.offset);

  Result<Palette> palette = load_shown_palette(command.palette_path, command.options.palette_bits);
  if (!palette.ok()) return palette.error();
  ReadFiles reads = files_read(command.input_path, command.palette_path);
  if (command.options.palette_out) {
    if (Error error = write_palette_out(palette.value(), *command.options.palette_out, reads)) return error;
  }
  const std::unique_ptr<FrameFiles> files = frame_files_for(command, reads);
  const WarningSink shown = [&](const Error& warning) {
    if (!command.options.quiet) warn(warning);
  };
  return convert_image(input.value(), read.request, output_for(command.options),
                       rendering_for(command.options, palette.value()), *files, shown);
}

}  // namespace dorvask
