// Files written under a temporary name in the folder of the name they are
// to have, and given that name by a rename only once complete, so that no
// reader, failure or interrupt ever leaves a half-written file under it.
#pragma once

#include <signal.h>

#include <iterator>
#include <list>
#include <span>
#include <string>

#include "core/error.hpp"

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
  using Listing = std::list<std::string>::iterator;
  TempFile(std::string final_name, std::string target, int fd, Listing listing)
      : final_name_(std::move(final_name)), target_(std::move(target)), fd_(fd), listing_(listing), listed_(true) {}
  // Written in place: nothing to rename.
  TempFile(std::string final_name, int fd) : final_name_(std::move(final_name)), fd_(fd) {}
  void remove();

  std::string final_name_;
  std::string target_;  // what the rename replaces: the final name, or its link's target
  int fd_ = -1;
  Listing listing_;  // the temporary name, where an interrupt finds it
  bool listed_ = false;
};

// While one lives, SIGINT, SIGTERM and SIGHUP (each unless it was ignored
// when this was made, as under nohup) remove every temporary file still
// live, then end the process by the same signal, as if it had not been
// caught. The removal runs in the signal's handler, on whichever thread the
// signal lands: it waits for any thread that is creating, renaming or
// removing a temporary file to finish (those threads hold the signals off
// meanwhile), and once it has begun no such change starts, so it finds the
// list complete and no file between two states. Nothing in it allocates or
// locks. Make it before any temporary file, and end it after the last is
// gone.
class InterruptCleanup {
 public:
  InterruptCleanup();
  ~InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

 private:
  struct sigaction old_[std::size(kSignals)]{};
  bool caught_[std::size(kSignals)]{};
};

}  // namespace dorvask
