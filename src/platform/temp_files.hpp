// Temporary files that an interrupt removes: each is listed from its
// creation until it is renamed onto its final name or removed, and while an
// InterruptCleanup lives, an interrupt (SIGINT, SIGTERM or SIGHUP on POSIX
// systems; Ctrl-C, Ctrl-Break, closing the console, logging off or shutting
// down on Windows) removes every file still listed before the process ends.
#pragma once

#include <list>
#include <string>

#include "platform/files.hpp"

namespace dorvask::platform {

class ListedFile {
 public:
#ifdef _WIN32
  using Name = std::wstring;  // as the handler removes it, with nothing left to convert
#else
  using Name = std::string;
#endif

  ListedFile() = default;
  ListedFile(ListedFile&& other) noexcept : listing_(other.listing_), listed_(other.listed_) { other.listed_ = false; }
  ListedFile& operator=(ListedFile&&) = delete;
  // Removes the file if it is still listed.
  ~ListedFile() { remove(); }

  // Creates `path`, which must not exist yet (EEXIST), open for reading and
  // writing in binary with the permissions a new file gets (0666 less the
  // umask), and lists it. With `like`, the file takes its owner (where the
  // system allows) and permissions, as writing into it would have kept
  // them. Returns the descriptor, or -1.
  int create(const std::string& path, const FileStatus* like);

  // Renames the file (its descriptor closed) onto `target`, replacing
  // whatever has that name, and unlists it. Where another process holds
  // the target so that it cannot be replaced (Windows), it tries again for
  // a moment. On failure the file is removed and the errno returned; the
  // target is as it was. 0 on success.
  int rename_onto(const std::string& target);

  // Removes the file (its descriptor closed) and unlists it.
  void remove();

  bool listed() const { return listed_; }

 private:
  std::list<Name>::iterator listing_;
  bool listed_ = false;
};

// While one lives, the interrupts above (each, on POSIX systems, unless it
// was ignored when this was made, as under nohup) remove every temporary
// file still listed, then end the process as the interrupt would have
// ended it. On POSIX systems the removal runs in the signal's handler, on
// whichever thread the signal lands: it waits for any thread that is
// creating, renaming or removing a listed file to finish (those threads
// hold the signals off meanwhile), and once it has begun no such change
// starts, so it finds the list complete and no file between two states.
// Nothing in it allocates or locks. On Windows it runs on the thread the
// system starts for the event, by the same rules. Make it before any
// temporary file, and end it after the last is gone; one made while another
// lives changes nothing.
class InterruptCleanup {
 public:
  InterruptCleanup();
  ~InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;
};

}  // namespace dorvask::platform
