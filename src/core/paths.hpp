// The parts of a path as the program names files: by the last '/', the
// folder before it and the file's own name after it.
#pragma once

#include <string>

namespace dorvask {

// The folder part with its final '/', or "" for a bare name.
inline std::string folder_part(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The name after the last '/'.
inline std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace dorvask
