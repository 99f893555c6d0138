#include "input/img_files.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "core/paths.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/paths.hpp"

namespace dorvask {

namespace {

// A name below a folder given on the command line, as the batch names its
// outputs and the gallery links them: '/' between the parts on every
// system.
std::string join_relative(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

struct Folder {
  std::string path;
  std::string relative;
};

// Lists one folder: its IMG entries go to `found`, its sub-folders to
// `below` when they are to be listed too. A folder that cannot be opened or
// read is itself an entry of `found`, with its error.
void list_folder(const Folder& folder, bool recursive, bool img_only, std::vector<FoundFile>& found,
                 std::vector<Folder>& below) {
  const int error = platform::list_folder(folder.path, [&](const platform::FolderEntry& entry) {
    const std::string& name = entry.name();
    switch (entry.kind()) {
      case platform::EntryKind::folder:
        if (recursive) below.push_back({entry.path(), join_relative(folder.relative, name)});
        break;
      case platform::EntryKind::link_to_folder:
        break;
      case platform::EntryKind::other:
        if (!img_only || has_img_extension(name))
          found.push_back({entry.path(), join_relative(folder.relative, name), {}});
        break;
    }
  });
  if (error != 0) found.push_back({folder.path, folder.relative, message::folder_read(error, folder.path)});
}

}  // namespace

std::string comparable_path(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path given = platform::filesystem_path(path);
  const std::filesystem::path absolute = std::filesystem::absolute(given, ignored);
  return platform::utf8_name((absolute.empty() ? given : absolute).lexically_normal());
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
    const std::optional<platform::FileStatus> status = platform::file_status(argument);
    if (!status || status->type != platform::FileType::folder) {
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
      list_folder(folder, recursive, true, found, pending);
    }
    // A run that finds nothing to do must not look like one that did it all.
    if (found.size() == before) {
      found.push_back({argument, "", (recursive ? message::no_img_files_recursive : message::no_img_files)(argument)});
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) { return a.path < b.path; });
  return found;
}

std::vector<FoundFile> find_tree(const std::string& folder) {
  std::vector<FoundFile> found;
  std::vector<Folder> pending = {{folder, ""}};
  while (!pending.empty()) {
    const Folder next = std::move(pending.back());
    pending.pop_back();
    list_folder(next, true, false, found, pending);
  }
  std::stable_sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) { return a.path < b.path; });
  return found;
}

}  // namespace dorvask
