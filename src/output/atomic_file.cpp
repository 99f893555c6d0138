/*
 * Writes an output either to a temporary file that a rename moves over the final name, or straight
 * into a destination that is not a regular file. create() chooses between the two, and an empty
 * temporary_ marks the direct way for every later step. write() may be called repeatedly before
 * commit(), which ends the object's use. discard() serves both the destructor and a failed
 * commit().
 */
#include "output/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "output/byte_sink.hpp"

namespace dorvask {

namespace {

// The temporary file: hidden beside the final one, so that the rename stays
// within one file system.
std::string temporary_pattern(const std::string& path) {
  // "out/a.ppm" gives "out/.a.ppm.XXXXXX" and "a.ppm" gives ".a.ppm.XXXXXX"; mkostemp() fills in
  // the X's in place.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + ".XXXXXX";
}

mode_t new_file_mode() {
  // The umask can only be read by setting it, so it is put back at once. A mask of 022 gives mode
  // 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

Result<AtomicFile> AtomicFile::create(const std::string& path) {
  struct stat status {};
  // stat() follows links, so a link to a device is written directly too. A name that does not
  // exist fails here and gets a temporary file.
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return system_error(ErrorCode::output_open, errno, path);
    return AtomicFile(path, {}, fd);
  }
  // The link's target is what gets replaced.
  std::string target = path;
  if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  std::string temporary = temporary_pattern(target);
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return system_error(ErrorCode::output_open, errno, path);
  return AtomicFile(path, std::move(temporary), fd, std::move(target));
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      target_(std::move(other.target_)),
      fd_(other.fd_) {
  // The moved-from object's destructor still runs discard(), which would otherwise close the
  // descriptor and unlink the file that now belong to the new object.
  other.fd_ = -1;
  other.temporary_.clear();
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

Error AtomicFile::write(std::span<const std::uint8_t> bytes) {
  FdSink sink(fd_);
  if (!sink.write(bytes)) return system_error(ErrorCode::output_write, sink.error(), path_);
  return {};
}

Error AtomicFile::commit() {
  int error = 0;
  // mkostemp() makes the file readable by its owner alone, so the mode is widened while the
  // descriptor is open and before the name appears.
  if (!temporary_.empty() && ::fchmod(fd_, new_file_mode()) != 0) error = errno;
  // close() can report a write error that came late, so it is checked before the rename. The first
  // error is the one kept.
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error == 0 && !temporary_.empty() && ::rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) {
    discard();
    return system_error(ErrorCode::output_write, error, path_);
  }
  // With the name cleared, the destructor has nothing left to unlink.
  temporary_.clear();
  return {};
}

}  // namespace dorvask
