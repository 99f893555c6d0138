#include "platform/folders.hpp"

#include "platform/paths.hpp"

namespace dorvask::platform {

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return is_separator(folder.back()) ? folder + name : folder + kSeparator + name;
}

}  // namespace dorvask::platform
