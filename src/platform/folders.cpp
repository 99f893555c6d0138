#include "platform/folders.hpp"

#include "platform/paths.hpp"

namespace dorvask::platform {

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // A folder that ends in a separator, or on Windows a drive's "X:" alone
  // (its working folder), takes the name as it is.
  const std::size_t start = name_start(folder);
  if (start == folder.size()) return folder + name;
  // Otherwise the separator the folder's name already uses (on Windows '\'
  // in "C:\art", '/' in "art/sub" or in "art", as POSIX systems print it).
  const char separator = start > 0 && folder[start - 1] == '\\' ? '\\' : '/';
  return folder + separator + name;
}

}  // namespace dorvask::platform
