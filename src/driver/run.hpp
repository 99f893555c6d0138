#pragma once

namespace dorvask {

// The whole conversion: returns the process exit status.
int run_dorvask(int argc, const char* const* argv);

}  // namespace dorvask
