// Files written under a temporary name in the folder of the name they are
// to have, and given that name by a rename only once complete, so that no
// reader, failure or interrupt ever leaves a half-written file under it.
#pragma once

#include <span>
#include <string>

#include "core/error.hpp"
#include "platform/temp_files.hpp"

namespace dorvask {

class TempFile {
 public:
  // Creates the temporary file beside `final_name`, with the permissions a
  // new file gets (0666 less the umask), open for reading and writing; with
  // `make_folders`, the missing folders on the way to it are made first.
  // Error output_open naming the final name.
  //
  // What already stands under the name is treated by one rule in every
  // form: a symbolic link is followed, so that its target is replaced and
  // the link kept (a dangling link's missing file is made); a name that
  // stands for something other than a regular file (a device such as
  // /dev/null, a pipe) is written in place, since no rename can replace it
  // and none should. A regular file is refused where the user may not write
  // it, as opening it would refuse it; the new one gets its owner (where the
  // system allows) and permissions; and in a folder that takes no new file
  // it is refused (error output_not_whole), since only a rename replaces it
  // whole.
  static Result<TempFile> create(const std::string& final_name, bool make_folders);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  // Removes the temporary file unless it was committed.
  ~TempFile();

  int fd() const { return fd_; }
  const std::string& final_name() const { return final_name_; }

  // Writes all of `bytes`. Error output_write naming the final name.
  Error write(std::span<const std::uint8_t> bytes);

  // Closes the descriptor. Error output_write naming the final name when
  // the close reports one (some file systems report a full disk only then).
  Error close();
  // Closes the descriptor if need be and renames the file onto its final
  // name, replacing whatever had that name. Error output_write naming the
  // final name; the temporary file is removed then.
  Error commit();

 private:
  TempFile(std::string final_name, std::string target, int fd, platform::ListedFile listed)
      : final_name_(std::move(final_name)), target_(std::move(target)), fd_(fd), listed_(std::move(listed)) {}
  // Written in place: nothing to rename.
  TempFile(std::string final_name, int fd) : final_name_(std::move(final_name)), fd_(fd) {}
  void remove();

  std::string final_name_;
  std::string target_;  // what the rename replaces: the final name, or its link's target
  int fd_ = -1;
  platform::ListedFile listed_;  // the temporary file, where an interrupt finds it
};

// An interrupt removes the temporary files still listed (platform/temp_files.hpp).
using platform::InterruptCleanup;

}  // namespace dorvask
