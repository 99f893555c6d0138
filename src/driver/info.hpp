// What IMG files hold, told without converting them.
#pragma once

#include <string>

#include "core/image.hpp"
#include "driver/command_line.hpp"

namespace dorvask {

// One line per file on standard output, as text or as JSON Lines. Returns
// the process exit status.
int run_info(const CommandLine& command);

// Facts as --info --json words them, for others that show the same: the
// family the dispatch picks for the image ("row table", ...), and a code
// in hexadecimal with its 0x.
const char* family_name(const ImageDesc& image);
std::string hex_code(std::uint16_t code);

}  // namespace dorvask
