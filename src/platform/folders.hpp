// A folder's listing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace dorvask::platform {

enum class EntryKind : std::uint8_t { folder, link_to_folder, other };

// One name in a folder. Its kind comes from the listing where the system
// gives it there, else from a look at the entry (made only when asked for);
// a link is followed to see whether it leads to a folder.
class FolderEntry {
 public:
  const std::string& name() const { return name_; }
  // The folder's path joined to the name, as the listing was asked for it.
  const std::string& path() const { return path_; }
  EntryKind kind() const;

 private:
  friend int list_folder(const std::string&, const std::function<void(const FolderEntry&)>&);
  std::string name_;
  std::string path_;
  unsigned char type_ = 0;  // the system's own type of entry, where it has one
};

// Calls `each` with every entry of the folder but "." and "..", in the
// system's order. Returns 0, or the errno with which opening or reading the
// folder failed (the entries read before a failure have been given).
int list_folder(const std::string& path, const std::function<void(const FolderEntry&)>& each);

// `folder` and `name` with a separator between them where `folder` (not
// empty) lacks one at its end (and is no bare drive "X:"): '/', or on
// Windows '\' where the folder's last separator is one.
std::string join_path(const std::string& folder, const std::string& name);

}  // namespace dorvask::platform
