/*
 * Walks one folder, handing each entry but "." and ".." to a callback, and tells folders and links
 * to folders from the rest. One entry object is refilled for each name, so a callback must not
 * keep the reference. The kind is worked out on request, with system calls only for links and
 * unknown types.
 */
#include "platform/folders.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

namespace dorvask::platform {

EntryKind FolderEntry::kind() const {
  struct stat status {};
  unsigned char type = type_;
  if (type == DT_UNKNOWN) {
    if (::lstat(path_.c_str(), &status) != 0) return EntryKind::other;
    if (S_ISDIR(status.st_mode)) return EntryKind::folder;
    if (!S_ISLNK(status.st_mode)) return EntryKind::other;
    type = DT_LNK;
  }
  if (type == DT_DIR) return EntryKind::folder;
  if (type != DT_LNK) return EntryKind::other;
  // stat() follows the link, so one that leads nowhere counts as other.
  return ::stat(path_.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? EntryKind::link_to_folder : EntryKind::other;
}

int list_folder(const std::string& path, const std::function<void(const FolderEntry&)>& each) {
  DIR* listing = ::opendir(path.empty() ? "." : path.c_str());
  if (listing == nullptr) return errno;
  int error = 0;
  FolderEntry entry;
  while (true) {
    // readdir() returns null both at the end and on failure; only an errno cleared beforehand
    // tells them apart.
    errno = 0;
    const dirent* found = ::readdir(listing);
    if (found == nullptr) {
      error = errno;
      break;
    }
    entry.name_ = found->d_name;
    if (entry.name_ == "." || entry.name_ == "..") continue;
    entry.path_ = join_path(path, entry.name_);
    entry.type_ = found->d_type;
    each(entry);
  }
  ::closedir(listing);
  return error;
}

}  // namespace dorvask::platform
