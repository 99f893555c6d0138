// Whole sets of IMG files converted in one run.
#pragma once

#include "driver/command_line.hpp"
#include "driver/run_context.hpp"

namespace dorvask {

// The files named and those found in the folders named, each converted
// through its header as the one-file form converts it, on several
// threads. Returns the process exit status.
int run_batch(const CommandLine& command, RunContext& run);

}  // namespace dorvask
