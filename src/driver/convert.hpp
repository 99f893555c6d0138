#pragma once

#include "core/error.hpp"
#include "driver/command_line.hpp"
#include "driver/pipeline.hpp"
#include "driver/read_files.hpp"
#include "driver/run_context.hpp"

namespace dorvask {

// What the seven arguments ask to read: the request, with its frame count
// as decoding counts frames, and the offset the input starts at.
struct LegacyRead {
  ReadRequest request;
  std::uint64_t offset = 0;
};
LegacyRead legacy_read(const CommandLine& command);

// The frame files the output argument names: standard output for "-", a
// pattern's names, or the converter's own numbering; a name that is one of
// the files `reads` holds is refused before the first frame is written.
std::unique_ptr<FrameFiles> frame_files_for(const CommandLine& command, const ReadFiles& reads);

// One image converted as the command line describes it, its warnings
// reported in the run's voice; or with --palette-out alone, the palette
// file written.
Error convert(const CommandLine& command, RunContext& run);

}  // namespace dorvask
