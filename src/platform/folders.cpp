#include "platform/folders.hpp"

#include "platform/paths.hpp"

namespace dorvask::platform {

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // A folder that ends in a separator, or on Windows a drive's "X:" alone
  // (its working folder), takes the name as it is.
  return name_start(folder) == folder.size() ? folder + name : folder + kSeparator + name;
}

}  // namespace dorvask::platform
