/*
 * Holds back every frame's file until the run has succeeded. Frames go one at a time through
 * open() and close(), closed files wait in complete_, and finish() commits them in the order they
 * were closed. A failure in any of the three empties complete_.
 */
#include "output/files/atomic_files.hpp"

namespace dorvask {

Result<ByteSink*> AtomicFiles::open(std::int32_t frame) {
  Result<TempFile> file = TempFile::create(name_(frame), make_folders_);
  if (!file.ok()) {
    complete_.clear();
    return file.error();
  }
  current_.emplace(file.take());
  sink_ = std::make_unique<FdSink>(current_->fd());
  return static_cast<ByteSink*>(sink_.get());
}

Error AtomicFiles::close(std::int32_t, Error written) {
  sink_.reset();
  // Needs a successful open() before it, since current_ is dereferenced unchecked.
  TempFile file = std::move(*current_);
  current_.reset();
  if (!written) written = file.close();
  if (written) {
    // `file` and the earlier frames' files are removed with them.
    complete_.clear();
    return named(std::move(written), file.final_name());
  }
  complete_.push_back(std::move(file));
  return {};
}

Error AtomicFiles::finish() {
  for (TempFile& file : complete_) {
    if (Error error = file.commit()) {
      complete_.clear();
      return error;
    }
  }
  complete_.clear();
  return {};
}

}  // namespace dorvask
