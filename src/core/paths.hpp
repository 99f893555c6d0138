// The parts of a path as the program names files: the folder, up to and
// with the last separator (platform/paths.hpp has the system's rule), the
// file's own name after it, and that name's stem; the path less its
// extension; a folder's name as names below it start.
#pragma once

#include <string>

#include "platform/paths.hpp"

namespace dorvask {

// The folder part with its final separator, or "" for a bare name.
inline std::string folder_part(const std::string& path) { return path.substr(0, platform::name_start(path)); }

// The name after the folder part.
inline std::string base_name(const std::string& path) { return path.substr(platform::name_start(path)); }

// The folder's name ready for names below it: ended by a separator.
inline std::string as_folder(const std::string& path) {
  return path.empty() || platform::is_separator(path.back()) ? path : path + "/";
}

// The name after the folder part less its last extension. Leading dots
// start a hidden name, not an extension: ".img" keeps its name.
inline std::string stem_of(const std::string& path) {
  const std::string base = base_name(path);
  const std::size_t dot = base.find_last_of('.');
  if (dot == std::string::npos || base.find_first_not_of('.') > dot) return base;
  return base.substr(0, dot);
}

// The whole path less its name's last extension, for a name made beside
// it: "a.d/walk.x.img" gives "a.d/walk.x", "a.d/walk" stays. Unlike
// stem_of, a leading dot starts the extension (".img" gives ""), as the
// write-back's suggested names have always had it.
inline std::string less_extension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < platform::name_start(path)) return path;
  return path.substr(0, dot);
}

}  // namespace dorvask
