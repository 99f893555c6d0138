#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dorvask {

inline constexpr const char* kDefaultPalettePath = "/dos/g/game/data/palette.col";
inline constexpr const char* kUsageLine =
    "usage: dorvask [-p palette] width height size compression frames output input\n";

// A number as strtol reads it with base 0, clamped to the signed 32-bit range.
std::int32_t parse_number(const char* text);

struct CommandLine {
  std::string palette_path = kDefaultPalettePath;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint32_t data_size = 0;
  std::uint16_t compression = 0;
  std::int32_t frame_count = 1;
  bool read_header = true;
  std::string output_name;
  std::string input_path;
};

enum class Request { convert, usage, help, version };

struct ParsedArguments {
  Request request = Request::usage;
  CommandLine command;
};

ParsedArguments parse_arguments(int argc, const char* const* argv);

std::string help_text();
std::string version_text();

}  // namespace dorvask
