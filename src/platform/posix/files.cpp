/*
 * Wraps the POSIX calls for file status, opening, byte transfer, positions and links, and reports
 * failure through an empty optional, a null stream, a negative result, false or an errno value.
 * The status calls differ in what they look up and share one conversion. Opens hand back a bare
 * descriptor or stream that the caller must close. The transfer loops hide interrupted and partial
 * system calls, so a caller sees a finished transfer, the end of the file or a real error.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/paths.hpp"

namespace dorvask::platform {

namespace {

// As many links as the system follows in one path before it gives up.
constexpr int kMostLinksFollowed = 40;

FileType type_of(mode_t mode) {
  if (S_ISREG(mode)) return FileType::regular;
  if (S_ISDIR(mode)) return FileType::folder;
  if (S_ISLNK(mode)) return FileType::link;
  if (S_ISCHR(mode)) return FileType::character_device;
  if (S_ISBLK(mode)) return FileType::block_device;
  if (S_ISFIFO(mode)) return FileType::fifo;
  if (S_ISSOCK(mode)) return FileType::socket;
  return FileType::other;
}

FileStatus status_from(const struct stat& status) {
  FileStatus file;
  file.type = type_of(status.st_mode);
  file.size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  file.id = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), 0};
  file.owner = status.st_uid;
  file.group = status.st_gid;
  file.mode = status.st_mode;
  constexpr std::int64_t kNanoseconds = 1000000000;
  file.modified_ns = static_cast<std::int64_t>(status.st_mtim.tv_sec) * kNanoseconds + status.st_mtim.tv_nsec;
  return file;
}

}  // namespace

std::optional<FileStatus> file_status(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return status_from(status);
}

std::optional<FileStatus> link_status(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return status_from(status);
}

std::optional<FileStatus> file_status(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return status_from(status);
}

// O_NONBLOCK keeps the open of a FIFO that has no writer from blocking; wait_for_reads() clears
// the flag afterwards, so that reads wait for data again.
int open_for_reading(const std::string& path, bool without_waiting) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (without_waiting ? O_NONBLOCK : 0));
}

void wait_for_reads(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

std::FILE* open_stream_for_reading(const std::string& path) { return std::fopen(path.c_str(), "rbe"); }

int open_for_writing(const std::string& path, WriteOpen how) {
  return ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | (how == WriteOpen::create ? O_CREAT : 0), 0666);
}

// On Linux the descriptor is gone even when close() is interrupted, so EINTR counts as closed;
// trying again could close a descriptor another thread has just been given.
int close_file(int fd) { return ::close(fd) != 0 && errno != EINTR ? -1 : 0; }

// A result below `count` means the end of the file when `error` is 0 and a failure otherwise;
// bytes read before a failure stay counted.
std::size_t read_fully(int fd, std::uint8_t* bytes, std::size_t count, int& error) {
  std::size_t got = 0;
  error = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, bytes + got, std::min<std::size_t>(count - got, SSIZE_MAX));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool write_fully(int fd, std::span<const std::uint8_t> bytes, int& error) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), SSIZE_MAX));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A result of 0 sets no errno, so EIO stands for it; going on instead could loop for ever.
      error = n < 0 ? errno : EIO;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::uint64_t> file_position(int fd) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return std::nullopt;
  return static_cast<std::uint64_t>(at);
}

// An offset above INT64_MAX would turn negative as off_t, so it is refused before the cast.
bool seek_to(int fd, std::uint64_t offset) {
  return offset <= static_cast<std::uint64_t>(INT64_MAX) && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool seek_by(int fd, std::uint64_t offset) {
  return offset <= static_cast<std::uint64_t>(INT64_MAX) && ::lseek(fd, static_cast<off_t>(offset), SEEK_CUR) >= 0;
}

// AT_EACCESS checks the effective user and group, as an open does, where plain access() would
// check the real ones.
int write_access(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int remove_file(const std::string& path) { return ::unlink(path.c_str()); }

int make_folder(const std::string& path) { return ::mkdir(path.c_str(), 0777); }

std::optional<std::string> link_destination(const std::string& link, int& error) {
  error = 0;
  if (char* resolved = ::realpath(link.c_str(), nullptr)) {
    std::string target = resolved;
    std::free(resolved);
    return target;
  }
  // Only a missing file is worth following by hand: realpath() also fails when the last link leads
  // to a file not made yet.
  if (errno != ENOENT) {
    error = errno;
    return std::nullopt;
  }
  std::string path = link;
  for (int steps = 0; steps < kMostLinksFollowed; ++steps) {
    char destination[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), destination, sizeof destination);
    // readlink() adds no terminating zero and cuts a long name silently, so a full buffer may hold
    // a shortened name and ends the search.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof destination) break;
    std::string next(destination, static_cast<std::size_t>(length));
    // A relative destination counts from the link's own folder: for "out/a" pointing to "b",
    // name_start() gives 4 and the next path is "out/b".
    if (!is_absolute(next)) next = path.substr(0, name_start(path)) + next;
    path = std::move(next);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return path;  // the missing file, made where its folder is
    if (!S_ISLNK(status.st_mode)) break;
  }
  error = ELOOP;
  return std::nullopt;
}

bool leaves_no_room(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

}  // namespace dorvask::platform
