#include "driver/run.hpp"

#include <cstdio>
#include <string>

#include "core/messages.hpp"
#include "driver/batch.hpp"
#include "driver/batch_write_back.hpp"
#include "driver/command_line.hpp"
#include "driver/convert.hpp"
#include "driver/files_form.hpp"
#include "driver/info.hpp"
#include "driver/report.hpp"
#include "driver/run_context.hpp"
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
  setup.palette.editor_files = !seven_arguments && !is_batch_write_back(options);
  if (options.mode == Mode::convert || is_batch_write_back(options)) {
    setup.voice = Voice::as_given;
  } else if (options.mode == Mode::encode) {
    // Each of the write-back's messages is one line that starts with the
    // program's name, as in the form INPUT OUTPUT.
    setup.voice = Voice::line;
  }
  return setup;
}

}  // namespace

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
  switch (mode) {
    case Mode::convert:
    case Mode::encode:
      if (const Error error = mode == Mode::convert ? convert(parsed.command, run) : write_back(parsed.command, run)) {
        run.report(error);
        return 1;
      }
      return 0;
    case Mode::batch:
      if (is_batch_write_back(parsed.command.options)) return run_batch_write_back(parsed.command, run);
      return run_batch(parsed.command, run);
    case Mode::info:
      return run_info(parsed.command);
    case Mode::files:
      return run_files_form(parsed.command, run);
  }
  return 1;
}

}  // namespace dorvask
