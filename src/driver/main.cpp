// The program: the command line read, then the form it names run in one
// run context. Each form is a file of its own with its request; its row
// here builds that request from the command line.
#include <cstdio>
#include <string>
#include <vector>

#include "core/messages.hpp"
#include "driver/batch.hpp"
#include "driver/batch_write_back.hpp"
#include "driver/command_line.hpp"
#include "driver/files_form.hpp"
#include "driver/info.hpp"
#include "driver/report.hpp"
#include "driver/run_context.hpp"
#include "driver/seven_arguments.hpp"
#include "driver/write_back.hpp"
#include "platform/system.hpp"

namespace dorvask {

namespace {

// What the form shares with every other: its palette, read as that form
// has always read it, and the voice of its messages.
RunSetup run_setup(const CommandLine& command) {
  const Options& options = command.options;
  RunSetup setup;
  setup.palette.path = command.palette_path;
  setup.palette.given = command.palette_given;
  setup.palette.bits = options.palette_bits;
  setup.palette_out = options.palette_out;
  const bool seven_arguments = options.mode == Mode::convert && !command.palette_only;
  setup.palette.editor_files = !seven_arguments;
  if (options.mode == Mode::convert || is_batch_write_back(options)) {
    setup.voice = Voice::as_given;
  } else if (options.mode == Mode::encode) {
    // Each of the write-back's messages is one line that starts with the
    // program's name, as in the form INPUT OUTPUT.
    setup.voice = Voice::line;
  }
  return setup;
}

// --- What the options say to the forms that share them ----------------------

// The format (a sheet with --sheet, else --format's) and the rendering of
// the frames; the palette is the run's, once read.
FrameStyle frame_style(const Options& options) {
  FrameStyle style;
  style.format = &output_format(frames_format(options));
  Rendering& rendering = style.rendering;
  rendering.transparent = options.transparent;
  rendering.png_level = options.png_level;
  rendering.png_filter = options.png_filter;
  rendering.png_compact = options.png_compact;
  rendering.threads = platform::processor_count();
  rendering.scale = options.scale.value_or(1);
  if (options.delay) rendering.delay_ms = *options.delay;
  rendering.sheet.columns = options.sheet_columns;
  rendering.sheet.gap = options.gap.value_or(0);
  rendering.sheet.background = options.background.value_or(0);
  return style;
}

// How the pictures' colours map to the palette's indices; the palette is
// the run's, once read.
MatchRules colour_rules(const Options& options) {
  MatchRules rules;
  rules.nearest = options.nearest;
  for (std::size_t i = 0; i < options.keep_out.size(); ++i) rules.keep_out[i] = options.keep_out[i];
  rules.transparent = options.transparent;
  return rules;
}

// How the conversion wrote the pictures a write-back reads.
PictureForm picture_form(const Options& options) {
  PictureForm form;
  form.sheet = options.sheet;
  form.columns = options.sheet_columns;
  form.gap = options.gap.value_or(0);
  form.scale = options.scale.value_or(1);
  return form;
}

// --- The forms' rows ------------------------------------------------------------

SevenArgumentRequest seven_argument_request(const CommandLine& command) {
  const Options& options = command.options;
  SevenArgumentRequest request;
  request.arguments = {command.width,       command.height,      command.data_size,
                       command.compression, command.frame_count, command.read_header};
  request.input = command.input_path;
  request.output = command.output_name;
  request.pattern = options.pattern;
  request.start_number = options.start_number.value_or(0);
  request.max_pixels = options.max_pixels;
  request.quiet = options.quiet;
  request.style = frame_style(options);
  return request;
}

// --palette-out with no image: the palette alone, for an editor.
Error write_palette_alone(RunContext& run) {
  const Result<Palette>& palette = run.palette();
  if (!palette.ok()) return palette.error();
  return run.write_palette_out();
}

FilesRequest files_request(const CommandLine& command) {
  const Options& options = command.options;
  FilesRequest request;
  request.input = command.input_path;
  request.output = command.output_name;
  if (options.raw_block) {
    request.raw_block = {options.raw_block->width, options.raw_block->height, options.raw_block->offset};
  }
  request.code = options.code;
  request.size = options.size;
  request.frames = options.frames;
  request.frame = options.frame;
  request.max_pixels = options.max_pixels;
  request.start_number = options.start_number.value_or(0);
  request.quiet = options.quiet;
  request.verbose = options.verbose;
  request.style = frame_style(options);
  return request;
}

BatchRequest batch_request(const CommandLine& command) {
  const Options& options = command.options;
  BatchRequest request;
  request.operands = command.operands;
  request.recursive = options.recursive;
  request.frames = options.frames;
  request.frame = options.frame;
  request.out_dir = options.out_dir;
  request.jobs = options.jobs;
  request.max_pixels = options.max_pixels;
  request.quiet = options.quiet;
  request.verbose = options.verbose;
  request.gallery = options.gallery;
  request.update = options.update;
  request.style = frame_style(options);
  return request;
}

InfoRequest info_request(const CommandLine& command) {
  const Options& options = command.options;
  InfoRequest request;
  request.operands = command.operands;
  request.recursive = options.recursive;
  request.frames = options.frames;
  request.jobs = options.jobs;
  request.json = options.json;
  return request;
}

WriteBackRequest write_back_request(const CommandLine& command) {
  const Options& options = command.options;
  WriteBackRequest request;
  // The operands are the last of the words.
  request.option_words.assign(command.words.begin(),
                              command.words.end() - static_cast<std::ptrdiff_t>(command.operands.size()));
  request.operands = command.operands;
  request.pattern = options.pattern;
  request.start_number = options.start_number.value_or(0);
  request.like = options.like;
  request.code = options.encode_code;
  request.code_given = options.encode_given;
  request.lead = options.lead;
  request.raw = options.raw;
  request.force = options.force;
  request.quiet = options.quiet;
  request.verbose = options.verbose;
  request.rules = colour_rules(options);
  request.form = picture_form(options);
  request.palette_bits = options.palette_bits;
  request.gap_given = options.gap.has_value();
  return request;
}

BatchWriteBackRequest batch_write_back_request(const CommandLine& command) {
  const Options& options = command.options;
  BatchWriteBackRequest request;
  request.pictures = command.operands;
  request.data = *options.like;
  request.out_dir = options.out_dir;
  request.in_place = options.in_place;
  request.changed_only = options.changed_only;
  request.code = options.encode_code;
  request.code_given = options.encode_given;
  request.jobs = options.jobs;
  request.json = options.json;
  request.quiet = options.quiet;
  request.verbose = options.verbose;
  request.rules = colour_rules(options);
  request.form = picture_form(options);
  request.format = &output_format(frames_format(options));
  return request;
}

// The form the command line names, its exit status returned.
int run_form(const CommandLine& command, RunContext& run) {
  const Options& options = command.options;
  const auto status = [&run](const Error& error) {
    if (!error) return 0;
    run.report(error);
    return 1;
  };
  switch (options.mode) {
    case Mode::convert:
      if (command.palette_only) return status(write_palette_alone(run));
      return status(convert_seven_arguments(seven_argument_request(command), run));
    case Mode::encode:
      return status(write_back(write_back_request(command), run));
    case Mode::batch:
      if (is_batch_write_back(options)) return run_batch_write_back(batch_write_back_request(command), run);
      return run_batch(batch_request(command), run);
    case Mode::info:
      return run_info(info_request(command));
    case Mode::files:
      return run_files_form(files_request(command), run);
  }
  return 1;
}

int run_dorvask(int argc, const char* const* argv) {
  // A file-size limit (ulimit -f) makes a write fail with EFBIG, as a full
  // disk does, instead of ending the process with its temporary files left.
  platform::ignore_file_size_signal();
  platform::prepare_standard_streams();
  const ParsedArguments parsed = parse_arguments(argc, argv);
  const Mode mode = parsed.command.options.mode;
  switch (parsed.request) {
    case Request::help:
      put_text(stdout, help_text());
      return 0;
    case Request::version:
      put_text(stdout, version_text());
      return 0;
    case Request::usage:
      put_text(stderr, usage_text(argc, argv, mode));
      return 1;
    case Request::bad_option:
      // The one error of the form INPUT OUTPUT that is not an option's
      // names the output, as every message of that form names its file.
      if (parsed.error.code == ErrorCode::output_extension) {
        put_text(stderr, message_line(parsed.command.output_name, parsed.error));
      } else {
        report(parsed.error);
      }
      put_text(stderr, usage_text(argc, argv, mode));
      return 1;
    case Request::run:
      break;
  }
  RunContext run(run_setup(parsed.command));
  return run_form(parsed.command, run);
}

}  // namespace

}  // namespace dorvask

#ifdef _WIN32
// Windows gives the words in UTF-16 to wmain, whatever its code page; the
// program takes them, and every name, as UTF-8.
int wmain(int argc, wchar_t** argv) {
  const std::vector<std::string> words = dorvask::platform::utf8_arguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& word : words) pointers.push_back(word.c_str());
  pointers.push_back(nullptr);
  return dorvask::run_dorvask(argc, pointers.data());
}
#else
int main(int argc, char** argv) { return dorvask::run_dorvask(argc, argv); }
#endif
