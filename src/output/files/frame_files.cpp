/*
 * Gives each named frame a temporary file that lives from open to close, and puts names on
 * writers' errors.
 */
#include "output/files/frame_files.hpp"

namespace dorvask {

Error named(Error error, const std::string& name) {
  if (error) error.name_after(name);
  return error;
}

Result<ByteSink*> NamedFiles::open(std::int32_t frame) {
  Result<TempFile> file = TempFile::create(name_(frame), false);
  if (!file.ok()) return file.error();
  current_.emplace(file.take());
  sink_ = std::make_unique<FdSink>(current_->fd());
  return static_cast<ByteSink*>(sink_.get());
}

Error NamedFiles::close(std::int32_t, Error written) {
  sink_.reset();
  // open() must have come first, since current_ has to hold a file here; both returns leave it
  // empty.
  TempFile file = std::move(*current_);
  current_.reset();
  // `file` is removed with it when it is not committed.
  if (written) return named(std::move(written), file.final_name());
  return file.commit();
}

Error StreamFiles::close(std::int32_t, Error written) { return named(std::move(written), name_); }

}  // namespace dorvask
