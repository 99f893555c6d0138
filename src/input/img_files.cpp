#include "input/img_files.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "core/paths.hpp"

namespace dorvask {

namespace {

std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

enum class Kind : std::uint8_t { folder, folder_link, other };

// What an entry is, from its type in the listing where the file system
// gives one; a link is followed to see whether it leads to a folder.
Kind entry_kind(const std::string& path, unsigned char type) {
  struct stat status {};
  if (type == DT_UNKNOWN) {
    if (::lstat(path.c_str(), &status) != 0) return Kind::other;
    if (S_ISDIR(status.st_mode)) return Kind::folder;
    if (!S_ISLNK(status.st_mode)) return Kind::other;
    type = DT_LNK;
  }
  if (type == DT_DIR) return Kind::folder;
  if (type != DT_LNK) return Kind::other;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? Kind::folder_link : Kind::other;
}

struct Folder {
  std::string path;
  std::string relative;
};

// Lists one folder: its IMG entries go to `found`, its sub-folders to
// `below` when they are to be listed too. A folder that cannot be opened or
// read is itself an entry of `found`, with its error.
void list_folder(const Folder& folder, bool recursive, std::vector<FoundFile>& found, std::vector<Folder>& below) {
  DIR* listing = ::opendir(folder.path.c_str());
  if (listing == nullptr) {
    found.push_back({folder.path, folder.relative, message::folder_read(errno, folder.path)});
    return;
  }
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) {
        found.push_back({folder.path, folder.relative, message::folder_read(errno, folder.path)});
      }
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = join(folder.path, name);
    const std::string relative = join(folder.relative, name);
    switch (entry_kind(path, entry->d_type)) {
      case Kind::folder:
        if (recursive) below.push_back({path, relative});
        break;
      case Kind::folder_link:
        break;
      case Kind::other:
        if (has_img_extension(name)) found.push_back({path, relative, {}});
        break;
    }
  }
  ::closedir(listing);
}

}  // namespace

std::string comparable_path(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  return (absolute.empty() ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

bool has_img_extension(std::string_view name) {
  static constexpr std::string_view kExtension = ".img";
  if (name.size() < kExtension.size()) return false;
  const std::string_view end = name.substr(name.size() - kExtension.size());
  return std::equal(end.begin(), end.end(), kExtension.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
  });
}

std::vector<FoundFile> find_img_files(const std::vector<std::string>& arguments, bool recursive) {
  std::vector<FoundFile> found;
  for (const std::string& argument : arguments) {
    struct stat status {};
    if (::stat(argument.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
      found.push_back({argument, base_name(argument), {}});
      continue;
    }
    // Folders still to list, each listed whole and closed before the next,
    // so that no depth of tree holds more than one folder open.
    const std::size_t before = found.size();
    std::vector<Folder> pending = {{argument, ""}};
    while (!pending.empty()) {
      const Folder folder = std::move(pending.back());
      pending.pop_back();
      list_folder(folder, recursive, found, pending);
    }
    // A run that finds nothing to do must not look like one that did it all.
    if (found.size() == before) {
      found.push_back({argument, "", (recursive ? message::no_img_files_recursive : message::no_img_files)(argument)});
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) { return a.path < b.path; });
  return found;
}

}  // namespace dorvask
