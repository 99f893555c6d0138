// The form INPUT OUTPUT: one IMG file, or a raw block described by options,
// into the files that OUTPUT names, its format following its extension and
// its frames counted from the block.
#pragma once

#include "driver/command_line.hpp"
#include "driver/run_context.hpp"

namespace dorvask {

// Returns the exit status; every message is one line naming its file.
int run_files_form(const CommandLine& command, RunContext& run);

}  // namespace dorvask
