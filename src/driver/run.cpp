#include "driver/run.hpp"

#include <cstdio>
#include <memory>

#include "driver/command_line.hpp"
#include "driver/frame_output.hpp"
#include "input/img_reader.hpp"
#include "input/palette.hpp"

namespace dorvask {

namespace {

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

int convert(const CommandLine& command) {
  ImageState state;
  state.width = command.width;
  state.height = command.height;
  state.data_size = command.data_size;
  state.compression = command.compression;
  state.frame_count = command.frame_count;
  std::string output_name = command.output_name;

  const std::unique_ptr<std::FILE, CloseFile> input(std::fopen(command.input_path.c_str(), "rb"));
  if (!input) {
    fail(system_error_line("dorvask") + format_message("Can't open %s for input.\n", command.input_path.c_str()));
  }
  state.input = input.get();

  // A negative frame count is one frame whose data starts at that offset.
  if (state.frame_count < 0) {
    (void)std::fseek(state.input, static_cast<long>(-std::int64_t{state.frame_count}), SEEK_SET);
    state.frame_count = 1;
  }

  Palette palette{};
  load_palette(command.palette_path.c_str(), palette);
  read_image(state, command.read_header);
  write_frames(state, palette, output_name);
  return 0;
}

void print_to(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

}  // namespace

int run_dorvask(int argc, const char* const* argv) {
  const ParsedArguments parsed = parse_arguments(argc, argv);
  switch (parsed.request) {
    case Request::help:
      print_to(stdout, help_text());
      return 0;
    case Request::version:
      print_to(stdout, version_text());
      return 0;
    case Request::usage:
      print_to(stderr, kUsageLine);
      return 1;
    case Request::convert:
      break;
  }
  try {
    return convert(parsed.command);
  } catch (const Fatal& fatal) {
    print_to(stderr, fatal.message);
    return 1;
  }
}

}  // namespace dorvask
