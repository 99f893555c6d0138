// The seven-argument form, width height size compression frames output
// input: one image converted as scripts have always run it, every text,
// file and status as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "driver/common.hpp"
#include "driver/pipeline.hpp"
#include "driver/read_files.hpp"
#include "driver/run_context.hpp"

namespace dorvask {

// The seven positional arguments but the names.
struct SevenArguments {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint32_t data_size = 0;
  std::uint16_t compression = 0;
  std::int32_t frame_count = 1;
  bool read_header = true;  // compression 1: the header replaces the others
};

struct SevenArgumentRequest {
  SevenArguments arguments;
  std::string input;     // "-": standard input
  std::string output;    // "-": standard output; else the first frame's name
  bool pattern = false;  // the output is a pattern that numbers the frames
  std::int64_t start_number = 0;
  std::optional<std::uint64_t> max_pixels;
  bool quiet = false;
  FrameStyle style;
};

// What the seven arguments ask to read: the request, with its frame count
// as decoding counts frames, and the offset the input starts at.
struct LegacyRead {
  ReadRequest request;
  std::uint64_t offset = 0;
};
LegacyRead legacy_read(const SevenArguments& arguments, std::optional<std::uint64_t> max_pixels);

// The frame files the output argument names: standard output for "-", a
// pattern's names, or the converter's own numbering; a name that is one of
// the files `reads` holds is refused before the first frame is written.
std::unique_ptr<FrameFiles> frame_files_for(const SevenArgumentRequest& request, const ReadFiles& reads);

// The image converted, its warnings reported in the run's voice.
Error convert_seven_arguments(const SevenArgumentRequest& request, RunContext& run);

}  // namespace dorvask
