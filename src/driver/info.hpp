// What IMG files hold, told without converting them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace dorvask {

struct InfoRequest {
  std::vector<std::string> operands;  // files and folders
  bool recursive = false;
  std::optional<std::int32_t> frames;  // none: counted from each block
  std::optional<unsigned> jobs;
  bool json = false;
};

// One line per file on standard output, as text or as JSON Lines. Returns
// the process exit status.
int run_info(const InfoRequest& request);

// The JSON object --info --json prints for the file at `path`, without its
// newline; the error that keeps it from being read (which the JSON form
// prints as the object's "error") is returned as an error.
Result<std::string> info_json(const std::string& path);

}  // namespace dorvask
