#include "platform/folders.hpp"

#include <windows.h>

#include <cerrno>

#include "platform/paths.hpp"
#include "platform/windows/wide.hpp"

namespace dorvask::platform {

namespace {

// The kinds as the listing gives them, kept in FolderEntry's type.
constexpr unsigned char kFolder = 1;
constexpr unsigned char kLinkToFolder = 2;
constexpr unsigned char kOther = 3;

unsigned char type_of(const WIN32_FIND_DATAW& found) {
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return kOther;
  // A symbolic link or a junction to a folder: not walked into, as on
  // POSIX systems, so that no loop of them is followed forever.
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT)) {
    return kLinkToFolder;
  }
  return kFolder;
}

}  // namespace

EntryKind FolderEntry::kind() const {
  switch (type_) {
    case kFolder:
      return EntryKind::folder;
    case kLinkToFolder:
      return EntryKind::link_to_folder;
    default:
      return EntryKind::other;
  }
}

int list_folder(const std::string& path, const std::function<void(const FolderEntry&)>& each) {
  const std::string folder = path.empty() ? "." : path;
  // Every name in the folder; "C:" alone is the drive's working folder.
  const std::string pattern = join_path(folder, "*");
  WIN32_FIND_DATAW found{};
  const HANDLE listing = ::FindFirstFileExW(windows::wide(pattern).c_str(), FindExInfoBasic, &found,
                                            FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (listing == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A drive's root has no "." or "..": an empty one lists nothing.
    return error == ERROR_FILE_NOT_FOUND ? 0 : windows::errno_from(error);
  }
  int error = 0;
  FolderEntry entry;
  do {
    entry.name_ = windows::utf8(found.cFileName, wcslen(found.cFileName));
    if (entry.name_ == "." || entry.name_ == "..") continue;
    entry.path_ = join_path(path, entry.name_);
    entry.type_ = type_of(found);
    each(entry);
  } while (::FindNextFileW(listing, &found));
  if (const DWORD last = ::GetLastError(); last != ERROR_NO_MORE_FILES) error = windows::errno_from(last);
  ::FindClose(listing);
  return error;
}

}  // namespace dorvask::platform
