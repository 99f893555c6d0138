// The parts of a path as the program names files: the folder, up to and
// with the last separator (platform/paths.hpp has the system's rule), and
// the file's own name after it.
#pragma once

#include <string>

#include "platform/paths.hpp"

namespace dorvask {

// The folder part with its final separator, or "" for a bare name.
inline std::string folder_part(const std::string& path) { return path.substr(0, platform::name_start(path)); }

// The name after the folder part.
inline std::string base_name(const std::string& path) { return path.substr(platform::name_start(path)); }

}  // namespace dorvask
