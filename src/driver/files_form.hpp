// The form INPUT OUTPUT: one IMG file, or a raw block described by options,
// into the files that OUTPUT names, its format following its extension and
// its frames counted from the block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "driver/common.hpp"
#include "driver/run_context.hpp"

namespace dorvask {

struct FilesRequest {
  std::string input;   // "-": standard input
  std::string output;  // "-": standard output; a pattern such as %03d names the frames
  // --raw=WIDTHxHEIGHT[+OFFSET]: a raw block rather than an IMG file, with
  // its --code and --size.
  struct RawBlock {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint64_t offset = 0;
  };
  std::optional<RawBlock> raw_block;
  std::optional<std::uint16_t> code;
  std::optional<std::uint32_t> size;
  std::optional<std::int32_t> frames;  // none: counted from the block
  std::optional<std::int32_t> frame;   // that frame alone
  std::optional<std::uint64_t> max_pixels;
  std::int64_t start_number = 0;
  bool quiet = false;
  bool verbose = false;
  FrameStyle style;
};

// Returns the exit status; every message is one line naming its file.
int run_files_form(const FilesRequest& request, RunContext& run);

}  // namespace dorvask
