#include "driver/command_line.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace dorvask {

namespace {

constexpr int kPositionalCount = 7;

bool is_palette_switch(const char* argument) { return argument[0] == '-' && argument[1] == 'p'; }

bool is_only_argument(int argc, const char* const* argv, const char* text) {
  return argc == 2 && std::strcmp(argv[1], text) == 0;
}

}  // namespace

std::int32_t parse_number(const char* text) {
  const long value = std::strtol(text, nullptr, 0);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

ParsedArguments parse_arguments(int argc, const char* const* argv) {
  ParsedArguments parsed;
  if (is_only_argument(argc, argv, "-h") || is_only_argument(argc, argv, "--help")) {
    parsed.request = Request::help;
    return parsed;
  }
  if (is_only_argument(argc, argv, "--version")) {
    parsed.request = Request::version;
    return parsed;
  }

  int next = 1;
  CommandLine& command = parsed.command;
  if (next < argc && is_palette_switch(argv[next])) {
    if (next + 1 >= argc) return parsed;
    command.palette_path = argv[next + 1];
    next += 2;
  }
  if (argc - next < kPositionalCount) return parsed;

  const char* const* positional = argv + next;
  command.width = static_cast<std::uint16_t>(parse_number(positional[0]));
  command.height = static_cast<std::uint16_t>(parse_number(positional[1]));
  command.data_size = static_cast<std::uint32_t>(parse_number(positional[2]));
  command.compression = static_cast<std::uint16_t>(parse_number(positional[3]));
  command.read_header = command.compression == 1;
  command.frame_count = parse_number(positional[4]);
  command.output_name = positional[5];
  command.input_path = positional[6];
  parsed.request = Request::convert;
  return parsed;
}

std::string help_text() {
  return std::string(kUsageLine) +
         "  -p palette   palette file of 768 bytes, or 776 with an 8-byte prefix\n"
         "               (default /dos/g/game/data/palette.col)\n"
         "  width        image width in pixels (replaced by the header)\n"
         "  height       image height in pixels (replaced by the header)\n"
         "  size         data block size in bytes (replaced by the header)\n"
         "  compression  compression code; 1 reads the image's 12-byte header\n"
         "  frames       number of frames; -N reads one frame at byte offset N\n"
         "  output       first output file; its last two characters number the frames\n"
         "  input        image file to read\n"
         "Numbers are decimal, hexadecimal after 0x, or octal after a leading 0.\n";
}

std::string version_text() { return std::string("dorvask ") + DORVASK_VERSION + "\n"; }

}  // namespace dorvask
