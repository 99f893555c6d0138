// What IMG files hold, told without converting them.
#pragma once

#include <string>

#include "core/error.hpp"
#include "core/image.hpp"
#include "driver/command_line.hpp"

namespace dorvask {

// One line per file on standard output, as text or as JSON Lines. Returns
// the process exit status.
int run_info(const CommandLine& command);

// The JSON object --info --json prints for the file at `path`, without its
// newline; the error that keeps it from being read (which the JSON form
// prints as the object's "error") is returned as an error.
Result<std::string> info_json(const std::string& path);

}  // namespace dorvask
