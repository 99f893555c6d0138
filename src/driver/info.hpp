// What IMG files hold, told without converting them.
#pragma once

#include "driver/command_line.hpp"

namespace dorvask {

// One line per file on standard output, as text or as JSON Lines. Returns
// the process exit status.
int run_info(const CommandLine& command);

}  // namespace dorvask
