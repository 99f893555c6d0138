// The one-file write-back: pictures, one per frame, encoded into an IMG
// file (or a raw block) that decodes back to exactly their indices, on the
// steps of driver/write_back_pipeline.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/image.hpp"
#include "driver/command_line.hpp"
#include "driver/pipeline.hpp"
#include "driver/run_context.hpp"

namespace dorvask {

// The pictures the operands name, in frame order: the inputs as listed, or
// with --pattern the names for --start-number and on, up to the first that
// does not exist. Error: encode_no_frames.
Result<std::vector<std::string>> picture_names(const CommandLine& command);

// The whole write-back; its --verbose lines are reported in the run's voice.
Error write_back(const CommandLine& command, RunContext& run);

}  // namespace dorvask
