#include "output/files/temp_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "output/files/byte_sink.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace dorvask {

namespace {

// The temporary name keeps this much of the final name, so that it stays
// within a file system's 255 bytes for a name and still says whose it is.
constexpr std::size_t kKeptNameBytes = 200;
// ".walk00.png.dorvask-<process>-<count>" beside walk00.png: hidden from
// listings and globs, and never one of a batch's output names.
std::string temporary_name(const std::string& final_name) {
  static std::atomic<unsigned long> counter{0};
  const std::size_t base = platform::name_start(final_name);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".dorvask-%lu-%lu", platform::process_id(), counter++);
  return final_name.substr(0, base) + "." + final_name.substr(base, kKeptNameBytes) + suffix;
}

// Makes every missing folder on the way to `path`'s own folder. The first
// folder that could not be made gives the reason (a read-only file system,
// say) that creating the file, which then finds no folder, would hide; 0
// when every folder stands.
int make_parent_folders(const std::string& path) {
  int first_error = 0;
  for (std::size_t at = 1; at < path.size(); ++at) {
    if (!platform::is_separator(path[at])) continue;
    if (platform::make_folder(path.substr(0, at)) != 0 && errno != EEXIST && first_error == 0) first_error = errno;
  }
  return first_error;
}

// The file a symbolic link leads to, which opening the link for writing
// would write. Error output_open as that open fails (a loop of links, say).
Result<std::string> link_target(const std::string& link) {
  int error = 0;
  if (std::optional<std::string> target = platform::link_destination(link, error)) return std::move(*target);
  return message::output_open(error, link);
}

}  // namespace

Result<TempFile> TempFile::create(const std::string& final_name, bool make_folders) {
  std::string target = final_name;
  const std::optional<platform::FileStatus> old = platform::file_status(final_name);
  if (old && old->type != platform::FileType::regular) {
    const int fd = platform::open_for_writing(final_name, platform::WriteOpen::existing);
    if (fd < 0) return message::output_open(errno, final_name);
    return TempFile(final_name, fd);
  }
  const bool replaces = old.has_value();  // a regular file stands under the name
  if (const std::optional<platform::FileStatus> link = platform::link_status(final_name);
      link && link->type == platform::FileType::link) {
    Result<std::string> resolved = link_target(final_name);
    if (!resolved.ok()) return resolved.error();
    target = resolved.take();
  }
  // A file the user may not write is refused as opening it for writing
  // would refuse it, though the folder would let a rename replace it.
  if (replaces) {
    if (const int error = platform::write_access(target); error != 0) return message::output_open(error, final_name);
  }
  // The name the rename gives must be one the file system takes; an empty
  // one, or one that ends in a separator, fails as creating it fails.
  const std::size_t base = target.size() - platform::name_start(target);
  if (base == 0) {
    const int fd = platform::open_for_writing(final_name, platform::WriteOpen::create);
    if (fd < 0) return message::output_open(errno, final_name);
    (void)platform::close_file(fd);
    return message::output_open(EISDIR, final_name);
  }
  if (base > platform::kLongestName) return message::output_open(ENAMETOOLONG, final_name);
  bool folders_made = false;
  int folder_error = 0;
  while (true) {
    platform::ListedFile listed;
    const int fd = listed.create(temporary_name(target), replaces ? &*old : nullptr);
    if (fd >= 0) return TempFile(final_name, target, fd, std::move(listed));
    int open_error = errno;
    if (open_error == EEXIST) continue;  // another process's file of the same count
    if (open_error == ENOENT && make_folders && !folders_made) {
      folder_error = make_parent_folders(final_name);
      folders_made = true;
      continue;
    }
    if (open_error == ENOENT && folder_error != 0) open_error = folder_error;
    if ((open_error == EACCES || open_error == EPERM) && replaces) {
      // A folder that takes no new file but holds a file the user may
      // write: writing into that file would leave part of it under its
      // name at an interrupt or a full disk, the old content gone. It is
      // refused instead, before a byte is written.
      const std::size_t name_at = platform::name_start(target);
      const bool separator = name_at > 1 && platform::is_separator(target[name_at - 1]);
      std::string folder = target.substr(0, separator ? name_at - 1 : name_at);
      if (folder.empty()) folder = ".";
      return message::output_not_whole(final_name, folder, std::strerror(open_error), target.substr(name_at));
    }
    return message::output_open(open_error, final_name);
  }
}

TempFile::TempFile(TempFile&& other) noexcept
    : final_name_(std::move(other.final_name_)),
      target_(std::move(other.target_)),
      fd_(other.fd_),
      listed_(std::move(other.listed_)) {
  other.fd_ = -1;
}

TempFile::~TempFile() { remove(); }

Error TempFile::close() {
  if (fd_ < 0) return {};
  const int fd = fd_;
  fd_ = -1;
  if (platform::close_file(fd) != 0) return message::output_write(errno, final_name_);
  return {};
}

Error TempFile::write(std::span<const std::uint8_t> bytes) {
  FdSink sink(fd_);
  if (!sink.write(bytes)) return message::output_write(sink.error(), final_name_);
  return {};
}

Error TempFile::commit() {
  if (Error error = close()) {
    remove();
    return error;
  }
  if (!listed_.listed()) return {};  // written in place
  if (const int error = listed_.rename_onto(target_); error != 0) return message::output_write(error, final_name_);
  return {};
}

void TempFile::remove() {
  (void)close();
  listed_.remove();
}

}  // namespace dorvask
