/*
 * Gives each frame a sink to write to and, on closing, puts the output's name into whatever error
 * the writing left. Named files keep one descriptor and one current name, so each open needs its
 * close before the next.
 */
#include "output/frame_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace dorvask {

Error named(Error error, const std::string& name) {
  if (error) error.text = name;
  return error;
}

NamedFiles::~NamedFiles() {
  if (fd_ >= 0) ::close(fd_);
}

Result<ByteSink*> NamedFiles::open(std::int32_t frame) {
  current_ = name_(frame);
  // As a "wb" stream opens it: created with the umask's permissions, or
  // truncated.
  fd_ = ::open(current_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return system_error(ErrorCode::output_open, errno, current_);
  sink_ = std::make_unique<FdSink>(fd_);
  return static_cast<ByteSink*>(sink_.get());
}

Error NamedFiles::close(std::int32_t, Error written) {
  const int fd = fd_;
  // Cleared before closing, so that the destructor cannot close the same descriptor again.
  fd_ = -1;
  sink_.reset();
  const bool closed = ::close(fd) == 0;
  // A write's error is reported ahead of the close's own.
  if (written) return named(std::move(written), current_);
  if (!closed) return system_error(ErrorCode::output_write, errno, current_);
  return {};
}

Error StreamFiles::close(std::int32_t, Error written) { return named(std::move(written), name_); }

Result<ByteSink*> MemoryFiles::open(std::int32_t) {
  files_.emplace_back();
  return static_cast<ByteSink*>(&files_.back());
}

}  // namespace dorvask
