// Whole sets of IMG files converted in one run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/common.hpp"
#include "driver/run_context.hpp"

namespace dorvask {

struct BatchRequest {
  std::vector<std::string> operands;  // files and folders
  bool recursive = false;
  std::optional<std::int32_t> frames;  // none: counted from each block
  std::optional<std::int32_t> frame;   // that frame alone of each
  std::optional<std::string> out_dir;  // none: each output beside its input
  std::optional<unsigned> jobs;
  std::optional<std::uint64_t> max_pixels;
  bool quiet = false;
  bool verbose = false;
  bool gallery = false;  // a page under out_dir showing every output
  bool update = false;   // only outputs missing or older than their input
  FrameStyle style;
};

// The files named and those found in the folders named, each converted
// through its header as the one-file form converts it, on several
// threads. Returns the process exit status.
int run_batch(const BatchRequest& request, RunContext& run);

}  // namespace dorvask
