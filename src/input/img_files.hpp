// The IMG files a batch or an inspection works through: the files named on
// the command line, and those found in the folders named there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace dorvask {

struct FoundFile {
  std::string path;  // as given, or the folder argument's path joined with the names below it
  // The path below the folder argument it was found in; for an argument
  // that is not a folder, its base name.
  std::string relative;
  // folder_read for a folder that cannot be listed, or no_img_files (or
  // no_img_files_recursive) for a folder named whose tree gives nothing,
  // which takes a file's place in the list so that it is reported in order.
  Error error;
};

// Whether a folder's entry of this name is taken: it ends in .img, in any
// case.
bool has_img_extension(std::string_view name);

// Every argument that is not a folder is a file, whatever its name (one
// that does not exist fails when it is opened); a symbolic link given as
// an argument is followed. From a folder, every entry whose name ends in
// .img, whatever it is (a dangling link, a file that cannot be read) but a
// folder or a link to one; with `recursive`, sub-folders too, but not
// symbolic links to folders. Sorted by path in byte order.
std::vector<FoundFile> find_img_files(const std::vector<std::string>& arguments, bool recursive);

// Every entry under `folder` and its sub-folders (not symbolic links to
// folders) but the folders themselves, whatever its name, sorted by path
// in byte order; a folder that cannot be listed is an entry with its error.
std::vector<FoundFile> find_tree(const std::string& folder);

// The path made absolute and without "." and ".." steps or doubled
// slashes, so that two spellings of one place compare equal as far as the
// path alone tells.
std::string comparable_path(const std::string& path);

}  // namespace dorvask
