// A file copied byte for byte, through a temporary file as every output is.
#pragma once

#include <string>

#include "core/error.hpp"

namespace dorvask {

// `from`'s bytes under the name `to`, which appears complete or not at all;
// with `make_folders`, the missing folders on the way to it are made.
// Errors: input_open naming `from` (for a read that fails too),
// output_open and output_write naming `to`.
Error copy_file(const std::string& from, const std::string& to, bool make_folders);

}  // namespace dorvask
